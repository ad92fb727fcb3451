#include "audio/wav.h"

#include <fcntl.h>
#include <soxr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>

namespace lumoset {

namespace {

constexpr std::uint16_t formatPcm = 1;
constexpr std::uint16_t formatFloat = 3;
constexpr std::uint16_t formatExtensible = 0xFFFE;
constexpr std::uint32_t minimumRate = 1000;
constexpr std::uint32_t maximumRate = 384000;

void appendText(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

void appendLittleEndian(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

std::uint32_t littleEndian(const Bytes& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    }
    return value;
}

bool startsWith(const Bytes& bytes, std::size_t at, std::string_view text) {
    return at + text.size() <= bytes.size() &&
           std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

struct Layout {
    std::uint16_t format = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
};

// One sample at `p` of `bits` bits as a value from -1 to 1.
float sampleAt(const unsigned char* p, const Layout& layout) {
    if (layout.format == formatFloat) {
        if (layout.bitsPerSample == 32) {
            float value = 0;
            std::memcpy(&value, p, 4);
            return std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
        }
        double value = 0;
        std::memcpy(&value, p, 8);
        return std::isfinite(value) ? static_cast<float>(std::clamp(value, -1.0, 1.0)) : 0.0f;
    }
    switch (layout.bitsPerSample) {
        case 8:
            return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
        case 16:
            return static_cast<float>(static_cast<std::int16_t>(p[0] | p[1] << 8)) / 32768.0f;
        case 24: {
            const std::int32_t value = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(p[0] << 8 | p[1] << 16 | p[2] << 24));
            return static_cast<float>(value / 256) / 8388608.0f;
        }
        default: {
            std::int32_t value = 0;
            std::memcpy(&value, p, 4);
            return static_cast<float>(static_cast<double>(value) / 2147483648.0);
        }
    }
}

// The first `count` samples as 16-bit little-endian PCM.
Bytes littleEndianPcm(const std::vector<std::int16_t>& samples, std::size_t count) {
    Bytes pcm(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        const auto value = static_cast<std::uint16_t>(samples[i]);
        pcm[2 * i] = static_cast<unsigned char>(value & 0xFF);
        pcm[2 * i + 1] = static_cast<unsigned char>(value >> 8);
    }
    return pcm;
}

bool supported(const Layout& layout) {
    const bool integer =
        layout.format == formatPcm && (layout.bitsPerSample == 8 || layout.bitsPerSample == 16 ||
                                       layout.bitsPerSample == 24 || layout.bitsPerSample == 32);
    const bool floating =
        layout.format == formatFloat && (layout.bitsPerSample == 32 || layout.bitsPerSample == 64);
    return (integer || floating) && layout.channels >= 1 && layout.channels <= 8 &&
           layout.sampleRate >= minimumRate && layout.sampleRate <= maximumRate;
}

}  // namespace

Bytes wavHeader(std::uint32_t dataBytes, std::uint32_t sampleRate, std::uint16_t channels,
                std::uint16_t bitsPerSample) {
    const std::uint32_t frameBytes = channels * ((bitsPerSample + 7u) / 8u);
    Bytes header;
    header.reserve(wavHeaderBytes);
    appendText(header, "RIFF");
    appendLittleEndian(header, dataBytes + 36, 4);
    appendText(header, "WAVEfmt ");
    appendLittleEndian(header, 16, 4);
    appendLittleEndian(header, formatPcm, 2);
    appendLittleEndian(header, channels, 2);
    appendLittleEndian(header, sampleRate, 4);
    appendLittleEndian(header, sampleRate * frameBytes, 4);
    appendLittleEndian(header, frameBytes, 2);
    appendLittleEndian(header, bitsPerSample, 2);
    appendText(header, "data");
    appendLittleEndian(header, dataBytes, 4);
    return header;
}

Outcome<Sound> readWav(const Bytes& file) {
    if (!startsWith(file, 0, "RIFF") || !startsWith(file, 8, "WAVE")) {
        return Failure{notWav, "not a WAV file"};
    }
    Layout layout;
    bool haveFormat = false;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t size = littleEndian(file, at + 4, 4);
        const std::size_t body = at + 8;
        if (startsWith(file, at, "fmt ") && size >= 16 && body + 16 <= file.size()) {
            layout.format = static_cast<std::uint16_t>(littleEndian(file, body, 2));
            layout.channels = static_cast<std::uint16_t>(littleEndian(file, body + 2, 2));
            layout.sampleRate = littleEndian(file, body + 4, 4);
            layout.bitsPerSample = static_cast<std::uint16_t>(littleEndian(file, body + 14, 2));
            // The extensible layout names the real format in the first two bytes of its GUID.
            if (layout.format == formatExtensible && size >= 40 && body + 26 <= file.size()) {
                layout.format = static_cast<std::uint16_t>(littleEndian(file, body + 24, 2));
            }
            haveFormat = true;
        } else if (startsWith(file, at, "data")) {
            if (!haveFormat) {
                return Failure{notWav, "a WAV file without a format chunk before its data"};
            }
            if (!supported(layout)) {
                return Failure{unsupportedWav,
                               "a WAV format other than PCM or float of 1 to 8 "
                               "channels and a common sample size"};
            }
            const std::size_t available = std::min<std::size_t>(size, file.size() - body);
            const std::size_t sampleBytes = layout.bitsPerSample / 8u;
            const std::size_t frames = available / (sampleBytes * layout.channels);
            Sound sound;
            sound.sampleRate = layout.sampleRate;
            sound.channels = layout.channels;
            sound.samples.resize(frames * layout.channels);
            for (std::size_t i = 0; i < sound.samples.size(); ++i) {
                sound.samples[i] = sampleAt(file.data() + body + i * sampleBytes, layout);
            }
            return sound;
        }
        at = body + size + (size & 1u);
        if (at < body) {
            break;  // the size wrapped around
        }
    }
    return Failure{notWav, "a WAV file without sound data"};
}

Bytes speechPcm(const Sound& sound) {
    const std::size_t channels = std::max<std::size_t>(sound.channels, 1);
    const std::size_t frames = sound.samples.size() / channels;
    std::vector<float> mono(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c) {
            sum += sound.samples[f * channels + c];
        }
        mono[f] = sum / static_cast<float>(channels);
    }
    const double ratio =
        static_cast<double>(speechSampleRate) / std::max<double>(sound.sampleRate, 1);
    std::vector<std::int16_t> resampled(static_cast<std::size_t>(std::ceil(frames * ratio)) + 16);
    std::size_t produced = 0;
    // No dither: silence stays digital silence, which the recognizer's voice detection expects.
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_error_t error =
        soxr_oneshot(sound.sampleRate, speechSampleRate, 1, mono.data(), frames, nullptr,
                     resampled.data(), resampled.size(), &produced, &io, &quality, nullptr);
    if (error != nullptr) {
        return {};
    }
    return littleEndianPcm(resampled, produced);
}

