// The voice model folders of the Mandarin voices: which folder speaks, what kind of model it
// holds (VITS, or Matcha with its vocoder), whether the runtime can take it, and which of its
// speakers speaks for each voice.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "engines/speech/synthesis_settings.h"

namespace lumoset::msc {

struct VoiceModel {
    std::string kind;  // "VITS" or "Matcha"
    std::filesystem::path folder;
    std::string model;    // VITS's model, or Matcha's acoustic model
    std::string vocoder;  // Matcha only
    std::string tokens, lexicon, ruleFsts, ruleFars;
    std::string dataDir;  // espeak-ng-data, for the models that phonemize with it
    int speakers = 1;
    // The sexes of speakers as the folder's speakers.txt gives them: 'f' or 'm' by speaker id.
    std::map<int, char> sexes;
};

// The voice model folder the voice of `settings` speaks with: for the 13 Mandarin voices, the
// first subfolder (in name order) of tts/ in the settings' models folder that holds an ONNX model.
// None for the other voices or without such a folder; eSpeak NG speaks then.
std::optional<std::filesystem::path> voiceModelFolder(const SynthesisSettings& settings);

// The model in `folder` once every file the runtime needs is there and every model carries the
// metadata the runtime reads (it ends the process on some missing keys rather than failing);
// otherwise nothing, with the missing file or key in `problem`. A folder holding a vocoder (an
// ONNX model whose metadata names a vocoder type) or an acoustic model that calls itself Matcha
// is a Matcha voice; any other is a VITS voice.
std::optional<VoiceModel> checkVoiceModel(const std::filesystem::path& folder,
                                          std::string& problem);

// The speaker of `voice` that speaks for the Mandarin voice `voiceName`. Where speakers.txt
// gives the sexes, the female voices take the female speakers and the male voices the male
// ones, each in turn by id, and the child and cartoon voices the speakers left over; otherwise
// each voice takes the speaker of its place in the voice list, modulo the speakers.
int speakerOf(const VoiceModel& voice, const std::string& voiceName);

// The semitones a single-speaker model is moved by for `voiceName`, so each voice sounds its
// own.
int ownSemitones(const std::string& voiceName);

// "VITS · vits-zh-aishell3, speaker 12": the model and speaker the voice of `settings` speaks
// with in `folder`; "eSpeak NG · cmn-latn-pinyin+f2" without a voice model. UTF-8.
std::string synthesisEngineName(const SynthesisSettings& settings);

}  // namespace lumoset::msc
