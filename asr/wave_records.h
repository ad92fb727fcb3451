// The two records the microphone recorder shares with the capture device.
#pragma once

#include <cstdint>

namespace lumoset {

// The recorder's capture format: six 32-bit fields, zero until recording starts.
struct WaveFormatRecord {
    std::uint32_t formatTag = 0;
    std::uint32_t channels = 0;
    std::uint32_t samplesPerSecond = 0;
    std::uint32_t averageBytesPerSecond = 0;
    std::uint32_t blockAlignment = 0;
    std::uint32_t bitsPerSample = 0;
};

// The recorder's one capture buffer header: eight fields. The data address is a pointer, so it
// is pointer-sized; the other seven are 32-bit.
struct WaveHeaderRecord {
    unsigned char* dataAddress = nullptr;
    std::uint32_t bufferLength = 0;
    std::uint32_t bytesRecorded = 0;
    std::uint32_t userData = 0;
    std::uint32_t flags = 0;
    std::uint32_t loopCount = 0;
    std::uint32_t next = 0;
    std::uint32_t reserved = 0;
};

}  // namespace lumoset
