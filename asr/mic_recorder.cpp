#include "asr/mic_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <span>

#include "platform/files.h"
#include "text/convert.h"

namespace lumoset {

namespace {

// The longest product name a device reports, its terminating zero not counted.
constexpr std::size_t nameLimit = 31;

// The device's name in GBK, cut to the limit without splitting a character.
Text productName(const std::string& utf8) {
    Text name = toGbk(utf8);
    std::size_t end = 0;
    while (end < name.size()) {
        const std::size_t width = static_cast<unsigned char>(name[end]) >= 0x81 ? 2 : 1;
        if (end + width > nameLimit) {
            break;
        }
        end += width;
    }
    return name.substr(0, end);
}

}  // namespace

Text recorderErrorText(int code) {
    char text[128];
    if (CaptureDevice::errorText(code, text, sizeof text) == captureBadErrorNumber) {
        return toGbk("错误号超界");
    }
    return toGbk(text);
}

MicRecorder::MicRecorder(std::unique_ptr<WaveFormatRecord>& format,
                         std::unique_ptr<WaveHeaderRecord>& header)
    : format_(format), header_(header) {}

MicRecorder::~MicRecorder() {
    stopRecording();
}

int MicRecorder::startRecording(int channels, int bitsPerSample, int samplesPerSecond,
                                const std::filesystem::path& path, Text& deviceName,
                                Text& message) {
    recordFile_ = -1;
    totalRecorded_ = 0;
    if (device_.deviceCount() <= 0) {
        device_.releaseAudio();
        message = toGbk("无录音设备");
        return noDevice;
    }
    std::string name;
    if (const int error = device_.defaultDeviceName(name); error != captureOk) {
        device_.releaseAudio();
        message = recorderErrorText(error);
        return noCapabilities;
    }
    deviceName = productName(name);

    WaveFormatRecord& format = *format_;
    format.formatTag = 1;
    format.channels = static_cast<std::uint32_t>(channels);
    format.samplesPerSecond = static_cast<std::uint32_t>(samplesPerSecond);
    format.averageBytesPerSecond =
        static_cast<std::uint32_t>(double(channels) * samplesPerSecond * bitsPerSample / 8);
    format.blockAlignment = static_cast<std::uint32_t>(double(channels) * bitsPerSample / 8);
    format.bitsPerSample = static_cast<std::uint32_t>(bitsPerSample);
    if (const int error = device_.open(format, &MicRecorder::onCaptureMessage, this);
        error != captureOk) {
        device_.releaseAudio();
        message = recorderErrorText(error);
        return notOpened;
    }

    bufferSize_ = areaSize;
    bufferA_.assign(bufferSize_, 0);
    bufferB_.assign(bufferSize_, 0);
    WaveHeaderRecord& header = *header_;
    header = WaveHeaderRecord{};
    header.dataAddress = bufferA_.data();
    header.bufferLength = bufferSize_;
    device_.prepareHeader(header);
    device_.addBuffer(header);
    currentBuffer_ = 1;

    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    recordFile_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    recording = 1;
    if (device_.start() != captureOk) {
        message = toGbk("未知错误，请联系作者修改");
        return notStarted;
    }
    message = toGbk("成功录音");
    return started;
}

void MicRecorder::stopRecording() {
    recording = 0;
    // The area in hand comes back with what it holds, then the close finishes the file. Both
    // fail without effect when no device is open.
    device_.stop();
    device_.close();
    bufferA_ = Bytes();
    bufferB_ = Bytes();
}

void MicRecorder::onCaptureMessage(void* recorder, unsigned message) {
    auto* self = static_cast<MicRecorder*>(recorder);
    if (message == captureDataMessage) {
        self->appendFilledArea();
    } else if (message == captureClosedMessage && self->recordFile_ >= 0) {
        // The recording stays raw sound: nothing is written over its first samples.
        ::close(self->recordFile_);
        self->recordFile_ = -1;
    }
}

// One filled area goes to the file, then the other one is queued while recording goes on.
void MicRecorder::appendFilledArea() {
    if (currentBuffer_ != 1 && currentBuffer_ != 2) {
        return;
    }
    Bytes& filled = currentBuffer_ == 1 ? bufferA_ : bufferB_;
    Bytes& next = currentBuffer_ == 1 ? bufferB_ : bufferA_;
    WaveHeaderRecord& header = *header_;
    const std::uint32_t count = header.bytesRecorded;
    totalRecorded_ += static_cast<std::int32_t>(count);
    if (recordFile_ >= 0) {
        writeAllTo(recordFile_, std::span<const unsigned char>(filled.data(), count));
    }
    if (recording.load() == 1) {
        header.dataAddress = next.data();
        currentBuffer_ = currentBuffer_ == 1 ? 2 : 1;
        device_.addBuffer(header);
    } else {
        currentBuffer_ = -1;
        device_.unprepareHeader(header);
    }
}

}  // namespace lumoset
