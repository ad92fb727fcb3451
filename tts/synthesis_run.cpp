#include "tts/synthesis_run.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/ui_thread.h"
#include "speech/wav_header.h"
#include "text/gbk.h"
#include "tts/saved_speech.h"
#include "tts/sentences.h"

namespace lumoset {

const char* const textEncodings[6] = {"GB2312", "GBK", "BIG5", "UNICODE", "GB18030", "UTF8"};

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

template <typename Function, typename... Arguments>
void tell(const Function& function, Arguments&&... arguments) {
    if (function) {
        function(std::forward<Arguments>(arguments)...);
    }
}

void playCachedSentences(std::uint32_t run, const SpeechRun& job) {
    AudioPlayer& player = *job.player;
    for (int k = 1;; ++k) {
        // The next file once it is complete; none when synthesis is over or playback stopped.
        while (synthesisThread.load() == run && sentencesCached.load() < k &&
               !synthesisOver.load()) {
            std::this_thread::sleep_for(playbackPoll);
        }
        if (synthesisThread.load() != run || sentencesCached.load() < k) {
            break;
        }
        const StreamHandle stream = player.createFileStream(job.cacheFolder / std::to_string(k));
        currentStream = stream;
        player.play(stream);
        // A paused stream counts as active, so a pause holds the worker here.
        while (player.isActive(stream) != 0 && synthesisThread.load() == run) {
            std::this_thread::sleep_for(playbackPoll);
        }
        player.freeStream(stream);
    }
    removeFolderTree(job.cacheFolder);
    std::uint32_t expected = run;
    synthesisThread.compare_exchange_strong(expected, 0);
    tell(job.playbackOver);
}

// Each sentence goes to the whole speech and, when something plays, to the playback worker
// as the next numbered cache file.
void synthesizeSentences(std::uint32_t run, const SpeechRun& job) {
    const std::vector<std::string> sentences =
        splitSentences(job.text ? job.text() : std::string());
    std::optional<SavedSpeech> saved;
    if (!job.saveFolder.empty()) {
        ensureFolder(job.saveFolder);
        saved.emplace(job.saveFolder, wrapWav({}));
    }
    VoiceSettings settings;
    std::string lastEngine;
    bool complete = true;
    for (std::size_t j = 0; j < sentences.size(); ++j) {
        if (abandon.load()) {
            complete = false;
            break;
        }
        tell(job.settings, settings);
        std::string engine;
        const Bytes audio = synthesizeSentence(*job.engine, settings, sentences[j],
                                               job.engineInUse ? &engine : nullptr);
        if (job.engineInUse && (j == 0 || engine != lastEngine)) {
            lastEngine = engine;
            job.engineInUse(engine);
        }
        if (saved) {
            saved->append(audio);
        }
        if (job.audio && !job.audio(audio)) {
            complete = false;
            break;
        }
        if (job.player != nullptr) {
            ensureFolder(job.cacheFolder);
            writeWholeFile(job.cacheFolder / std::to_string(j + 1), wrapWav(audio));
            sentencesCached = static_cast<int>(j + 1);
            if (playbackThread.load() == 0) {
                playbackThread = run;
                playbackWorker.start([run, job] { playCachedSentences(run, job); });
            }
        }
        tell(job.progress, j + 1, sentences.size());
    }
    synthesisOver = true;
    if (!complete) {
        return;
    }
    tell(job.allCached);
    const fs::path name = job.saveName ? job.saveName() : fs::path();
    bool written = false;
    if (!name.empty() && saved) {
        ensureFolder(job.saveFolder);
        written = saved->saveAs(job.saveFolder / name);
    }
    tell(job.saved, written);
}

}  // namespace

int findVoice(const std::string& name) {
    const Text lower = asciiLower(name);
    for (std::size_t i = 0; i < synthesisVoices.size(); ++i) {
        if (name == synthesisVoices[i].caption || lower == synthesisVoices[i].name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

Bytes synthesizeSentence(SpeechEngine& engine, const VoiceSettings& settings,
                         const std::string& sentence, std::string* engineName) {
    SynthesisSettings session;
    session.voice = settings.voice;
    session.speed = settings.speed;
    session.volume = settings.volume;
    session.pitch = settings.pitch;
    session.textEncoding = settings.encoding;
    session.speedIncrease = settings.speedIncrease;
    const Text sessionId = engine.beginSynthesis(session);
    Bytes audio = engine.synthesizeText(sessionId, sentenceInEncoding(sentence, settings.encoding));
    if (engineName != nullptr) {
        *engineName = engine.synthesisEngineName(sessionId);
    }
    if (!sessionId.empty()) {
        engine.endSynthesis(sessionId);
    }
    return audio;
}

void startSynthesisRun(SpeechRun run) {
    // The last run's workers are done (the caller checked), so joining them costs nothing.
    synthesisWorker.finish();
    playbackWorker.finish();
    const std::uint32_t number = ++lastRun == 0 ? ++lastRun : lastRun;
    // Files a stopped run left behind are never taken for this run's sentences.
    if (run.player != nullptr) {
        removeFolderTree(run.cacheFolder);
        // An output device that went away since the last run (unplugged, its sound server
        // restarted) is opened again; an open one stays as it is.
        run.player->initialise();
    }
    abandon = false;
    synthesisOver = false;
    sentencesCached = 0;
    playbackThread = 0;
    synthesisThread = number;
    synthesisWorker.start([number, run = std::move(run)] { synthesizeSentences(number, run); });
}

void pauseSpeech(AudioPlayer& player) {
    const StreamHandle stream = currentStream.load();
    pausedPosition = player.position(stream);
    player.pause(stream);
    paused = 1;
}

bool resumeSpeech(AudioPlayer& player) {
    const StreamHandle stream = currentStream.load();
    if (stream == 0 || paused.load() != 1) {
        return false;
    }
    paused = 0;
    // A stream freed by a stop or by the end of its run can't resume.
    if (player.isActive(stream) != 3) {
        return false;
    }
    player.setPosition(stream, pausedPosition.load());
    player.play(stream, false);
    return true;
}

void stopSpeech() {
    synthesisThread = 0;
}

bool synthesisRunBusy() {
    return synthesisWorker.running() || playbackWorker.running();
}

bool waitForSynthesisRun(int milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    const bool synthesisDone = synthesisWorker.finish(milliseconds);
    if (milliseconds < 0) {
        return playbackWorker.finish(-1) && synthesisDone;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const bool playbackDone =
        playbackWorker.finish(static_cast<int>(std::max<std::int64_t>(0, left.count())));
    return synthesisDone && playbackDone;
}

bool finishSpeechSynthesis(int milliseconds) {
    abandon = true;
    synthesisThread = 0;
    return waitForSynthesisRun(milliseconds);
}

}  // namespace lumoset
