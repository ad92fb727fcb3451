// The recognition job: one at a time, on its own thread, it logs in, sends the last recording to
// the recognizer, logs out and hands the text to the window.
#pragma once

#include "text/types.h"

namespace lumoset {

class SpeechRecognitionWindow;

// The recording as read at the last release; the running job consumes it.
extern Bytes recordingAudio;

// Starts the job for `window`; `kb` stands in for the window's upload size should the window be
// gone when the job reads it. Call on the UI thread, only when no job is busy.
void startRecognitionJob(SpeechRecognitionWindow* window, int kb);

// Whether the job started last is still going.
bool recognitionJobBusy();

// Ends the program's use of recognition: a recording still running is stopped, and the job is
// waited for, at most `milliseconds` while the UI thread's events are dispatched. True when no
// job is left running.
bool finishSpeechRecognition(int milliseconds);

}  // namespace lumoset
