#include "app/asr/recognition_job.h"

#include <QPointer>
#include <cstdio>

#include "app/asr/speech_recognition_window.h"
#include "app/globals.h"
#include "app/widgets/qt_text.h"
#include "asr/transcription.h"
#include "platform/ui_thread.h"

namespace lumoset {

Bytes recordingAudio;

namespace {

WorkerThread recognitionWorker;
WorkerThread preparationWorker;

// The upload size is read from the window once the session is open; the window shows the text,
// or the stage that failed with the library's code. A missing model is explained by the window
// instead, and its code goes to standard error; a model that can't be used, with its reason.
void recognitionJob(QPointer<QObject> link, SpeechRecognitionWindow* window, int kb,
                    TranscriptionOptions options) {
    options.readChunkBytes = [&] {
        return readOnUiThread(
                   link, [window] { return window->uploadKb(); }, kb) *
               1024;
    };
    options.heardBy = [&](const std::string& engine) {
        runOnUiThread(link, [&] { window->showEngine(engine); });
    };
    const Outcome<Text> text = transcribe(*recognitionEngine, recordingAudio, options);
    if (!text && text.failure().code == noModelCode) {
        std::fprintf(stderr, "lumoset: speech recognition: no model for %s (code %d)\n",
                     options.language->name, noModelCode);
        // A model that is there but can't be used is told with the library's reason.
        const std::string problem = transcriptionProblem(*recognitionEngine, options);
        runOnUiThread(link, [&] {
            window->explainMissingModel(problem.starts_with("no model for ") ? std::string()
                                                                             : problem);
        });
        return;
    }
    const QString shown = text ? toQString(text.value())
                               : QString::fromStdString(recognitionFailureText(text.failure()));
    runOnUiThread(link, [&] { window->appendResult(shown); });
}

TranscriptionOptions optionsFor(const char* languageName,
                                const std::filesystem::path& modelsFolder) {
    TranscriptionOptions options;
    options.language = findSpeechLanguage(languageName);
    options.modelsFolder = modelsFolder;
    return options;
}

}  // namespace

void startRecognitionJob(SpeechRecognitionWindow* window, int kb, const char* languageName,
                         const std::filesystem::path& modelsFolder) {
    const QPointer<QObject> link(window);
    const TranscriptionOptions options = optionsFor(languageName, modelsFolder);
    recognitionWorker.start(
        [link, window, kb, options] { recognitionJob(link, window, kb, options); });
}

// A missing model is left for the job to explain.
void prepareRecognitionJob(const char* languageName, const std::filesystem::path& modelsFolder) {
    if (preparationWorker.running() || !recognitionEngine) {
        return;
    }
    const TranscriptionOptions options = optionsFor(languageName, modelsFolder);
    preparationWorker.start([options] { prepareTranscription(*recognitionEngine, options); });
}

bool finishRecognitionPreparation(int milliseconds) {
    return preparationWorker.finish(milliseconds);
}

bool recognitionJobBusy() {
    return recognitionWorker.running();
}

bool finishSpeechRecognition(int milliseconds) {
    micRecorder().stopRecording();
    // Each is given the whole time: they run side by side, so the second is usually done.
    const bool prepared = finishRecognitionPreparation(milliseconds);
    return recognitionWorker.finish(milliseconds) && prepared;
}

}  // namespace lumoset
