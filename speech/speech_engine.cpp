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

SpeechEngine::~SpeechEngine() {
    logoutSpeech();
}

int logoutSpeech() {
    return LUMOSET_MSC(MSPLogout)();
}

int SpeechEngine::login(const Text& applicationId) {
    const Text parameters = "appid=" + applicationId;
    return LUMOSET_MSC(MSPLogin)("", "", parameters.c_str());
}

Bytes SpeechEngine::wrapWav(const Bytes& audio) const {
    return lumoset::wrapWav(audio);
}

}  // namespace lumoset