namespace {

// Reads up to `count` bytes, fewer only at the end of the file; -1 on an error.
ssize_t readFully(int fd, unsigned char* into, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd, into + got, count - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// The file's bytes read a block at a time: a block holds this many frames at most.
constexpr std::size_t framesPerBlock = 16384;

}  // namespace

struct SpeechPcmReader::Stream {
    int fd = -1;
    Layout layout;
    std::uint64_t dataLeft = 0;  // bytes of sound data the chunk still declares
    soxr_t resampler = nullptr;
    ~Stream() {
        if (resampler != nullptr) {
            soxr_delete(resampler);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

SpeechPcmReader::SpeechPcmReader(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}
SpeechPcmReader::~SpeechPcmReader() = default;

Outcome<std::unique_ptr<SpeechPcmReader>> SpeechPcmReader::open(const std::filesystem::path& file) {
    auto stream = std::make_unique<Stream>();
    stream->fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (stream->fd < 0) {
        return Failure{errno, std::string("can't be read: ") + std::strerror(errno)};
    }
    const int fd = stream->fd;
    const auto unreadable = [] {
        return Failure{errno, std::string("can't be read: ") + std::strerror(errno)};
    };
    Bytes head(12);
    const ssize_t got = readFully(fd, head.data(), head.size());
    if (got < 0) {
        return unreadable();
    }
    if (got < 12 || !startsWith(head, 0, "RIFF") || !startsWith(head, 8, "WAVE")) {
        return Failure{notWav, "not a WAV file"};
    }
    bool haveFormat = false;
    for (;;) {
        Bytes chunk(8);
        const ssize_t header = readFully(fd, chunk.data(), chunk.size());
        if (header < 0) {
            return unreadable();
        }
        if (header < 8) {
            return Failure{notWav, "a WAV file without sound data"};
        }
        const std::uint32_t size = littleEndian(chunk, 4, 4);
        if (startsWith(chunk, 0, "data")) {
            if (!haveFormat) {
                return Failure{notWav, "a WAV file without a format chunk before its data"};
            }
            if (!supported(stream->layout)) {
                return Failure{unsupportedWav,
                               "a WAV format other than PCM or float of 1 to 8 "
                               "channels and a common sample size"};
            }
            stream->dataLeft = size;
            break;
        }
        std::uint64_t skip = size + (size & 1u);
        if (startsWith(chunk, 0, "fmt ") && size >= 16) {
            Bytes body(std::min<std::uint32_t>(size, 40));
            const ssize_t read = readFully(fd, body.data(), body.size());
            if (read < 0) {
                return unreadable();
            }
            if (static_cast<std::size_t>(read) < 16) {
                return Failure{notWav, "a WAV file without sound data"};
            }
            Layout& layout = stream->layout;
            layout.format = static_cast<std::uint16_t>(littleEndian(body, 0, 2));
            layout.channels = static_cast<std::uint16_t>(littleEndian(body, 2, 2));
            layout.sampleRate = littleEndian(body, 4, 4);
            layout.bitsPerSample = static_cast<std::uint16_t>(littleEndian(body, 14, 2));
            if (layout.format == formatExtensible && static_cast<std::size_t>(read) >= 26) {
                layout.format = static_cast<std::uint16_t>(littleEndian(body, 24, 2));
            }
            haveFormat = true;
            skip -= static_cast<std::uint64_t>(read);
        }
        if (::lseek(fd, static_cast<off_t>(skip), SEEK_CUR) < 0) {
            return unreadable();
        }
    }
    // No dither: silence stays digital silence, which the recognizer's voice detection expects.
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    stream->resampler =
        soxr_create(stream->layout.sampleRate, speechSampleRate, 1, &error, &io, &quality, nullptr);
    if (error != nullptr) {
        return Failure{unsupportedWav, "a sample rate that can't be converted"};
    }
    return std::unique_ptr<SpeechPcmReader>(new SpeechPcmReader(std::move(stream)));
}

Bytes SpeechPcmReader::next() {
    if (ended_) {
        return {};
    }
    Stream& stream = *stream_;
    const Layout& layout = stream.layout;
    const std::size_t frameBytes = layout.bitsPerSample / 8u * layout.channels;
    Bytes block(static_cast<std::size_t>(
        std::min<std::uint64_t>(stream.dataLeft, framesPerBlock * frameBytes)));
    const ssize_t got = readFully(stream.fd, block.data(), block.size());
    if (got < 0) {
        readError_ = errno;
        ended_ = true;
        return {};
    }
    const std::size_t frames = got > 0 ? static_cast<std::size_t>(got) / frameBytes : 0;
    stream.dataLeft -= frames * frameBytes;
    // A short read is the end of the file: a data chunk that declares more gives what is there.
    const bool last = frames * frameBytes < block.size() || stream.dataLeft < frameBytes;
    std::vector<float> mono(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (std::size_t c = 0; c < layout.channels; ++c) {
            sum +=
                sampleAt(block.data() + f * frameBytes + c * (layout.bitsPerSample / 8u), layout);
        }
        mono[f] = sum / static_cast<float>(layout.channels);
    }
    const double ratio = static_cast<double>(speechSampleRate) / layout.sampleRate;
    std::vector<std::int16_t> resampled(static_cast<std::size_t>(std::ceil(frames * ratio)) + 1024);
    std::size_t produced = 0;
    std::size_t consumed = 0;
    // The input whole, then (after the last block) the resampler's tail, with room made as the
    // output needs it.
    for (;;) {
        if (resampled.size() - produced < 1024) {
            resampled.resize(produced + 4096);
        }
        const bool flushing = consumed == frames;
        if (flushing && !last) {
            break;
        }
        std::size_t used = 0;
        std::size_t made = 0;
        soxr_process(stream.resampler, flushing ? nullptr : mono.data() + consumed,
                     frames - consumed, flushing ? nullptr : &used, resampled.data() + produced,
                     resampled.size() - produced, &made);
        consumed += used;
        produced += made;
        if (flushing && made == 0) {
            ended_ = true;
            break;
        }
        if (!flushing && used == 0 && made == 0) {
            break;  // a resampler that takes nothing more
        }
    }
    return littleEndianPcm(resampled, produced);
}

}  // namespace lumoset
