// The recognition job: one at a time, on its own thread, it logs in, sends the last recording to
// the recognizer, logs out and hands the text to the window.
#pragma once

#include <filesystem>

#include "text/types.h"

namespace lumoset {

class SpeechRecognitionWindow;

// The recording as read at the last release; the running job consumes it.
extern Bytes recordingAudio;

// Starts the job for `window` in `languageName` ("zh_cn", "en_us", ...), also looking for its
// model in `modelsFolder` (may be empty); `kb` stands in for the window's upload size should the
// window be gone when the job reads it. Call on the UI thread, only when no job is busy.
void startRecognitionJob(SpeechRecognitionWindow* window, int kb, const char* languageName,
                         const std::filesystem::path& modelsFolder);

// Loads the recognizer for `languageName` and `modelsFolder` in the background, so that the
// first job hears its recording at once. Does nothing while a loading still runs. Call on the UI
// thread.
void prepareRecognitionJob(const char* languageName, const std::filesystem::path& modelsFolder);

// Waits up to `milliseconds` (negative: without a bound) for that loading; true when none is
// left running. releaseGlobals waits for it too.
bool finishRecognitionPreparation(int milliseconds);

// Whether the job started last is still going.
bool recognitionJobBusy();

// Ends the program's use of recognition: a recording still running is stopped, and the job and
// any loading are waited for, at most `milliseconds` while the UI thread's events are dispatched.
// True when no job is left running.
bool finishSpeechRecognition(int milliseconds);

}  // namespace lumoset
