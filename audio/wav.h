// PCM WAV: the canonical 44-byte header the program writes in front of its sound, and the sound
// of a WAV file of any common format brought to the speech format (16 kHz, 16-bit, mono).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/outcome.h"
#include "text/types.h"

namespace lumoset {

inline constexpr std::uint32_t speechSampleRate = 16000;
inline constexpr std::size_t wavHeaderBytes = 44;

// The RIFF/WAVE header of integer PCM followed by `dataBytes` bytes of sound. Both size fields
// are taken from `dataBytes` as it is: an odd length is declared as it is and no pad is assumed.
Bytes wavHeader(std::uint32_t dataBytes, std::uint32_t sampleRate = speechSampleRate,
                std::uint16_t channels = 1, std::uint16_t bitsPerSample = 16);

// Sound as read from a WAV file: interleaved samples from -1 to 1.
struct Sound {
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    std::vector<float> samples;
};

// Why readWav refused a file.
enum WavFailure { notWav = 1, unsupportedWav = 2 };

// The sound of a RIFF/WAVE file: integer PCM of 8, 16, 24 or 32 bits, or float of 32 or 64 bits
// (also in the extensible layout), 1 to 8 channels, 1 kHz to 384 kHz. A data chunk that declares
// more than the file holds gives what is there.
Outcome<Sound> readWav(const Bytes& file);

// The sound as 16 kHz, 16-bit little-endian mono PCM: channels averaged, resampled by libsoxr.
Bytes speechPcm(const Sound& sound);

}  // namespace lumoset
