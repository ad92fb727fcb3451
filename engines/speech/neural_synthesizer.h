// Speech from a sherpa-onnx voice model (VITS) for the Mandarin voices, when one is installed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "engines/speech/synthesis_settings.h"

namespace lumoset::msc {

// The voice model folder the voice of `settings` speaks with: for the 13 Mandarin voices, the
// first subfolder (in name order) of $LUMOSET_SPEECH_MODELS/tts that holds an ONNX model. None
// for the other voices or without such a folder; eSpeak NG speaks then.
std::optional<std::filesystem::path> voiceModelFolder(const SynthesisSettings& settings);

// Synthesizes UTF-8 text with the voice model in `folder` as 16-bit mono PCM at
// settings.sampleRate and appends it to `audio`. The multi-speaker model gives each Mandarin
// voice a speaker of its own; a single-speaker model gives each its own pitch. A folder missing
// a file, or a model without the metadata the runtime needs, is MSC_ERROR_NO_MODEL with the
// reason on standard error, and never reaches the runtime. Returns an error code.
int synthesizeNeuralSpeech(const std::filesystem::path& folder, const SynthesisSettings& settings,
                           const std::string& utf8, std::string& audio);

}  // namespace lumoset::msc
