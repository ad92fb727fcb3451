// The text-to-speech window over the recording speech library and the real audio library,
// whose sound goes to a file of SDL's disk driver. The speech library's "audio" for sentence k
// is a slow rising ramp in a band of its own, so the device output tells which sentence played,
// in what order, and whether any part of it came twice.
#pragma once

#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tts/speech_synthesis_window.h"
#include "tests/fakes/speech_library/fake_speech_library.h"
#include "tests/support/test_support.h"
#include "text/types.h"

namespace lumoset::test {

// 16 kHz 16-bit mono: `seconds` of a ramp rising through band `k` (k × 4000 to k × 4000 + 3000).
Bytes rampAudio(int k, double seconds);

// The band of a device sample, 0 for silence.
int bandOf(std::int16_t sample);

class SynthesisWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Opens the window as the start window's button does, and waits for its greeting to end.
    SpeechSynthesisWindow* openWindow(bool waitForGreeting = true);
    // Queues the audio the speech library gives for the next sentences, one chunk each.
    static void scriptSentences(const std::vector<Bytes>& audios);
    // Waits until both workers of the run have ended.
    static bool waitForRunEnd();

    // The left channel of what reached the device since this test began.
    std::vector<std::int16_t> deviceOutput() const;
    // The bands heard since this test began, one entry per change.
    std::vector<int> bandsHeard() const;
    // How many frames of `band` were heard since this test began.
    std::size_t framesHeard(int band) const;
    // Whether every band's ramp rose without ever going back (no part played twice).
    bool rampsOnlyRise() const;

    struct Stretch {
        int band;
        std::size_t start;
        std::size_t end;
    };
    std::vector<Stretch> stretches() const;

    std::filesystem::path savedFile(const std::string& name = "音频文件") const;

    TempDir run_;
    QWidget* owner_ = nullptr;
    QPointer<SpeechSynthesisWindow> window_;
    std::uintmax_t outputStart_ = 0;
};

// The parameter string the window sends for these settings.
std::string parameterString(const std::string& voice, int speed, int volume, int pitch,
                            const std::string& encoding);

}  // namespace lumoset::test
