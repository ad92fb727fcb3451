#include "speech/speech_engine.h"

#include "platform/companion_library.h"
#include "speech/msc_binding.h"
#include "speech/wav_header.h"

namespace lumoset {

SpeechEngine::SpeechEngine(bool openOutput) {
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
    char answer[1024] = {};
    unsigned int length = sizeof answer;
    if (query(sessionId.c_str(), name, answer, &length) != 0 || length >= sizeof answer) {
        return {};
    }
    return std::string(answer, length);
}

std::string SpeechEngine::synthesisEngineName(const Text& sessionId) {
    return sessionParameter(LUMOSET_MSC(QTTSGetParam), sessionId, "engine");
}

std::string SpeechEngine::recognitionEngineName(const Text& sessionId) {
    return sessionParameter(LUMOSET_MSC(QISRGetParam), sessionId, "engine");
}

int SpeechEngine::login(const Text& applicationId) {
    const Text parameters = "appid=" + applicationId;
    return LUMOSET_MSC(MSPLogin)("", "", parameters.c_str());
}

Bytes SpeechEngine::wrapWav(const Bytes& audio) const {
    return lumoset::wrapWav(audio);
}

}  // namespace lumoset
