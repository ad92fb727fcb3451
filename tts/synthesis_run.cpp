#include "tts/synthesis_run.h"

#include <chrono>
#include <string>
#include <thread>

#include "shell/files.h"
#include "shell/globals.h"
#include "shell/qt_text.h"
#include "shell/run_directory.h"
#include "shell/ui_thread.h"
#include "tts/saved_speech.h"
#include "tts/sentences.h"
#include "tts/speech_synthesis_window.h"

namespace lumoset {

std::atomic<std::uint32_t> synthesisThread{0};
std::atomic<std::uint32_t> playbackThread{0};
std::atomic<StreamHandle> currentStream{0};
std::atomic<std::int32_t> paused{0};
std::atomic<std::int64_t> pausedPosition{0};

namespace {

namespace fs = std::filesystem;

WorkerThread synthesisWorker;
WorkerThread playbackWorker;
std::uint32_t lastRun = 0;

// What the playback worker learns from the synthesis worker of its run.
std::atomic<int> sentencesCached{0};
std::atomic<bool> synthesisOver{true};
// Set when the program ends: synthesis stops after the sentence in hand.
std::atomic<bool> abandon{false};

// How often the playback worker looks at its stream; short, so that one sentence follows the
// other without a gap a listener would hear.
constexpr auto playbackPoll = std::chrono::milliseconds(2);

// The settings of one sentence, read afresh from the window each time; the last ones read stay
// in force once the window has gone.
struct VoiceSettings {
    int voice = 0;
    Text speed = "50";
    Text volume = "50";
    Text pitch = "50";
    Text encoding = "GB2312";
};

struct RunWindow {
    QPointer<QObject> link;
    SpeechSynthesisWindow* controls;  // used only on the UI thread while `link` holds

    void read(VoiceSettings& settings) const {
        runOnUiThread(link, [&] {
            settings.voice = controls->组合框1->currentIndex();
            settings.volume = std::to_string(controls->滑块条1->value());
            settings.speed = fromQString(controls->编辑框_语速->text());
            settings.pitch = fromQString(controls->编辑框_语调->text());
            settings.encoding = fromQString(controls->组合框2->currentText());
        });
    }
    void show(const char* status) const {
        runOnUiThread(link, [&] { controls->状态条1->showMessage(QString::fromUtf8(status)); });
    }
};

void playCachedSentences(std::uint32_t run, RunWindow window) {
    for (int k = 1;; ++k) {
        // The next file once it is complete; none when synthesis is over or playback stopped.
        while (synthesisThread.load() == run && sentencesCached.load() < k &&
               !synthesisOver.load()) {
            std::this_thread::sleep_for(playbackPoll);
        }
        if (synthesisThread.load() != run || sentencesCached.load() < k) {
            break;
        }
        const StreamHandle stream =
            speechPlayer->createFileStream(downloadFolder() / std::to_string(k));
        currentStream = stream;
        speechPlayer->play(stream);
        // A paused stream counts as active, so a pause holds the worker here.
        while (speechPlayer->isActive(stream) != 0 && synthesisThread.load() == run) {
            std::this_thread::sleep_for(playbackPoll);
        }
        speechPlayer->freeStream(stream);
    }
    removeFolderTree(downloadFolder());
    std::uint32_t expected = run;
    synthesisThread.compare_exchange_strong(expected, 0);
    runOnUiThread(window.link, [&] {
        window.controls->超级按钮1->setEnabled(true);
        window.controls->分组框1->setEnabled(true);
        window.controls->超级按钮4->setEnabled(true);
    });
}

void synthesizeSentences(std::uint32_t run, RunWindow window) {
    Text text;
    QString saveName = QStringLiteral("音频文件");
    runOnUiThread(window.link, [&] {
        text = fromQString(window.controls->编辑框1->toPlainText());
        saveName = window.controls->编辑框2->text();
    });
    const std::vector<Text> sentences = splitSentences(text);

    ensureFolder(audioFolder());
    SavedSpeech saved(audioFolder(), synthesisEngine->wrapWav({}));
    VoiceSettings settings;
    bool complete = true;
    for (std::size_t j = 0; j < sentences.size(); ++j) {
        if (abandon.load()) {
            complete = false;
            break;
        }
        window.read(settings);
        SynthesisSettings session;
        session.voice = settings.voice;
        session.speed = settings.speed;
        session.volume = settings.volume;
        session.pitch = settings.pitch;
        session.textEncoding = settings.encoding;
        const Text sessionId = synthesisEngine->beginSynthesis(session);
        const Bytes audio = synthesisEngine->synthesizeText(
            sessionId, sentenceInEncoding(sentences[j], settings.encoding));
        saved.append(audio);
        ensureFolder(downloadFolder());
        writeWholeFile(downloadFolder() / std::to_string(j + 1), synthesisEngine->wrapWav(audio));
        sentencesCached = static_cast<int>(j + 1);
        if (playbackThread.load() == 0) {
            playbackThread = run;
            playbackWorker.start([run, window] { playCachedSentences(run, window); });
        }
        if (!sessionId.empty()) {
            synthesisEngine->endSynthesis(sessionId);
        }
    }
    synthesisOver = true;
    if (!complete) {
        return;
    }
    window.show("已经全部缓存到本地了");
    runOnUiThread(window.link, [&] { saveName = window.controls->编辑框2->text(); });
    ensureFolder(audioFolder());
    saved.saveAs(audioFolder() / pathFromQString(saveName + QStringLiteral(".wav")));
    runOnUiThread(window.link, [&] { window.controls->超级按钮4->setEnabled(true); });
}

}  // namespace

void startSynthesisRun(SpeechSynthesisWindow* window) {
    // The last run's workers are done (the caller checked), so joining them costs nothing.
    synthesisWorker.finish();
    playbackWorker.finish();
    const std::uint32_t run = ++lastRun == 0 ? ++lastRun : lastRun;
    // Files a stopped run left behind are never taken for this run's sentences.
    removeFolderTree(downloadFolder());
    abandon = false;
    synthesisOver = false;
    sentencesCached = 0;
    playbackThread = 0;
    synthesisThread = run;
    const RunWindow runWindow{QPointer<QObject>(window), window};
    synthesisWorker.start([run, runWindow] { synthesizeSentences(run, runWindow); });
}

bool synthesisRunBusy() {
    return synthesisWorker.running() || playbackWorker.running();
}

bool finishSpeechSynthesis(int milliseconds) {
    abandon = true;
    synthesisThread = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    const bool synthesisDone = synthesisWorker.finish(milliseconds);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const bool playbackDone =
        playbackWorker.finish(static_cast<int>(std::max<std::int64_t>(0, left.count())));
    return synthesisDone && playbackDone;
}

}  // namespace lumoset
