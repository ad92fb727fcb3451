// WAV as the program writes and reads it: the header in front of its speech, the sound of WAV
// files of the common formats, and that sound brought to 16 kHz mono.
#include "audio/wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "tests/audio/wav_builder.h"

namespace lumoset {
namespace {

std::vector<double> ramp(std::size_t count) {
    std::vector<double> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = -0.9 + 1.8 * static_cast<double>(i) / static_cast<double>(count - 1);
    }
    return samples;
}

std::filesystem::path written(const Bytes& file) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "sound.wav";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    return path;
}

// All the speech-format PCM a reader gives, block by block.
Bytes readWhole(SpeechPcmReader& reader) {
    Bytes pcm;
    while (!reader.ended()) {
        const Bytes block = reader.next();
        pcm.insert(pcm.end(), block.begin(), block.end());
    }
    return pcm;
}

TEST(ReadWav, ReadsEveryCommonFormatPastOtherChunks) {
    const struct {
        test::WavSpec spec;
        double tolerance;
    } cases[] = {
        {{8000, 8, 1, test::Encoding::pcm}, 1.0 / 127},
        {{16000, 16, 2, test::Encoding::pcm}, 1.0 / 32000},
        {{44100, 24, 6, test::Encoding::pcm}, 1.0 / 8000000},
        {{48000, 32, 2, test::Encoding::pcm}, 1e-7},
        {{22050, 32, 1, test::Encoding::floating}, 1e-7},
        {{96000, 64, 8, test::Encoding::floating}, 1e-7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.spec.bits) + " bits, " + std::to_string(c.spec.channels) +
                     " channels");
        const std::vector<double> samples = ramp(static_cast<std::size_t>(c.spec.channels) * 50);
        const Outcome<Sound> sound = readWav(test::makeWav(c.spec, samples, {{"INAM", "a title"}}));
        ASSERT_TRUE(sound) << sound.failure().message;
        EXPECT_EQ(sound.value().sampleRate, static_cast<std::uint32_t>(c.spec.rate));
        EXPECT_EQ(sound.value().channels, c.spec.channels);
        ASSERT_EQ(sound.value().samples.size(), samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            ASSERT_NEAR(sound.value().samples[i], samples[i], c.tolerance) << i;
        }
    }
}

TEST(ReadWav, ReadsTheExtensibleLayoutAndAShortDataChunk) {
    // 16-bit stereo in the extensible layout: the real format in the first bytes of the GUID.
    Bytes wav = {'R', 'I', 'F', 'F', 0,  0,    0,    0,    'W', 'A',  'V',  'E', 'f',  'm',  't',
                 ' ', 40,  0,   0,   0,  0xFE, 0xFF, 2,    0,   0x80, 0x3E, 0,   0,    0,    0xFA,
                 0,   0,   4,   0,   16, 0,    22,   0,    16,  0,    3,    0,   0,    0,    1,
                 0,   0,   0,   0,   0,  0x10, 0,    0x80, 0,   0,    0xAA, 0,   0x38, 0x9B, 0x71};
    const Bytes data = {'d',  'a',  't',  'a',  0xFF, 0xFF, 0xFF, 0xFF,
                        0x00, 0x40, 0x00, 0xC0, 0x00, 0x20};  // declares far more than follows;
                                                              // half a frame at the end
    wav.insert(wav.end(), data.begin(), data.end());
    const Outcome<Sound> sound = readWav(wav);
    ASSERT_TRUE(sound) << sound.failure().message;
    EXPECT_EQ(sound.value().channels, 2);
    EXPECT_EQ(sound.value().sampleRate, 16000u);
    EXPECT_EQ(sound.value().samples, (std::vector<float>{0.5f, -0.5f}));
}

TEST(ReadWav, RefusesWhatIsNoPcmWav) {
    Bytes adpcm = test::makeWav16(8000, 1, {1, 2, 3, 4});
    adpcm[20] = 2;  // Microsoft ADPCM
    Bytes nineChannels = test::makeWav16(8000, 1, {1, 2, 3, 4});
    nineChannels[22] = 9;
    Bytes twelveBits = test::makeWav16(8000, 1, {1, 2, 3, 4});
    twelveBits[34] = 12;
    Bytes noData = test::makeWav16(8000, 1, {});
    noData.resize(36);
    const struct {
        const char* what;
        Bytes file;
        int code;
    } cases[] = {
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, notWav},
        {"empty", Bytes{}, notWav},
        {"no data chunk", noData, notWav},
        {"ADPCM", adpcm, unsupportedWav},
        {"nine channels", nineChannels, unsupportedWav},
        {"twelve bits", twelveBits, unsupportedWav},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome<Sound> sound = readWav(c.file);
        ASSERT_FALSE(sound);
        EXPECT_EQ(sound.failure().code, c.code);
        EXPECT_FALSE(sound.failure().message.empty());
        // The reader that reads a file a block at a time refuses it alike.
        const auto reader = SpeechPcmReader::open(written(c.file));
        ASSERT_FALSE(reader);
        EXPECT_EQ(reader.failure().code, c.code);
        EXPECT_EQ(reader.failure().message, sound.failure().message);
    }
}

