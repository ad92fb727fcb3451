#include "asr/capture_device.h"

#include <SDL2/SDL.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace lumoset {

namespace {

// Samples per block that SDL hands over: 64 ms at 16 kHz, so that a stop loses little.
constexpr Uint16 blockSamples = 1024;

struct CodeText {
    int code;
    const char* text;
};

const CodeText codeTexts[] = {
    {captureFailed, "未指定的错误。"},
    {captureBadDevice, "设备标识超出范围。"},
    {captureInvalidHandle, "设备句柄无效。"},
    {captureNoDriver, "没有安装驱动程序。"},
    {captureInvalidParameter, "传给系统函数的参数无效。"},
    {captureBadFormat, "不支持此录音格式。"},
    {captureStillRecording, "设备仍在录音。"},
    {captureUnprepared, "数据区尚未准备好。"},
};

SDL_AudioFormat sdlFormat(std::uint32_t bits) {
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

// The ALSA library reports every failed probe of a missing card on standard error, a dozen
// lines each; a machine without a microphone is a normal state, told once in one line.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

void tellNoMicrophone() {
    static std::once_flag told;
    std::call_once(told, [] {
        std::fputs("lumoset: no microphone was found; nothing is recorded\n", stderr);
    });
}

}  // namespace

CaptureDevice::~CaptureDevice() {
    stop();
    close();
    releaseAudio();
}

int CaptureDevice::deviceCount() {
    if (!audioHeld_) {
        // The program handles its own signals; SDL must not take SIGINT and SIGTERM.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The desktop's sound server first, then ALSA; SDL_AUDIODRIVER still decides when it is
        // set.
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "pipewire,pulseaudio,alsa", SDL_HINT_DEFAULT);
        snd_lib_error_set_handler(quietAlsa);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            tellNoMicrophone();
            return 0;
        }
        audioHeld_ = true;
    }
    // A driver that can't list its devices still has a default one.
    const int count = SDL_GetNumAudioDevices(1);
    if (count == 0) {
        tellNoMicrophone();
    }
    return count < 0 ? 1 : count;
}

int CaptureDevice::defaultDeviceName(std::string& name) {
    if (!audioHeld_) {
        return captureNoDriver;
    }
    char* defaultName = nullptr;
    SDL_AudioSpec spec;
    if (SDL_GetDefaultAudioInfo(&defaultName, &spec, 1) == 0 && defaultName != nullptr) {
        name = defaultName;
        SDL_free(defaultName);
        return captureOk;
    }
    const char* first = SDL_GetAudioDeviceName(0, 1);
    if (first == nullptr) {
        return captureBadDevice;
    }
    name = first;
    return captureOk;
}

int CaptureDevice::errorText(int code, char* buffer, std::size_t size) {
    const auto* found = std::find_if(std::begin(codeTexts), std::end(codeTexts),
                                     [code](const CodeText& entry) { return entry.code == code; });
    if (found == std::end(codeTexts)) {
        return captureBadErrorNumber;
    }
    if (buffer == nullptr || size == 0) {
        return captureInvalidParameter;
    }
    const std::size_t length = std::min(std::strlen(found->text), size - 1);
    std::memcpy(buffer, found->text, length);
    buffer[length] = '\0';
    return captureOk;
}

