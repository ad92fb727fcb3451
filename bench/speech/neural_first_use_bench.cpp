// The first use of a neural model, which the speech library first loads in a process of its own
// (lumoset-model-check), against the same load without that: each round copies the model into
// a fresh folder (so no verdict is kept for it), hears a second of silence with it, then hears
// it again with another end-of-speech setting, which loads the model afresh in this process and
// finds the verdict kept. Counters (milliseconds, mean of the rounds): isolated_ms, the first
// use; unisolated_ms, the same load without the check; check_ms, their difference; and
// voice_check_ms, lumoset-model-check run alone on a voice model.
//
// The models are the test models of the build (tests/speech/neural/make_models.py), tiny, so
// the figures are what the isolation itself costs; LUMOSET_BENCH_NEURAL_MODELS may name a
// folder of models (holding zh_cn/ and tts/<voice>/) to measure published ones.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engines/speech/msc.h"

extern char** environ;

namespace {

[[maybe_unused]] const bool described =
    (benchmark::AddCustomContext(
         "measures",
         "the first use of a neural recognition model (a second of silence) with the load in a "
         "process of its own first, against the same load in the process alone; and the check "
         "of a voice model alone"),
     true);

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path models() {
    const char* chosen = std::getenv("LUMOSET_BENCH_NEURAL_MODELS");
    return chosen != nullptr && *chosen != '\0' ? fs::path(chosen)
                                                : fs::path(LUMOSET_NEURAL_TEST_MODELS) / "asr";
}

fs::path voiceModel() {
    const char* chosen = std::getenv("LUMOSET_BENCH_NEURAL_MODELS");
    const fs::path tts = chosen != nullptr && *chosen != '\0'
                             ? fs::path(chosen) / "tts"
                             : fs::path(LUMOSET_NEURAL_TEST_MODELS) / "tts" / "tts";
    for (const auto& entry : fs::directory_iterator(tts)) {
        return entry.path();
    }
    return {};
}

std::string percentEncoded(const std::string& bytes) {
    std::string encoded;
    for (const unsigned char c : bytes) {
        const char* hex = "0123456789ABCDEF";
        encoded += {'%', hex[c >> 4], hex[c & 15]};
    }
    return encoded;
}

// Milliseconds to hear a second of silence in a new session, the model loaded as needed.
double hearSilence(int endSilenceMs) {
    const std::string parameters = "language=zh_cn,result_encoding=utf8,ptt=1,vad_bos=0,vad_eos=" +
                                   std::to_string(endSilenceMs);
    const std::string silence(32000, '\0');
    const auto start = Clock::now();
    int error = 0;
    const std::string id = QISRSessionBegin("", parameters.c_str(), &error);
    int endpoint = 0;
    int ready = 0;
    error = QISRAudioWrite(id.c_str(), silence.data(), static_cast<unsigned int>(silence.size()),
                           MSC_AUDIO_LAST, &endpoint, &ready);
    int status = 0;
    benchmark::DoNotOptimize(QISRGetResult(id.c_str(), &status, 0, &error));
    QISRSessionEnd(id.c_str(), "");
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return error == 0 ? ms : -1;
}

// Logs in with a fresh copy of the model as the folder of models.
void useFreshCopy(const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy(models() / "zh_cn", folder / "zh_cn", fs::copy_options::recursive);
    const std::string login = "appid=bench,models_folder=" + percentEncoded(folder.string()) +
                              ",runtime_folder=" + percentEncoded(LUMOSET_SPEECH_RUNTIME_DIR);
    MSPLogin("", "", login.c_str());
}

void firstUse(benchmark::State& state) {
    const fs::path rounds = fs::temp_directory_path() / "lumoset_neural_first_use";
    fs::remove_all(rounds);
    // The runtime's own first load into this process is left out.
    useFreshCopy(rounds / "warm");
    hearSilence(2000);
    int round = 0;
    double isolated = 0;
    double unisolated = 0;
    for (auto _ : state) {
        state.PauseTiming();
        useFreshCopy(rounds / std::to_string(round++));
        state.ResumeTiming();
        isolated += hearSilence(2000);
        unisolated += hearSilence(3000);
    }
    fs::remove_all(rounds);
    const auto count = static_cast<double>(state.iterations());
    state.counters["isolated_ms"] = isolated / count;
    state.counters["unisolated_ms"] = unisolated / count;
    state.counters["check_ms"] = (isolated - unisolated) / count;
}
BENCHMARK(firstUse)->Unit(benchmark::kMillisecond)->Iterations(10);

void voiceCheck(benchmark::State& state) {
    const std::string helper = std::string(LUMOSET_SPEECH_RUNTIME_DIR) + "/lumoset-model-check";
    std::vector<std::string> arguments = {helper, "voice", LUMOSET_SPEECH_RUNTIME_DIR,
                                          voiceModel().string(), ""};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        pid_t child = -1;
        int status = -1;
        if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
            waitpid(child, &status, 0);
        }
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (status != 0) {
            state.SkipWithError("lumoset-model-check refused the voice model");
        }
    }
    state.counters["voice_check_ms"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(voiceCheck)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
