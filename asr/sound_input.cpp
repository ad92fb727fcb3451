#include "asr/sound_input.h"

#include <SDL2/SDL.h>
#include <alsa/asoundlib.h>

namespace lumoset {

namespace {

// The ALSA library reports every failed probe of a missing card on standard error, a dozen
// lines each; a machine without a microphone is a normal state, told once in one line.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

bool startAudio() {
    // The program handles its own signals; SDL must not take SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The desktop's sound server first, then ALSA; SDL_AUDIODRIVER still decides when it is set.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "pipewire,pulseaudio,alsa", SDL_HINT_DEFAULT);
    snd_lib_error_set_handler(quietAlsa);
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void stopAudio() {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int deviceCount() {
    return SDL_GetNumAudioDevices(1);
}

bool defaultDeviceName(std::string& name) {
    char* defaultName = nullptr;
    SDL_AudioSpec spec;
    if (SDL_GetDefaultAudioInfo(&defaultName, &spec, 1) == 0 && defaultName != nullptr) {
        name = defaultName;
        SDL_free(defaultName);
        return true;
    }
    const char* first = SDL_GetAudioDeviceName(0, 1);
    if (first == nullptr) {
        return false;
    }
    name = first;
    return true;
}

SDL_AudioFormat sdlFormat(int bits) {
    switch (bits) {
        case 8:
            return AUDIO_U8;
        case 16:
            return AUDIO_S16LSB;
        case 32:
            return AUDIO_S32LSB;
        default:
            return 0;
    }
}

std::uint32_t openDevice(int rate, int bits, int channels, int blockSamples,
                         CaptureCallback callback, void* context) {
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = sdlFormat(bits);
    wanted.channels = static_cast<Uint8>(channels);
    wanted.samples = static_cast<Uint16>(blockSamples);
    wanted.callback = callback;
    wanted.userdata = context;
    // SDL converts whatever the device delivers into exactly this format.
    return wanted.format == 0 ? 0 : SDL_OpenAudioDevice(nullptr, 1, &wanted, nullptr, 0);
}

bool runDevice(std::uint32_t device, bool run) {
    SDL_PauseAudioDevice(device, run ? 0 : 1);
    return SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_PLAYING;
}

void closeDevice(std::uint32_t device) {
    SDL_CloseAudioDevice(device);
}

}  // namespace

}  // namespace lumoset

extern "C" __attribute__((visibility("default"))) const void* lumoset_module_table() {
    static const lumoset::SoundInput table{&lumoset::startAudio,  &lumoset::stopAudio,
                                           &lumoset::deviceCount, &lumoset::defaultDeviceName,
                                           &lumoset::openDevice,  &lumoset::runDevice,
                                           &lumoset::closeDevice};
    return &table;
}
