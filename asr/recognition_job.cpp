#include "asr/recognition_job.h"

#include <QPointer>

#include "asr/mic_recorder.h"
#include "asr/speech_recognition_window.h"
#include "shell/globals.h"
#include "shell/qt_text.h"
#include "shell/ui_thread.h"

namespace lumoset {

Bytes recordingAudio;

namespace {

const char* const applicationId = "9e3d2b70";

WorkerThread recognitionWorker;

void recognitionJob(QPointer<QObject> link, SpeechRecognitionWindow* window, int kb) {
    recognitionEngine->login(applicationId);
    RecognitionSettings settings;
    settings.resultEncoding = 1;  // gb2312
    settings.ptt = 1;             // no punctuation
    const Text sessionId = recognitionEngine->beginRecognition(settings);
    kb = readOnUiThread(
        link, [window] { return window->uploadKb(); }, kb);
    const Text text = recognitionEngine->recognizeAudio(sessionId, recordingAudio, kb * 1024);
    recognitionEngine->endRecognition(sessionId);
    logoutSpeech();
    runOnUiThread(link, [&] { window->appendResult(toQString(text)); });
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
