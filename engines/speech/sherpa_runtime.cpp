#include "engines/speech/sherpa_runtime.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "engines/speech/sessions.h"

namespace lumoset::msc {

namespace fs = std::filesystem;

namespace {

constexpr const char* libraryFile = "libsherpa-onnx-c-api.so";

std::vector<fs::path> candidateFolders() {
    std::vector<fs::path> folders;
    if (fs::path folder = loginFolders().runtime; !folder.empty()) {
        folders.push_back(std::move(folder));
    }
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        folders.push_back(program.parent_path());
        folders.push_back(program.parent_path().parent_path() / "libexec" / "lumoset");
    }
    return folders;
}

template <typename Function>
bool bind(void* handle, const char* name, Function& function, std::string& problem) {
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    if (function == nullptr) {
        problem = std::string(libraryFile) + " has no function " + name;
    }
    return function != nullptr;
}

struct Loaded {
    SherpaRuntime runtime{};
    bool ready = false;
    std::string problem;
};

void load(Loaded& loaded) {
    void* handle = nullptr;
    std::string tried;
    for (const fs::path& folder : candidateFolders()) {
        std::error_code error;
        const fs::path file = folder / libraryFile;
        if (!fs::is_regular_file(file, error)) {
            tried += (tried.empty() ? "" : ", ") + folder.string();
            continue;
        }
        handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = ::dlerror();
            loaded.problem = file.string() + " can't be loaded: " + (reason ? reason : "");
            return;
        }
        loaded.runtime.folder = folder.string();
        break;
    }
    if (handle == nullptr) {
        loaded.problem = std::string("the neural speech runtime (") + libraryFile +
                         ") is in none of " + tried + "; scripts/setup fetches it";
        return;
    }
    // The structs handed to the runtime are laid out as one version has them.
    sherpa::GetVersionStr version = nullptr;
    if (!bind(handle, "SherpaOnnxGetVersionStr", version, loaded.problem)) {
        return;
    }
    if (std::strcmp(version(), sherpa::sherpaVersion) != 0) {
        loaded.problem = loaded.runtime.folder + "/" + libraryFile + " is version " + version() +
                         "; version " + sherpa::sherpaVersion + " is needed";
        return;
    }
    SherpaRuntime& r = loaded.runtime;
    std::string& p = loaded.problem;
    loaded.ready =
        bind(handle, "SherpaOnnxCreateOfflineRecognizer", r.createOfflineRecognizer, p) &&
        bind(handle, "SherpaOnnxDestroyOfflineRecognizer", r.destroyOfflineRecognizer, p) &&
        bind(handle, "SherpaOnnxCreateOfflineStream", r.createOfflineStream, p) &&
        bind(handle, "SherpaOnnxDestroyOfflineStream", r.destroyOfflineStream, p) &&
        bind(handle, "SherpaOnnxAcceptWaveformOffline", r.acceptWaveformOffline, p) &&
        bind(handle, "SherpaOnnxDecodeOfflineStream", r.decodeOfflineStream, p) &&
        bind(handle, "SherpaOnnxGetOfflineStreamResult", r.getOfflineStreamResult, p) &&
        bind(handle, "SherpaOnnxDestroyOfflineRecognizerResult", r.destroyOfflineRecognizerResult,
             p) &&
        bind(handle, "SherpaOnnxCreateOfflineTts", r.createOfflineTts, p) &&
        bind(handle, "SherpaOnnxOfflineTtsNumSpeakers", r.offlineTtsNumSpeakers, p) &&
        bind(handle, "SherpaOnnxOfflineTtsGenerate", r.offlineTtsGenerate, p) &&
        bind(handle, "SherpaOnnxDestroyOfflineTtsGeneratedAudio", r.destroyOfflineTtsGeneratedAudio,
             p);
    // The runtime stays loaded until the process ends: its thread pools outlive any one model.
}

}  // namespace

const SherpaRuntime* sherpaRuntime(std::string& problem) {
    static Loaded loaded;
    static std::once_flag once;
    std::call_once(once, [] { load(loaded); });
    problem = loaded.problem;
    return loaded.ready ? &loaded.runtime : nullptr;
}

}  // namespace lumoset::msc
