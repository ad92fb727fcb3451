// Speech from a sherpa-onnx voice model (VITS or Matcha) for the Mandarin voices, when one is
// installed.
#pragma once

#include <filesystem>
#include <string>

#include "engines/speech/synthesis_settings.h"
#include "engines/speech/voice_model.h"

namespace lumoset::msc {

// Synthesizes UTF-8 text with the voice model in `folder` (see voiceModelFolder) as 16-bit mono
// PCM at settings.sampleRate and appends it to `audio`. A multi-speaker model gives each
// Mandarin voice a speaker of its own (speakerOf); a single-speaker model gives each its own
// pitch. A folder missing a file, or a model without the metadata the runtime needs, is
// MSC_ERROR_NO_MODEL with the reason on standard error, and never reaches the runtime. Returns
// an error code.
int synthesizeNeuralSpeech(const std::filesystem::path& folder, const SynthesisSettings& settings,
                           const std::string& utf8, std::string& audio);

}  // namespace lumoset::msc
