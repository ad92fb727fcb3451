// What a synthesis session's parameter string asks for, in eSpeak NG's own terms.
#pragma once

#include <filesystem>
#include <string>

#include "engines/speech/voices.h"

namespace lumoset::msc {

struct SynthesisSettings {
    std::string voiceName = synthesisVoices.front().name;  // as the caller named it
    int speedLevel = 50;  // the caller's 0..100 levels, for a neural voice
    int volumeLevel = 50;
    std::string voice;  // eSpeak NG voice with its variant, e.g. "cmn-latn-pinyin+f2"
    int wordsPerMinute = 175;
    int volume = 100;       // eSpeak NG amplitude, 100 its ordinary level
    int pitch = 50;         // eSpeak NG base pitch 0..100
    std::string converter;  // ICU converter of the session's text
    int sampleRate = 16000;
    // The login's folder of the user's models, whose tts/ holds the voice models; empty: none.
    std::filesystem::path modelsFolder;
};

// Reads a synthesis parameter string; returns an error code and fills `settings` on success.
int parseSynthesisSettings(const char* parameters, SynthesisSettings& settings);

}  // namespace lumoset::msc
