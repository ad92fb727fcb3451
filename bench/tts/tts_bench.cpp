// What a listener of the text-to-speech window notices, measured at the output of SDL's disk
// driver, which writes the device's samples to a file in real time. Counters:
// - greeting first_ms / later_median_ms: from the window's showing to the first sample of its
//   greeting at the device, for the program's first window (which loads the speech and sound
//   libraries) and for windows opened after it;
// - first_sound_ms: from the play/save click to the first speech sample at the device;
// - gap_added_ms: silence the program adds between two sentences (device silence between
//   sentences minus the silence already in the saved speech at the same place), median;
// - stop_ms: how long speech still reaches the device after a stop;
// - rss_growth_MiB: peak resident memory above the idle window while an hour of speech is
//   synthesized and saved (playback meanwhile runs its first minutes);
// - rtf: seconds of work per second of speech for one sentence as a run synthesizes it,
//   recoding and resampling included.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/tts/speech_synthesis_window.h"
#include "platform/files.h"
#include "platform/pump.h"
#include "platform/run_directory.h"
#include "tts/synthesis_run.h"

namespace {

// Printed with the run's context, so that the output says what is measured and against what.
[[maybe_unused]] const bool described =
    (benchmark::AddCustomContext(
         "measures",
         "the text-to-speech window at SDL's disk device: window shown to the greeting's first "
         "sample (the program's first window and later ones), play/save click to the first sound, "
         "silence added between sentences, the stop, memory over an hour of speech, synthesis "
         "speed of one sentence"),
     true);

namespace fs = std::filesystem;
using namespace lumoset;
using Clock = std::chrono::steady_clock;

constexpr double deviceRate = 44100.0;
constexpr int loudness = 300;

fs::path benchFolder;

fs::path deviceFile() {
    return benchFolder / "device.raw";
}

std::size_t deviceFrames() {
    std::error_code error;
    return static_cast<std::size_t>(fs::file_size(deviceFile(), error) / 4);
}

// Left channel of the device output from frame `from` on.
std::vector<std::int16_t> deviceSamples(std::size_t from) {
    std::ifstream file(deviceFile(), std::ios::binary);
    file.seekg(static_cast<std::streamoff>(from * 4));
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    std::vector<std::int16_t> left(bytes.size() / 4);
    for (std::size_t i = 0; i < left.size(); ++i) {
        std::memcpy(&left[i], bytes.data() + i * 4, 2);
    }
    return left;
}

std::vector<std::int16_t> wavSamples(const fs::path& file) {
    const Bytes bytes = readWholeFile(file);
    std::vector<std::int16_t> samples(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

bool loud(std::int16_t sample) {
    return std::abs(sample) > loudness;
}

// Samples from the first loud one to the last.
double loudSpan(const std::vector<std::int16_t>& samples) {
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
    return first == samples.end()
               ? 0
               : static_cast<double>((samples.rend() - last) - (first - samples.begin()));
}

// Dispatches the window's events until `done` holds or `milliseconds` pass.
template <typename Done>
void waitUntilPumping(Done done, int milliseconds) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done() && Clock::now() < deadline) {
        waitPumping(2);
    }
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double residentMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stod(line.substr(std::strlen(field))) / 1024.0;
        }
    }
    return 0;
}

QString sentences(int count) {
    QString text;
    for (int i = 0; i < count; ++i) {
        text += QStringLiteral("这是第%1句话，它会被朗读出来。").arg(i + 1);
    }
    return text;
}

SpeechSynthesisWindow* openWindow() {
    auto* window = new SpeechSynthesisWindow(nullptr);
    window->show();
    waitUntilPumping([&] { return window->greeted(); }, 30000);
    return window;
}

