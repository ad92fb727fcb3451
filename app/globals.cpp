#include "app/globals.h"

#include <mutex>

#include "app/asr/recognition_job.h"
#include "app/user_choices.h"
#include "ocr/recognition_client.h"
#include "platform/web_transport.h"

namespace lumoset {

Settings programDefaults() {
    Settings defaults;
    defaults.recognitionEndpoint = localEndpointChoice;
    return defaults;
}

namespace {

std::mutex settingsMutex;

Settings& settingsHeld() {
    static Settings settings = settingsFromEnvironment([] {
        Settings chosen = programDefaults();
        if (userChoices().onlineRecognition) {
            chosen.recognitionEndpoint.clear();
        }
        return chosen;
    }());
    return settings;
}

}  // namespace

const Settings programSettings() {
    std::lock_guard lock(settingsMutex);
    return settingsHeld();
}

void changeProgramSettings(const std::function<void(Settings&)>& change) {
    std::lock_guard lock(settingsMutex);
    change(settingsHeld());
}

std::unique_ptr<SpeechEngine> recognitionEngine;
std::unique_ptr<WaveFormatRecord> waveFormat;
std::unique_ptr<WaveHeaderRecord> waveHeader;
std::unique_ptr<AudioPlayer> speechPlayer;
std::unique_ptr<SpeechEngine> synthesisEngine;

void createGlobals() {
    useWebModule(programSettings().trustedAuthorities);
    // No start needs sound: the output opens with the first window that plays.
    recognitionEngine =
        std::make_unique<SpeechEngine>(false, [] { return programSettings().speech; });
    waveFormat = std::make_unique<WaveFormatRecord>();
    waveHeader = std::make_unique<WaveHeaderRecord>();
    speechPlayer = std::make_unique<AudioPlayer>();
    synthesisEngine =
        std::make_unique<SpeechEngine>(false, [] { return programSettings().speech; });
}

void openSoundOutput() {
    speechPlayer->initialise();
}

void releaseGlobals() {
    // The loading of a recognizer starts when a window opens, not at a person's request; it is
    // waited for here, whatever closed the windows.
    finishRecognitionPreparation(-1);
    recognitionEngine.reset();
    waveFormat.reset();
    waveHeader.reset();
    speechPlayer.reset();
    synthesisEngine.reset();
}

MicRecorder& micRecorder() {
    static MicRecorder recorder(waveFormat, waveHeader);
    return recorder;
}

}  // namespace lumoset
