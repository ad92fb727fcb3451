// The microphone recorder: captures the default input device as PCM and appends it to a file
// while capture runs, through two data areas that take turns on the device.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "asr/capture_device.h"
#include "asr/wave_records.h"
#include "text/types.h"

namespace lumoset {

class MicRecorder {
  public:
    // Results of startRecording.
    static constexpr int started = 0;
    static constexpr int noDevice = 1;
    static constexpr int noCapabilities = 2;
    static constexpr int notOpened = 3;
    static constexpr int notStarted = -1;

    static constexpr std::uint32_t areaSize = 65536;

    // The recorder fills the format record and drives the header record, which their owner may
    // make afresh between recordings.
    MicRecorder(std::unique_ptr<WaveFormatRecord>& format,
                std::unique_ptr<WaveHeaderRecord>& header);
    MicRecorder(const MicRecorder&) = delete;
    MicRecorder& operator=(const MicRecorder&) = delete;
    ~MicRecorder();

    // Starts capture into a new, empty file at `path`. After a result of 1, 2 or 3 nothing is
    // open and the file is untouched. `deviceName` is set for 3, 0 and -1.
    int startRecording(int channels, int bitsPerSample, int samplesPerSecond,
                       const std::filesystem::path& path, Text& deviceName, Text& message);

    // Ends capture; when it returns, every captured byte is in the file and the file is closed.
    // Without a running recording it does nothing.
    void stopRecording();

    // The sound bytes written to the file by the last recording; read it once stopped.
    std::int32_t totalRecorded() const { return totalRecorded_; }

    // 1 from the set-up of capture until stop is asked.
    std::atomic<std::int32_t> recording{0};

  private:
    static void onCaptureMessage(void* recorder, unsigned message);
    void appendFilledArea();

    std::unique_ptr<WaveFormatRecord>& format_;
    std::unique_ptr<WaveHeaderRecord>& header_;
    CaptureDevice device_;
    Bytes bufferA_;
    Bytes bufferB_;
    std::uint32_t bufferSize_ = areaSize;
    // The area the header carries: 1 for A, 2 for B, -1 once capture has ended.
    int currentBuffer_ = -1;
    int recordFile_ = -1;
    std::int32_t totalRecorded_ = 0;
};

// The recorder's description of a capture error code; "错误号超界" for a code it does not know.
Text recorderErrorText(int code);

}  // namespace lumoset
