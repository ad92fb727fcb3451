#include "app/asr/recognition_job.h"

#include <QPointer>

#include "app/asr/speech_recognition_window.h"
#include "app/globals.h"
#include "app/widgets/qt_text.h"
#include "asr/transcription.h"
#include "platform/ui_thread.h"

namespace lumoset {

Bytes recordingAudio;

namespace {

WorkerThread recognitionWorker;

// The upload size is read from the window once the session is open; the window shows the text,
// or the stage that failed with the library's code.
void recognitionJob(QPointer<QObject> link, SpeechRecognitionWindow* window, int kb) {
    TranscriptionOptions options;
    options.readChunkBytes = [&] {
        return readOnUiThread(
                   link, [window] { return window->uploadKb(); }, kb) *
               1024;
    };
    const Outcome<Text> text = transcribe(*recognitionEngine, recordingAudio, options);
    const QString shown = text ? toQString(text.value())
                               : QString::fromStdString(recognitionFailureText(text.failure()));
    runOnUiThread(link, [&] { window->appendResult(shown); });
}

}  // namespace

void startRecognitionJob(SpeechRecognitionWindow* window, int kb) {
    const QPointer<QObject> link(window);
    recognitionWorker.start([link, window, kb] { recognitionJob(link, window, kb); });
}

bool recognitionJobBusy() {
    return recognitionWorker.running();
}

bool finishSpeechRecognition(int milliseconds) {
    micRecorder().stopRecording();
    return recognitionWorker.finish(milliseconds);
}

}  // namespace lumoset
