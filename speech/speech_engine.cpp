#include "speech/speech_engine.h"

#include "platform/companion_library.h"
#include "speech/msc_binding.h"
#include "speech/wav_header.h"
#include "text/url_md5.h"

namespace lumoset {

SpeechEngine::SpeechEngine(bool openOutput, std::function<SpeechFolders()> folders)
    : folders_(std::move(folders)) {
    ensureCompanionLibrary(speechLibraryFile, speechLibraryImage());
    if (openOutput) {
        player.initialise();
    }
}

// A library never loaded has no login to end; loading it only to log out would cost the close.
SpeechEngine::~SpeechEngine() {
    if (!loadedLibraryPath(speechLibraryFile).empty()) {
        logoutSpeech();
    }
}

int logoutSpeech() {
    return LUMOSET_MSC(MSPLogout)();
}

std::string sessionParameter(int (*query)(const char*, const char*, char*, unsigned int*),
                             const Text& sessionId, const char* name) {
    if (sessionId.empty()) {
        return {};
    }
    // A long answer (a problem naming files) is asked for again with the size it needs.
    std::string answer(1024, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto length = static_cast<unsigned int>(answer.size());
        const int code = query(sessionId.c_str(), name, answer.data(), &length);
        if (code == 0 && length < answer.size()) {
            answer.resize(length);
            return answer;
        }
        if (code != bufferTooSmallCode || length <= answer.size()) {
            break;
        }
        answer.assign(length, '\0');
    }
    return {};
}

std::string SpeechEngine::synthesisEngineName(const Text& sessionId) {
    return sessionParameter(LUMOSET_MSC(QTTSGetParam), sessionId, "engine");
}

std::string SpeechEngine::recognitionEngineName(const Text& sessionId) {
    return sessionParameter(LUMOSET_MSC(QISRGetParam), sessionId, "engine");
}

std::string SpeechEngine::synthesisProblem(const Text& sessionId) {
    return sessionParameter(LUMOSET_MSC(QTTSGetParam), sessionId, "problem");
}

std::string SpeechEngine::recognitionProblem(const Text& sessionId) {
    return sessionParameter(LUMOSET_MSC(QISRGetParam), sessionId, "problem");
}

int SpeechEngine::login(const Text& applicationId) {
    // The folders travel as the library's other paths do: percent-encoded file-system bytes.
    const auto folder = [](const char* key, const std::filesystem::path& path) {
        Text part;
        if (!path.empty()) {
            part.append(",").append(key).append("=").append(urlEncode(path.native(), true));
        }
        return part;
    };
    const SpeechFolders folders = folders_ ? folders_() : SpeechFolders{};
    const Text parameters = "appid=" + applicationId + folder("models_folder", folders.models) +
                            folder("runtime_folder", folders.runtime);
    return LUMOSET_MSC(MSPLogin)("", "", parameters.c_str());
}

Bytes SpeechEngine::wrapWav(const Bytes& audio) const {
    return lumoset::wrapWav(audio);
}

}  // namespace lumoset