TEST(WavHeader, DescribesTheSoundThatFollows) {
    Bytes wav = wavHeader(8, 22050, 2, 16);
    ASSERT_EQ(wav.size(), wavHeaderBytes);
    const Bytes data = {0, 0x40, 0, 0xC0, 0, 0x20, 0, 0xE0};
    wav.insert(wav.end(), data.begin(), data.end());
    const Outcome<Sound> sound = readWav(wav);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound.value().sampleRate, 22050u);
    EXPECT_EQ(sound.value().samples, (std::vector<float>{0.5f, -0.5f, 0.25f, -0.25f}));
    EXPECT_EQ(wav[28] | wav[29] << 8 | wav[30] << 16, 22050 * 4);  // bytes a second
    EXPECT_EQ(wav[4], 36 + 8);
}

// A second of 440 Hz at 48 kHz in stereo becomes a second of 440 Hz at 16 kHz in mono; channels
// are averaged, so opposite channels cancel.
TEST(SpeechPcm, ResamplesToSixteenKilohertzMono) {
    Sound tone{48000, 2, {}};
    Sound opposite{48000, 2, {}};
    for (int i = 0; i < 48000; ++i) {
        const auto x = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * i / 48000));
        tone.samples.insert(tone.samples.end(), {x, x});
        opposite.samples.insert(opposite.samples.end(), {x, -x});
    }
    const Bytes pcm = speechPcm(tone);
    ASSERT_NEAR(static_cast<double>(pcm.size()), 32000, 64);
    int crossings = 0;
    int loudest = 0;
    std::int16_t previous = 0;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const auto sample = static_cast<std::int16_t>(pcm[i] | pcm[i + 1] << 8);
        crossings += (previous < 0) != (sample < 0) ? 1 : 0;
        loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
        previous = sample;
    }
    EXPECT_NEAR(crossings, 880, 4);
    EXPECT_NEAR(loudest, 16384, 400);
    const Bytes silent = speechPcm(opposite);
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](unsigned char b) { return b == 0; }));
}

// A file read a block at a time gives the speech-format PCM its whole sound gives, for every
// common format and rate, past other chunks and with a data chunk that declares more than the
// file holds.
TEST(SpeechPcmReader, GivesWhatTheWholeSoundGivesBlockByBlock) {
    const test::WavSpec specs[] = {
        {8000, 8, 1, test::Encoding::pcm},        {16000, 16, 1, test::Encoding::pcm},
        {44100, 24, 2, test::Encoding::pcm},      {48000, 16, 2, test::Encoding::pcm},
        {22050, 32, 1, test::Encoding::floating}, {1000, 16, 1, test::Encoding::pcm},
        {96000, 64, 8, test::Encoding::floating},
    };
    for (const test::WavSpec& spec : specs) {
        SCOPED_TRACE(std::to_string(spec.rate) + " Hz, " + std::to_string(spec.bits) + " bits");
        // Three seconds of a 300 Hz tone (a 1 kHz file holds it as it can), many blocks long.
        std::vector<double> samples;
        for (int i = 0; i < spec.rate * 3; ++i) {
            const double x = 0.5 * std::sin(2 * std::numbers::pi * 300 * i / spec.rate);
            samples.insert(samples.end(), static_cast<std::size_t>(spec.channels), x);
        }
        Bytes file = test::makeWav(spec, samples, {{"INAM", "a title"}});
        const Bytes expected = speechPcm(readWav(file).value());
        for (const bool overstated : {false, true}) {
            if (overstated) {
                for (std::size_t i = 0; i < 4; ++i) {
                    file[file.size() - samples.size() * (spec.bits / 8u) - 4 + i] = 0xFF;
                }
            }
            auto reader = SpeechPcmReader::open(written(file));
            ASSERT_TRUE(reader) << reader.failure().message;
            const Bytes pcm = readWhole(*reader.value());
            EXPECT_EQ(reader.value()->readError(), 0);
            ASSERT_NEAR(static_cast<double>(pcm.size()), static_cast<double>(expected.size()), 4);
            int farthest = 0;
            for (std::size_t i = 0; i + 1 < std::min(pcm.size(), expected.size()); i += 2) {
                const auto got = static_cast<std::int16_t>(pcm[i] | pcm[i + 1] << 8);
                const auto want = static_cast<std::int16_t>(expected[i] | expected[i + 1] << 8);
                farthest = std::max(farthest, std::abs(got - want));
            }
            EXPECT_LE(farthest, 2);
        }
    }
}

}  // namespace
}  // namespace lumoset
