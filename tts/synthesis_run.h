// One run of the text-to-speech feature: the synthesis worker cuts the window's text into
// sentences, synthesizes them one by one into numbered cache files and finally saves the whole
// speech; the playback worker plays the cache files in order while synthesis goes on.
#pragma once

#include <QPointer>
#include <atomic>
#include <cstdint>

#include "audio/audio_player.h"

namespace lumoset {

class SpeechSynthesisWindow;

// Shared between the window and both workers, kept from one opening of the window to the next.
// Non-zero while a run's playback may go on; the window's stop sets it to 0.
extern std::atomic<std::uint32_t> synthesisThread;
// The run whose playback worker has started; 0 when a run begins.
extern std::atomic<std::uint32_t> playbackThread;
// The stream of the sentence being played; keeps its last value after the stream is freed.
extern std::atomic<StreamHandle> currentStream;
// 1 after a pause, 0 after a resume.
extern std::atomic<std::int32_t> paused;
// The stream's byte position when it was paused.
extern std::atomic<std::int64_t> pausedPosition;

// Starts a run that reads its text and settings from `window` and reports back to it; sets
// synthesisThread to the run's number. Must be called on the UI thread and only when no run is
// busy.
void startSynthesisRun(SpeechSynthesisWindow* window);

// Whether either worker of the last run is still going.
bool synthesisRunBusy();

// Ends the program's use of speech: playback stops, synthesis stops after the sentence in hand
// (without writing a saved file), and both workers are waited for, at most `milliseconds` while
// the UI thread's events are dispatched. True when no worker is left running.
bool finishSpeechSynthesis(int milliseconds);

}  // namespace lumoset
