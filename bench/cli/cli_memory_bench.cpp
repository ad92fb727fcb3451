// Peak memory of lumoset-cli on long input, each run as a person runs it from a shell:
// - speak of 5 MB of English (sentences of words without "。") streamed into /dev/null with the
//   English voice, for 30 seconds (speaking it whole would take hours), then ended with SIGTERM;
//   resident size after 10 and after 30 seconds tells whether it grows;
// - transcribe of an hour of 48 kHz 16-bit stereo (a 691 MB WAV, silent, sparse on disk) with
//   Debian's English model, and with the build's neural test model (which hears a minute).
// Counters: peak_MiB (the process's largest resident size), and for speak rss_10s_MiB and
// rss_30s_MiB. The bound asked of each is 300 MB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

[[maybe_unused]] const bool described =
    (benchmark::AddCustomContext(
         "measures",
         "peak resident memory of lumoset-cli: speak of 5 MB of English for 30 s, transcribe of "
         "a one-hour WAV (48 kHz stereo) with Debian's English model and with the neural test "
         "model; each against a bound of 300 MB"),
     true);

namespace fs = std::filesystem;

const fs::path folder = fs::temp_directory_path() / "lumoset_cli_memory_bench";

struct Child {
    pid_t pid = -1;
};

// Starts lumoset-cli with `arguments`, standard input from `input` (or /dev/null), standard
// output and error to /dev/null, and the environment plus `extra`.
Child start(const std::vector<std::string>& arguments, const fs::path& input,
            const std::vector<std::string>& extra = {}) {
    std::vector<std::string> all = {LUMOSET_CLI};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables(extra);
    for (char** variable = environ; *variable != nullptr; ++variable) {
        variables.emplace_back(*variable);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Child child;
    posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// The child's peak resident size in MiB once it has ended.
double finishedPeakMiB(const Child& child) {
    int status = 0;
    rusage usage{};
    wait4(child.pid, &status, 0, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double residentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

void speakEnglish(benchmark::State& state) {
    fs::create_directories(folder);
    const fs::path text = folder / "english.txt";
    {
        std::ofstream out(text);
        const std::string sentence =
            "The quick brown fox jumps over the lazy dog while the night goes on, and "
            "nobody in the quiet town hears it. ";
        for (std::size_t written = 0; written < (5u << 20); written += sentence.size()) {
            out << sentence;
        }
    }
    for (auto _ : state) {
        const Child child = start({"speak", "--voice", "John", "-o", "/dev/null"}, text);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        state.counters["rss_10s_MiB"] = residentMiB(child.pid);
        std::this_thread::sleep_for(std::chrono::seconds(20));
        state.counters["rss_30s_MiB"] = residentMiB(child.pid);
        kill(child.pid, SIGTERM);
        state.counters["peak_MiB"] = finishedPeakMiB(child);
    }
    fs::remove(text);
}
BENCHMARK(speakEnglish)->Unit(benchmark::kSecond)->Iterations(1);

// An hour of silence at 48 kHz, 16-bit stereo, as a sparse file.
fs::path hourLongWav() {
    fs::create_directories(folder);
    const fs::path file = folder / "hour.wav";
    const std::uint32_t data = 48000u * 4u * 3600u;
    const auto le = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out += static_cast<char>(value >> (8 * i));
        }
    };
    std::string header = "RIFF";
    le(header, data + 36, 4);
    header += "WAVEfmt ";
    le(header, 16, 4);
    le(header, 1, 2);
    le(header, 2, 2);
    le(header, 48000, 4);
    le(header, 48000 * 4, 4);
    le(header, 4, 2);
    le(header, 16, 2);
    header += "data";
    le(header, data, 4);
    std::ofstream(file, std::ios::binary) << header;
    fs::resize_file(file, header.size() + data);
    return file;
}

void transcribeHour(benchmark::State& state, const char* language, const char* models) {
    const fs::path wav = hourLongWav();
    for (auto _ : state) {
        const Child child = start({"transcribe", wav.string(), "--language", language}, {},
                                  {std::string("LUMOSET_SPEECH_MODELS=") + models});
        state.counters["peak_MiB"] = finishedPeakMiB(child);
    }
    fs::remove(wav);
}
BENCHMARK_CAPTURE(transcribeHour, pocketsphinx_en_us, "en_us", "")
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(transcribeHour, neural_test_model, "zh_cn", LUMOSET_NEURAL_TEST_MODELS "/asr")
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
