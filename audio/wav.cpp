#include "audio/wav.h"

#include <soxr.h>

#include <algorithm>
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
    Bytes pcm(produced * 2);
    for (std::size_t i = 0; i < produced; ++i) {
        const auto value = static_cast<std::uint16_t>(resampled[i]);
        pcm[2 * i] = static_cast<unsigned char>(value & 0xFF);
        pcm[2 * i + 1] = static_cast<unsigned char>(value >> 8);
    }
    return pcm;
}

}  // namespace lumoset
