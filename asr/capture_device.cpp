#include "asr/capture_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "asr/sound_input.h"
#include "platform/program_module.h"

namespace lumoset {

namespace {

// Samples per block that the audio system hands over: 64 ms at 16 kHz, so that a stop loses
// little.
constexpr int blockSamples = 1024;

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

// The capture module, opened on first use; null when it can't be (which it has said).
const SoundInput* soundInput() {
    const Outcome<const SoundInput*> input = programModule<SoundInput>(captureModuleFile);
    return input ? input.value() : nullptr;
}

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
        input_ = soundInput();
        if (input_ == nullptr) {
            return 0;
        }
        if (!input_->startAudio()) {
            tellNoMicrophone();
            return 0;
        }
        audioHeld_ = true;
    }
    // A driver that can't list its devices still has a default one.
    const int count = input_->deviceCount();
    if (count == 0) {
        tellNoMicrophone();
    }
    return count < 0 ? 1 : count;
}

int CaptureDevice::defaultDeviceName(std::string& name) {
    if (!audioHeld_) {
        return captureNoDriver;
    }
    return input_->defaultDeviceName(name) ? captureOk : captureBadDevice;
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
    const std::uint32_t bits = format.bitsPerSample;
    if (format.formatTag != 1 || (bits != 8 && bits != 16 && bits != 32) || format.channels == 0 ||
        format.channels > 8 || format.samplesPerSecond == 0 || format.samplesPerSecond > 384000) {
        return captureBadFormat;
    }
    handler_ = handler;
    context_ = context;
    deviceId_ = input_->openDevice(static_cast<int>(format.samplesPerSecond),
                                   static_cast<int>(bits), static_cast<int>(format.channels),
                                   blockSamples, &CaptureDevice::captured, this);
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
    return input_->runDevice(deviceId_, true) ? captureOk : captureFailed;
}

int CaptureDevice::stop() {
    if (deviceId_ == 0) {
        return captureInvalidHandle;
    }
    input_->runDevice(deviceId_, false);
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
    input_->closeDevice(deviceId_);
    deviceId_ = 0;
    releaseAudio();
    handler_(context_, captureClosedMessage);
    return captureOk;
}

void CaptureDevice::releaseAudio() {
    if (audioHeld_ && deviceId_ == 0) {
        input_->stopAudio();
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
