// Speech from a sherpa-onnx voice model (VITS or Matcha) for the Mandarin voices, when one is
// installed.
#pragma once

#include <filesystem>
#include <string>

#include "engines/speech/sherpa_runtime.h"
#include "engines/speech/synthesis_settings.h"
#include "engines/speech/voice_model.h"

namespace lumoset::msc {

// Synthesizes UTF-8 text with the voice model in `folder` (see voiceModelFolder) as 16-bit mono
// PCM at settings.sampleRate and appends it to `audio`. A multi-speaker model gives each
// Mandarin voice a speaker of its own (speakerOf); a single-speaker model gives each its own
// pitch. A folder missing a file, a model without the metadata the runtime needs, or one the
// runtime fails on in a process of its own (see model_check.h), is MSC_ERROR_NO_MODEL with the
// reason on standard error, said once; such a model never reaches this process's runtime.
// Returns an error code.
int synthesizeNeuralSpeech(const std::filesystem::path& folder, const SynthesisSettings& settings,
                           const std::string& utf8, std::string& audio);

// Why the voice model of `settings` can't speak, as synthesizeNeuralSpeech would say it;
// empty when it can or when eSpeak NG speaks for the voice. Says nothing on standard error.
std::string voiceModelProblem(const SynthesisSettings& settings);

// Speaks with the checked `voice`, loaded into this process's `runtime` unless it already is,
// without trying it elsewhere first: for the helper that does the trying.
int speakWithVoiceModel(const SherpaRuntime& runtime, const VoiceModel& voice,
                        const SynthesisSettings& settings, const std::string& utf8,
                        std::string& audio);

}  // namespace lumoset::msc
