// Sound capture from the default input device over SDL, handled the way the recorder expects of
// a capture device: the caller queues a header with a data area, the device fills the area and
// hands it back through the message handler, one data-done message per filled area. Texts are
// UTF-8, as SDL gives them. SDL lies in the capture module, opened when the audio system is
// first started.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "asr/wave_records.h"

namespace lumoset {

struct SoundInput;

// Messages to the handler.
inline constexpr unsigned captureOpenedMessage = 958;
inline constexpr unsigned captureClosedMessage = 959;
inline constexpr unsigned captureDataMessage = 960;

// Result codes, numbered as the capture codes of the system the recorder was first written for.
inline constexpr int captureOk = 0;
inline constexpr int captureFailed = 1;
inline constexpr int captureBadDevice = 2;
inline constexpr int captureInvalidHandle = 5;
inline constexpr int captureNoDriver = 6;
inline constexpr int captureBadErrorNumber = 9;
inline constexpr int captureInvalidParameter = 11;
inline constexpr int captureBadFormat = 32;
inline constexpr int captureStillRecording = 33;
inline constexpr int captureUnprepared = 34;

// Header flags.
inline constexpr std::uint32_t headerDone = 0x01;
inline constexpr std::uint32_t headerPrepared = 0x02;
inline constexpr std::uint32_t headerQueued = 0x10;

// Called with each message; on the audio thread for areas filled while capture runs, on the
// calling thread for the area a stop hands back and for the close.
using CaptureHandler = void (*)(void* context, unsigned message);

class CaptureDevice {
  public:
    CaptureDevice() = default;
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;
    ~CaptureDevice();

    // The number of input devices; 0 when the audio system has none or can't start, or the
    // capture module can't be loaded. Starts the audio system, which stays up until close() or
    // releaseAudio().
    int deviceCount();

    // The default input device's product name.
    int defaultDeviceName(std::string& name);

    // Writes the description of `code` into `buffer` (cut to fit, zero-terminated);
    // captureBadErrorNumber when the code has none.
    static int errorText(int code, char* buffer, std::size_t size);

    // Opens the default input device, paused, for PCM of `format`.
    int open(const WaveFormatRecord& format, CaptureHandler handler, void* context);

    int prepareHeader(WaveHeaderRecord& header);
    int unprepareHeader(WaveHeaderRecord& header);

    // Queues the header's data area to be filled; one area at a time.
    int addBuffer(WaveHeaderRecord& header);

    int start();

    // Stops capture; the queued area comes back, filled as far as it got, with a data message.
    int stop();

    // Closes the device, releases the audio system and sends the close message.
    int close();

    // Releases the audio system after a start that opened no device.
    void releaseAudio();

  private:
    static void captured(void* device, std::uint8_t* stream, int length);
    void handBack(WaveHeaderRecord& header);

    const SoundInput* input_ = nullptr;  // set by the first start of the audio system
    bool audioHeld_ = false;
    std::uint32_t deviceId_ = 0;
    CaptureHandler handler_ = nullptr;
    void* context_ = nullptr;
    // Taken by the audio thread while it fills areas and by stop(), so that an area is handed
    // back once. Recursive: the handler queues the next area from within the fill.
    std::recursive_mutex mutex_;
    bool capturing_ = false;
    WaveHeaderRecord* queued_ = nullptr;
};

}  // namespace lumoset