int CaptureDevice::open(const WaveFormatRecord& format, CaptureHandler handler, void* context) {
    if (!audioHeld_) {
        return captureNoDriver;
    }
    if (deviceId_ != 0) {
        return captureStillRecording;
    }
    const SDL_AudioFormat sampleFormat = sdlFormat(format.bitsPerSample);
    if (format.formatTag != 1 || sampleFormat == 0 || format.channels == 0 || format.channels > 8 ||
        format.samplesPerSecond == 0 || format.samplesPerSecond > 384000) {
        return captureBadFormat;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(format.samplesPerSecond);
    wanted.format = sampleFormat;
    wanted.channels = static_cast<Uint8>(format.channels);
    wanted.samples = blockSamples;
    wanted.callback = &CaptureDevice::captured;
    wanted.userdata = this;
    handler_ = handler;
    context_ = context;
    // SDL converts whatever the device delivers into exactly this format.
    deviceId_ = SDL_OpenAudioDevice(nullptr, 1, &wanted, nullptr, 0);
    if (deviceId_ == 0) {
        tellNoMicrophone();
        return captureFailed;
    }
    handler_(context_, captureOpenedMessage);
    return captureOk;
}

int CaptureDevice::prepareHeader(WaveHeaderRecord& header) {
    if (header.dataAddress == nullptr || header.bufferLength == 0) {
        return captureInvalidParameter;
    }
    header.flags |= headerPrepared;
    return captureOk;
}

int CaptureDevice::unprepareHeader(WaveHeaderRecord& header) {
    if ((header.flags & headerQueued) != 0) {
        return captureStillRecording;
    }
    header.flags &= ~headerPrepared;
    return captureOk;
}

int CaptureDevice::addBuffer(WaveHeaderRecord& header) {
    if (deviceId_ == 0) {
        return captureInvalidHandle;
    }
    if ((header.flags & headerPrepared) == 0) {
        return captureUnprepared;
    }
    std::lock_guard lock(mutex_);
    if (queued_ != nullptr) {
        return captureStillRecording;
    }
    header.bytesRecorded = 0;
    header.flags = (header.flags | headerQueued) & ~headerDone;
    queued_ = &header;
    return captureOk;
}

int CaptureDevice::start() {
    if (deviceId_ == 0) {
        return captureInvalidHandle;
    }
    {
        std::lock_guard lock(mutex_);
        capturing_ = true;
    }
    SDL_PauseAudioDevice(deviceId_, 0);
    return SDL_GetAudioDeviceStatus(deviceId_) == SDL_AUDIO_PLAYING ? captureOk : captureFailed;
}

int CaptureDevice::stop() {
    if (deviceId_ == 0) {
        return captureInvalidHandle;
    }
    SDL_PauseAudioDevice(deviceId_, 1);
    std::lock_guard lock(mutex_);
    capturing_ = false;
    if (queued_ != nullptr) {
        handBack(*queued_);
    }
    return captureOk;
}

int CaptureDevice::close() {
    if (deviceId_ == 0) {
        return captureInvalidHandle;
    }
    {
        std::lock_guard lock(mutex_);
        if (queued_ != nullptr) {
            return captureStillRecording;
        }
    }
    SDL_CloseAudioDevice(deviceId_);
    deviceId_ = 0;
    releaseAudio();
    handler_(context_, captureClosedMessage);
    return captureOk;
}

void CaptureDevice::releaseAudio() {
    if (audioHeld_ && deviceId_ == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioHeld_ = false;
    }
}

// The audio thread: each block goes into the queued area; a full area goes back to the handler,
// which may queue the next one for the rest of the block. Without a queued area sound is lost.
void CaptureDevice::captured(void* device, std::uint8_t* stream, int length) {
    auto* self = static_cast<CaptureDevice*>(device);
    std::lock_guard lock(self->mutex_);
    std::size_t left = static_cast<std::size_t>(std::max(length, 0));
    while (left > 0 && self->capturing_ && self->queued_ != nullptr) {
        WaveHeaderRecord& header = *self->queued_;
        const std::size_t room = header.bufferLength - header.bytesRecorded;
        const std::size_t taken = std::min(left, room);
        std::memcpy(header.dataAddress + header.bytesRecorded, stream, taken);
        header.bytesRecorded += static_cast<std::uint32_t>(taken);
        stream += taken;
        left -= taken;
        if (header.bytesRecorded == header.bufferLength) {
            self->handBack(header);
        }
    }
}

void CaptureDevice::handBack(WaveHeaderRecord& header) {
    queued_ = nullptr;
    header.flags = (header.flags & ~headerQueued) | headerDone;
    handler_(context_, captureDataMessage);
}

}  // namespace lumoset
