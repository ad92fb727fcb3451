// lumoset-cli models install against curl -o and tar xjf, each run as a person runs it from a
// shell, alternating, on the same 200 MB tar.bz2 archive served over HTTP on loopback: a
// dictation model made of the small SenseVoice-shaped test model and 200 MB of data that won't
// compress, so that unpacking weighs as it does for a real model. lumoset-cli also checks the
// archive's sha256 (required over http) and the model with the speech library's checks, and
// keeps only the listed files.
// Counters: lumoset_s and reference_s (seconds per run, mean), ratio (lumoset / reference),
// lumoset_peak_mb (the largest resident memory of lumoset-cli, from GNU time).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

[[maybe_unused]] const bool described =
    (benchmark::AddCustomContext(
         "measures",
         "lumoset-cli models install (download, sha256, unpack, model check, rename) against curl "
         "-o and tar xjf of the same 200 MB tar.bz2 over HTTP on loopback; peak memory of "
         "lumoset-cli"),
     true);

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path folder = fs::temp_directory_path() / "lumoset_models_bench";
constexpr int port = 18734;

int shell(const std::string& command) {
    return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str());
}

double timed(const std::string& command) {
    const auto start = Clock::now();
    const int status = shell(command);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return status == 0 ? seconds : -1;
}

std::string firstWord(const fs::path& file) {
    std::ifstream in(file);
    std::string word;
    in >> word;
    return word;
}

// The archive, made once and kept for later runs: model.onnx and tokens.txt of the test model
// and data.bin, 200 MB from /dev/urandom, below a top folder.
bool makeArchive(const fs::path& models) {
    if (fs::exists(folder / "serve/model.tar.bz2")) {
        return true;
    }
    const fs::path tree = folder / "tree/bench-model";
    fs::create_directories(tree);
    fs::create_directories(folder / "serve");
    fs::copy_file(models / "asr/zh_cn/model.onnx", tree / "model.onnx",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(models / "asr/zh_cn/tokens.txt", tree / "tokens.txt",
                  fs::copy_options::overwrite_existing);
    return shell("head -c 200000000 /dev/urandom > " + (tree / "data.bin").string()) == 0 &&
           shell("tar -C " + (folder / "tree").string() + " -cjf " +
                 (folder / "serve/model.tar.bz2.part").string() + " bench-model") == 0 &&
           shell("mv " + (folder / "serve/model.tar.bz2.part").string() + " " +
                 (folder / "serve/model.tar.bz2").string()) == 0;
}

// Python's own HTTP server on loopback, serving the archive's folder.
class Server {
  public:
    Server() {
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string root = (folder / "serve").string();
            const std::string portText = std::to_string(port);
            ::execl("/usr/bin/python3", "python3", "-m", "http.server", portText.c_str(), "--bind",
                    "127.0.0.1", "--directory", root.c_str(), nullptr);
            std::_Exit(127);
        }
        for (int i = 0; i < 100 && shell("curl -sf -o /dev/null -r 0-0 " + url()) != 0; ++i) {
            ::usleep(100000);
        }
    }
    ~Server() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    static std::string url() {
        return "http://127.0.0.1:" + std::to_string(port) + "/model.tar.bz2";
    }

  private:
    pid_t pid_ = -1;
};

void install(benchmark::State& state) {
    const char* named = std::getenv("LUMOSET_NEURAL_TEST_MODELS");
    const fs::path models = named != nullptr ? fs::path(named) : fs::path(LUMOSET_NEURAL_MODELS);
    if (!fs::exists(models / "asr/zh_cn/model.onnx") || !makeArchive(models)) {
        state.SkipWithError("the test models are missing or the archive could not be made");
        return;
    }
    const fs::path archive = folder / "serve/model.tar.bz2";
    if (!fs::exists(folder / "archive.sha256") ||
        fs::last_write_time(folder / "archive.sha256") < fs::last_write_time(archive)) {
        shell("sha256sum " + archive.string() + " > " + (folder / "archive.sha256").string());
    }
    {
        std::ofstream catalogue(folder / "catalogue.json");
        catalogue
            << R"({"models": [{"id": "bench-model", "kind": "dictation", "languages": ["zh_cn"],)"
            << R"( "url": ")" << Server::url() << R"(", "size": )" << fs::file_size(archive)
            << R"(, "sha256": ")" << firstWord(folder / "archive.sha256")
            << R"(", "files": ["model.onnx", "tokens.txt", "data.bin"]}]})";
    }
    Server server;
    const std::string installed = (folder / "installed").string();
    const std::string ours = "LUMOSET_MODEL_CATALOGUE=" + (folder / "catalogue.json").string() +
                             " LUMOSET_SPEECH_MODELS=" + installed + " /usr/bin/time -f %M -o " +
                             (folder / "peak").string() + " " + LUMOSET_CLI +
                             " models install bench-model";
    const std::string reference_dir = (folder / "reference").string();
    const std::string reference = "mkdir -p " + reference_dir + " && curl -sf -o " + reference_dir +
                                  "/model.tar.bz2 " + Server::url() + " && tar -C " +
                                  reference_dir + " -xjf " + reference_dir + "/model.tar.bz2";
    double oursTotal = 0;
    double theirsTotal = 0;
    double peakKb = 0;
    for (auto _ : state) {
        shell("rm -rf " + installed + " " + reference_dir);
        const double a = timed(ours);
        peakKb = std::max(peakKb, std::atof(firstWord(folder / "peak").c_str()));
        const double b = timed(reference);
        if (a < 0 || b < 0) {
            state.SkipWithError(a < 0 ? "lumoset-cli failed" : "curl or tar failed");
            return;
        }
        oursTotal += a;
        theirsTotal += b;
    }
    shell("rm -rf " + installed + " " + reference_dir);
    const auto runs = static_cast<double>(state.iterations());
    state.counters["lumoset_s"] = oursTotal / runs;
    state.counters["reference_s"] = theirsTotal / runs;
    state.counters["ratio"] = oursTotal / theirsTotal;
    state.counters["lumoset_peak_mb"] = peakKb / 1024;
}

}  // namespace

BENCHMARK(install)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
