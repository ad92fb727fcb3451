// Speech to text. "release_to_text": seconds from the release of the talk button to the
// recognized text in the result box, for a 5-second recording of a Mandarin phrase, over the
// real speech library and the Mandarin model of the tests ("correct" counts exact results);
// "first_s" and "later_median_s" the same for a 2-second phrase, the process's first push to
// talk against later ones.
// "recorder_cpu_percent": processor time of the whole process while the recorder captures from
// SDL's disk driver, as a share of one core.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/asr/recognition_job.h"
#include "app/asr/speech_recognition_window.h"
#include "app/globals.h"
#include "app/main_window.h"
#include "asr/mic_recorder.h"
#include "platform/pump.h"
#include "platform/run_directory.h"
#include "tests/asr/mandarin.h"
#include "tests/asr/microphone.h"
#include "tests/support/test_support.h"

namespace {

// Printed with the run's context, so that the output says what is measured and against what.
[[maybe_unused]] const bool described =
    (benchmark::AddCustomContext(
         "measures",
         "the speech-to-text window over the real speech library and the tests' Mandarin model "
         "with its grammar: release of the talk button to the text in the box, for the first and "
         "later pushes of a 2-second phrase and for a 5-second recording; the recorder's processor "
         "time while it captures from SDL's disk driver"),
     true);

namespace fs = std::filesystem;
using namespace lumoset;
using namespace lumoset::test;

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void recorderCpu(benchmark::State& state) {
    useMicrophone(noiseSound(32000 * 12));
    auto format = std::make_unique<WaveFormatRecord>();
    auto header = std::make_unique<WaveHeaderRecord>();
    MicRecorder recorder(format, header);
    TempDir folder;
    double share = 0;
    for (auto _ : state) {
        Text name;
        Text message;
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = processSeconds();
        recorder.startRecording(1, 16, 16000, folder.path() / "1", name, message);
        std::this_thread::sleep_for(std::chrono::seconds(5));
        recorder.stopRecording();
        const double cpu = processSeconds() - cpuStart;
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
        share = 100 * cpu / wall.count();
        state.SetIterationTime(wall.count());
    }
    state.counters["recorder_cpu_percent"] = share;
    state.counters["bytes"] = recorder.totalRecorded();
}
BENCHMARK(recorderCpu)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

// One push to talk, as a person does it: press, speak for the length of `sound`, release. The
// seconds from the release to the text in the box; the box is emptied first.
double pushToTalk(SpeechRecognitionWindow* window, const std::string& sound) {
    window->编辑框1->clear();
    useMicrophone(sound);
    QTest::mousePress(window->按钮1, Qt::LeftButton);
    waitPumping(static_cast<int>(sound.size() / 32));
    const auto released = std::chrono::steady_clock::now();
    QTest::mouseRelease(window->按钮1, Qt::LeftButton);
    waitUntil([&] { return !window->编辑框1->toPlainText().isEmpty(); }, std::chrono::seconds(60));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - released;
    waitUntil([] { return !recognitionJobBusy(); });
    return took.count();
}

// The first push to talk of the process against the later ones, on a 2-second phrase with the
// Mandarin test model and its grammar. The window is open for a second before the first press,
// as a person would find the button. "first_s" and "later_median_s" are release-to-text times.
void firstAndLaterPushToTalk(benchmark::State& state) {
    TempDir run;
    TempDir models;
    setRunDirectory(run.path());
    useMicrophone(silence(1));
    createGlobals();
    if (!useMandarinModels(models.path(), {"今天 的 天气 很 好"})) {
        state.SkipWithError(missingMandarinModel().c_str());
        return;
    }
    const std::string phrase = speakMandarin("今天的天气很好");
    std::string sound = silence(0.2) + phrase;
    sound += silence(std::max(0.0, 2.0 - static_cast<double>(sound.size()) / 32000));
    std::vector<double> later;
    double first = 0;
    int correct = 0;
    {
        MainWindow start;
        start.show();
        QTest::mouseClick(start.按钮2, Qt::LeftButton);
        auto* window = start.findChild<SpeechRecognitionWindow*>();
        waitPumping(1000);
        for (auto _ : state) {
            first = pushToTalk(window, sound);
            correct += window->编辑框1->toPlainText() == QStringLiteral("今天的天气很好") ? 1 : 0;
            for (int i = 0; i < 7; ++i) {
                later.push_back(pushToTalk(window, sound));
                correct +=
                    window->编辑框1->toPlainText() == QStringLiteral("今天的天气很好") ? 1 : 0;
            }
            state.SetIterationTime(first);
        }
        start.close();
    }
    releaseGlobals();
    std::sort(later.begin(), later.end());
    state.counters["first_s"] = first;
    state.counters["later_median_s"] = later.empty() ? 0 : later[later.size() / 2];
    state.counters["correct_of_8"] = correct;
}
BENCHMARK(firstAndLaterPushToTalk)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void releaseToText(benchmark::State& state) {
    TempDir run;
    TempDir models;
    setRunDirectory(run.path());
    useMicrophone(silence(1));
    createGlobals();
    if (!useMandarinModels(models.path(), {"今天 的 天气 很 好"})) {
        state.SkipWithError(missingMandarinModel().c_str());
        return;
    }
    const std::string phrase = speakMandarin("今天的天气很好");
    std::string sound = silence(0.5) + phrase;
    sound += silence(5.0 - static_cast<double>(sound.size()) / 32000);
    int correct = 0;
    {
        MainWindow start;
        start.show();
        QTest::mouseClick(start.按钮2, Qt::LeftButton);
        auto* window = start.findChild<SpeechRecognitionWindow*>();
        for (auto _ : state) {
            state.SetIterationTime(pushToTalk(window, sound));
            correct += window->编辑框1->toPlainText() == QStringLiteral("今天的天气很好") ? 1 : 0;
        }
        start.close();
    }
    releaseGlobals();
    state.counters["correct"] = correct;
}
BENCHMARK(releaseToText)->UseManualTime()->Iterations(1)->Repetitions(7)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // A private temporary folder of its own, so the libraries this build made are the ones used.
    char folder[] = "/tmp/lumoset-asr-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return 1;
    }
    ::setenv("TMPDIR", folder, 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
