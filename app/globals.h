// The program's global objects, created at start-up and released at its end.
#pragma once

#include <functional>
#include <memory>

#include "asr/mic_recorder.h"
#include "asr/wave_records.h"
#include "audio/audio_player.h"
#include "platform/settings.h"
#include "speech/speech_engine.h"

namespace lumoset {

// The settings of a program whose environment overrides none: pictures are read by the
// program's own recognition service, on this machine.
Settings programDefaults();

// The program's settings, the defaults overridden by the user's kept choices and then by the
// environment on first use. Workers read
// them too (the engines log in with them), so they are copied out and changed under a lock. The
// windows take what they need from them when they start a conversion; the engines are made with
// them.
// A copy, const so that assigning to it, which would change nothing, does not compile.
const Settings programSettings();

// Changes the program's settings: `change` is given them under the lock.
void changeProgramSettings(const std::function<void(Settings&)>& change);

// Created in this order by createGlobals and released in the same order by releaseGlobals.
// The speech-to-text window's engine.
extern std::unique_ptr<SpeechEngine> recognitionEngine;
extern std::unique_ptr<WaveFormatRecord> waveFormat;
extern std::unique_ptr<WaveHeaderRecord> waveHeader;
// The text-to-speech window's player.
extern std::unique_ptr<AudioPlayer> speechPlayer;
// The text-to-speech window's engine.
extern std::unique_ptr<SpeechEngine> synthesisEngine;

// Creates them without opening the sound output.
void createGlobals();

// Opens the sound output the windows play on (the audio library and its device); one that is
// open stays as it is. Called by the windows that play, when they open.
void openSoundOutput();

void releaseGlobals();

// The program's one recorder, over the global format and header records.
MicRecorder& micRecorder();

}  // namespace lumoset