void closeWindow(SpeechSynthesisWindow* window) {
    finishSpeechSynthesis(10000);
    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs first, so that its first window is the program's first use of speech and sound.
void greeting(benchmark::State& state) {
    std::vector<double> delays;
    for (auto _ : state) {
        auto* window = new SpeechSynthesisWindow(nullptr);
        const std::size_t shownFrame = deviceFrames();
        window->show();
        waitUntilPumping([&] { return window->greeted(); }, 30000);
        const std::vector<std::int16_t> heard = deviceSamples(shownFrame);
        const auto first = std::find_if(heard.begin(), heard.end(), loud);
        delays.push_back(first == heard.end()
                             ? -1
                             : static_cast<double>(first - heard.begin()) / deviceRate * 1000);
        closeWindow(window);
    }
    state.counters["first_ms"] = delays.front();
    state.counters["later_median_ms"] =
        median(std::vector<double>(delays.begin() + 1, delays.end()));
}
BENCHMARK(greeting)->Iterations(6)->Unit(benchmark::kSecond);

void firstSoundAndGaps(benchmark::State& state) {
    SpeechSynthesisWindow* window = openWindow();
    window->编辑框1->setPlainText(sentences(20));
    std::vector<double> firsts;
    std::vector<double> added;
    for (auto _ : state) {
        fs::remove(audioFolder() / u8"音频文件.wav");
        const std::size_t clickFrame = deviceFrames();
        QTest::mouseClick(window->超级按钮1, Qt::LeftButton);
        waitUntilPumping([] { return !synthesisRunBusy(); }, 600000);
        const std::vector<std::int16_t> heard = deviceSamples(clickFrame);
        const auto first = std::find_if(heard.begin(), heard.end(), loud);
        firsts.push_back(static_cast<double>(first - heard.begin()) / deviceRate * 1000);
        // The saved speech is the sentences back to back; whatever the device's span from the
        // first to the last loud sample has beyond the saved speech's span was added between
        // sentences.
        const std::vector<std::int16_t> saved = wavSamples(audioFolder() / u8"音频文件.wav");
        const double extra = loudSpan(heard) / deviceRate - loudSpan(saved) / 16000.0;
        added.push_back(extra / 19 * 1000);
    }
    closeWindow(window);
    state.counters["first_sound_ms"] = median(firsts);
    state.counters["gap_added_ms"] = median(added);
}
BENCHMARK(firstSoundAndGaps)->Iterations(3)->Unit(benchmark::kSecond);

void stop(benchmark::State& state) {
    SpeechSynthesisWindow* window = openWindow();
    window->编辑框1->setPlainText(sentences(20));
    std::vector<double> afterStop;
    for (auto _ : state) {
        const std::size_t clickFrame = deviceFrames();
        QTest::mouseClick(window->超级按钮1, Qt::LeftButton);
        waitPumping(700);
        // Stopped while a sentence is heard: a loud sample in the last 20 ms at the device.
        waitUntilPumping(
            [&] {
                const std::size_t now = deviceFrames();
                const std::vector<std::int16_t> recent =
                    deviceSamples(std::max(clickFrame, now - std::min<std::size_t>(now, 882)));
                return std::any_of(recent.begin(), recent.end(), loud);
            },
            10000);
        const std::size_t stopFrame = deviceFrames();
        QTest::mouseClick(window->超级按钮3, Qt::LeftButton);
        waitUntilPumping([] { return !synthesisRunBusy(); }, 600000);
        waitPumping(500);
        const std::vector<std::int16_t> heard = deviceSamples(stopFrame);
        const auto last = std::find_if(heard.rbegin(), heard.rend(), loud);
        afterStop.push_back(static_cast<double>(heard.rend() - last) / deviceRate * 1000);
    }
    closeWindow(window);
    state.counters["stop_ms"] = median(afterStop);
}
BENCHMARK(stop)->Iterations(3)->Unit(benchmark::kSecond);

void hourOfSpeech(benchmark::State& state) {
    SpeechSynthesisWindow* window = openWindow();
    // About 4.4 s of speech a sentence: an hour in all.
    window->编辑框1->setPlainText(sentences(820));
    waitPumping(500);
    const double idle = residentMiB("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // restarts the peak at the present size
    double seconds = 0;
    for (auto _ : state) {
        // The file an earlier case saved must not count as this run's.
        fs::remove(audioFolder() / u8"音频文件.wav");
        QTest::mouseClick(window->超级按钮1, Qt::LeftButton);
        waitUntilPumping([] { return fs::exists(audioFolder() / u8"音频文件.wav"); }, 3600000);
        seconds = static_cast<double>(fs::file_size(audioFolder() / u8"音频文件.wav")) / 32000.0;
        QTest::mouseClick(window->超级按钮3, Qt::LeftButton);
        waitUntilPumping([] { return !synthesisRunBusy(); }, 60000);
    }
    state.counters["rss_growth_MiB"] = residentMiB("VmHWM:") - idle;
    state.counters["speech_s"] = seconds;
    closeWindow(window);
}
BENCHMARK(hourOfSpeech)->Iterations(1)->Unit(benchmark::kSecond);

void sentenceSynthesis(benchmark::State& state) {
    // Closing a window logged the program out.
    if (synthesisEngine->login("9e3d2b70") != 0) {
        state.SkipWithError("the speech library refused the login");
        return;
    }
    const VoiceSettings settings;
    const std::string sentence = "今天天气很好，我们去公园散步。";
    double speech = 0;
    for (auto _ : state) {
        speech +=
            static_cast<double>(synthesizeSentence(*synthesisEngine, settings, sentence).size()) /
            32000.0;
    }
    state.counters["speech_s_per_s"] = benchmark::Counter(speech, benchmark::Counter::kIsRate);
    state.counters["rtf"] =
        benchmark::Counter(speech, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(sentenceSynthesis)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    char folderTemplate[] = "/tmp/tts-bench-XXXXXX";
    benchFolder = ::mkdtemp(folderTemplate);
    // A private library folder of its own, so the libraries of this build are the ones loaded.
    ::setenv("TMPDIR", benchFolder.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", deviceFile().c_str(), 1);
    QApplication application(argc, argv);
    setRunDirectory(benchFolder);
    createGlobals();
    // The start window's part: the cache folder exists while the program runs.
    ensureFolder(cacheFolder());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    finishSpeechSynthesis(10000);
    releaseGlobals();
    removeFolderTree(benchFolder);
    return 0;
}
