// Speech for the speech-to-text tests: model folders of the real Mandarin model and of Debian's
// US English model, each with a grammar of the phrases spoken, and the phrases spoken by our own
// speech library.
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
// dictionary spells them, separated by spaces). False when the Mandarin model is not where the
// build expects it.
bool makeMandarinModels(const std::filesystem::path& folder,
                        const std::vector<std::string>& phrases);

// makeMandarinModels, then names `folder` in LUMOSET_SPEECH_MODELS.
bool useMandarinModels(const std::filesystem::path& folder,
                       const std::vector<std::string>& phrases);

// Fills `folder` with an "en_us" model: Debian's acoustic model and dictionary beside a JSGF
// grammar of `phrases` (lower-case words).
void makeEnglishModels(const std::filesystem::path& folder,
                       const std::vector<std::string>& phrases);

// `phrase` (UTF-8) spoken by the synthesis engine's Mandarin voice: 16-bit mono at 16 kHz.
std::string speakMandarin(const std::string& phrase);

// `phrase` spoken by the synthesis engine's US English voice John: 16-bit mono at 16 kHz.
std::string speakEnglish(const std::string& phrase);

}  // namespace lumoset::test
