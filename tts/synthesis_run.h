// One run of text to speech. The synthesis worker cuts the text into sentences and synthesizes
// them one by one with the settings of the moment, adding each to the whole speech, which is
// saved at the end; each sentence is also handed to the playback side as a numbered cache file,
// which the playback worker plays in order while synthesis goes on.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "audio/audio_player.h"
#include "speech/speech_engine.h"
#include "text/types.h"

namespace lumoset {

// The settings of a sentence, as the speech library takes them.
struct VoiceSettings {
    int voice = 0;  // index of synthesisVoices
    Text speed = "50";
    Text volume = "50";
    Text pitch = "50";
    Text encoding = "GB2312";  // one of textEncodings
    int speedIncrease = 0;     // 1 or less: normal, 2: double, 3: fourfold
};

// The text encodings a sentence can be sent in.
extern const char* const textEncodings[6];

// The index in synthesisVoices of the voice `name`, given as its caption or its name in the
// speech library (ASCII letters in any case); -1 when there is none.
int findVoice(const std::string& name);

// One sentence (UTF-8) spoken with `settings`: a synthesis session opened with them, the sentence
// put in their encoding, all its audio (16 kHz 16-bit mono PCM) taken and the session closed.
// Empty when the library refused the session or the text. Where `engineName` is given, it
// receives the engine and model the session spoke with (UTF-8; see
// SpeechEngine::synthesisEngineName).
Bytes synthesizeSentence(SpeechEngine& engine, const VoiceSettings& settings,
                         const std::string& sentence, std::string* engineName = nullptr);

// What a run works on and whom it tells. The functions are called on the run's workers; each
// may be left empty.
struct SpeechRun {
    SpeechEngine* engine = nullptr;
    AudioPlayer* player = nullptr;      // null: nothing is played
    std::filesystem::path cacheFolder;  // the numbered sentence files of the playback worker
    std::filesystem::path saveFolder;   // where the whole speech grows and is saved; empty: nowhere
    // Asked once, first: the text (UTF-8, so that the encodings that hold more than GBK keep it).
    std::function<std::string()> text;
    // Asked before every sentence; settings that can't be read stay as they were last.
    std::function<void(VoiceSettings&)> settings;
    // Told before a sentence's audio is kept whenever the engine and model that speak change
    // (UTF-8, "VITS · vits-zh-aishell3, speaker 3"); empty when the library can't tell.
    std::function<void(const std::string& engine)> engineInUse;
    // Told each sentence's audio as it is made, empty when the engine gave none; false ends the
    // run there as the program's end does (nothing saved).
    std::function<bool(const Bytes& audio)> audio;
    // Told after every sentence: how many are made, of how many.
    std::function<void(std::size_t made, std::size_t total)> progress;
    // Told once every sentence is made, before the speech is saved.
    std::function<void()> allCached;
    // Asked then: the file name, inside saveFolder, to save the speech as; empty saves nothing.
    std::function<std::filesystem::path()> saveName;
    // Told after saving whether the file is now there, whole.
    std::function<void(bool saved)> saved;
    // Told on the playback worker once playback has ended or was stopped.
    std::function<void()> playbackOver;
};

// Shared between the front end and both workers, kept from one run to the next.
// Non-zero while a run's playback may go on; a stop sets it to 0.
extern std::atomic<std::uint32_t> synthesisThread;
// The run whose playback worker has started; 0 when a run begins.
extern std::atomic<std::uint32_t> playbackThread;
// The stream of the sentence being played; keeps its last value after the stream is freed.
extern std::atomic<StreamHandle> currentStream;
// 1 after a pause, 0 after a resume.
extern std::atomic<std::int32_t> paused;
// The stream's byte position when it was paused.
extern std::atomic<std::int64_t> pausedPosition;

// Pauses the sentence playing on `player`, keeping its position.
void pauseSpeech(AudioPlayer& player);

// Goes on with a paused sentence from where it stood; false when nothing was paused, or the
// sentence has gone meanwhile (stopped, or its run ended), and nothing plays.
bool resumeSpeech(AudioPlayer& player);

// Stops the playback of the run at once; its synthesis goes on and saves the speech.
void stopSpeech();

// Starts a run and sets synthesisThread to its number. Only when no run is busy.
void startSynthesisRun(SpeechRun run);

// Whether either worker of the last run is still going.
bool synthesisRunBusy();

// Waits for the last run to end on its own, at most `milliseconds` (negative: without a bound)
// while the UI thread's events are dispatched. True when no worker is left running.
bool waitForSynthesisRun(int milliseconds);

// Ends the program's use of speech: playback stops, synthesis stops after the sentence in hand
// (without writing a saved file), and both workers are waited for, at most `milliseconds` while
// the UI thread's events are dispatched. True when no worker is left running.
bool finishSpeechSynthesis(int milliseconds);

}  // namespace lumoset
