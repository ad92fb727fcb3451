// PCM WAV: the canonical 44-byte header the program writes in front of its sound, and the sound
// of a WAV file of any common format brought to the speech format (16 kHz, 16-bit, mono).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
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

// A WAV file of the formats readWav takes, read a block at a time and brought to the speech
// format as it is read (channels averaged, resampled by libsoxr as a stream), so that a long
// recording is never held whole.
class SpeechPcmReader {
  public:
    // Reads the file's chunks up to its sound data. A failure as readWav gives it, or the
    // system's reason when the file can't be opened or read.
    static Outcome<std::unique_ptr<SpeechPcmReader>> open(const std::filesystem::path& file);
    ~SpeechPcmReader();
    SpeechPcmReader(const SpeechPcmReader&) = delete;
    SpeechPcmReader& operator=(const SpeechPcmReader&) = delete;

    // The speech-format PCM of the next block of the file, some tens of kilobytes; empty once
    // the sound has ended (a read error ends it too, and readError() gives its errno).
    Bytes next();
    bool ended() const { return ended_; }
    int readError() const { return readError_; }

  private:
    struct Stream;
    explicit SpeechPcmReader(std::unique_ptr<Stream> stream);
    std::unique_ptr<Stream> stream_;
    bool ended_ = false;
    int readError_ = 0;
};

}  // namespace lumoset
