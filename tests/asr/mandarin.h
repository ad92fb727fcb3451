// Mandarin for the speech-to-text tests: a model folder of the real Mandarin model with a grammar
// of the phrases spoken, and the phrases spoken by our own speech library.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lumoset::test {

// Why the tests that speak Mandarin can't run here: empty when the Mandarin model is where the
// build was told it is, otherwise a line saying where it was looked for.
std::string missingMandarinModel();

// Fills `folder` with a "zh_cn" model, the acoustic model and dictionary linked from the
// Mandarin model outside the project, beside a JSGF grammar of `phrases` (words as the
// dictionary spells them, separated by spaces), and names `folder` in LUMOSET_SPEECH_MODELS.
// False when the Mandarin model is not where the build expects it.
bool useMandarinModels(const std::filesystem::path& folder,
                       const std::vector<std::string>& phrases);

// `phrase` (UTF-8) spoken by the synthesis engine's Mandarin voice: 16-bit mono at 16 kHz.
std::string speakMandarin(const std::string& phrase);

}  // namespace lumoset::test
