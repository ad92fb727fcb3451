// The text-to-speech window when the sound device goes away during playback. SDL's disk driver
// gives its device up for lost when a write to its file fails; a file size limit makes the
// kernel refuse that write.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QPointer>
#include <QStatusBar>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/globals.h"
#include "app/tts/speech_synthesis_window.h"
#include "platform/files.h"
#include "platform/run_directory.h"
#include "speech/wav_header.h"
#include "tests/fakes/speech_library/fake_speech_library.h"
#include "tests/support/test_support.h"
#include "tts/synthesis_run.h"

namespace lumoset {
namespace {

namespace fs = std::filesystem;

// `seconds` of 16 kHz 16-bit mono holding `sample` throughout.
Bytes level(std::int16_t sample, double seconds) {
    Bytes audio(static_cast<std::size_t>(seconds * 16000) * 2);
    for (std::size_t i = 0; i < audio.size(); i += 2) {
        std::memcpy(&audio[i], &sample, 2);
    }
    return audio;
}

// Whether the device file holds a tenth of a second of about `sample` on its left channel.
bool heard(const fs::path& device, std::int16_t sample) {
    const std::string bytes = test::readFile(device);
    std::size_t run = 0;
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        std::int16_t left = 0;
        std::memcpy(&left, bytes.data() + at, 2);
        run = std::abs(left - sample) * 100 <= sample ? run + 1 : 0;  // the resampler's seams
        if (run >= 4410) {
            return true;
        }
    }
    return false;
}

TEST(SpeechWindowWhenTheDeviceGoesAway, PlaybackEndsTheSpeechIsSavedAndTheNextRunPlaysAgain) {
    const fs::path device = fs::path(std::getenv("TMPDIR")) / "device.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", device.c_str(), 1);
    test::fakeSpeech::install();
    const test::TempDir run;
    setRunDirectory(run.path());
    ensureFolder(cacheFolder());  // as the start window does
    createGlobals();
    QWidget owner;
    QPointer<SpeechSynthesisWindow> window = new SpeechSynthesisWindow(&owner);
    window->show();
    ASSERT_TRUE(test::waitUntil([&] { return window->greeted(); }));

    test::fakeSpeech::reset();
    const std::vector<Bytes> audios{level(4000, 1.5), level(4000, 1.5), level(4000, 0.5)};
    for (const Bytes& audio : audios) {
        test::fakeSpeech::script("QTTSAudioGet", toText(audio), 2);
    }
    window->编辑框1->setPlainText(QStringLiteral("一。二。"));
    QTest::mouseClick(window->超级按钮1, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return heard(device, 4000); }));
    {
        // The device's next write fails: SDL gives the device up.
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit full{static_cast<rlim_t>(fs::file_size(device)), saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &full);
        const bool ended =
            test::waitUntil([] { return !synthesisRunBusy(); }, std::chrono::seconds(30));
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ASSERT_TRUE(ended) << "playback ended";
    }
    EXPECT_TRUE(window->超级按钮1->isEnabled());
    Bytes all;
    for (const Bytes& audio : audios) {
        all.insert(all.end(), audio.begin(), audio.end());
    }
    EXPECT_EQ(readWholeFile(audioFolder() / "音频文件.wav"), wrapWav(all));

    // The next "播放/保存" opens the device again and is heard.
    test::fakeSpeech::script("QTTSAudioGet", toText(level(9000, 0.5)), 2);
    window->编辑框1->setPlainText(QStringLiteral("三"));
    QTest::mouseClick(window->超级按钮1, Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return heard(device, 9000); }));
    EXPECT_TRUE(test::waitUntil([] { return !synthesisRunBusy(); }, std::chrono::seconds(30)));

    window->close();
    EXPECT_TRUE(finishSpeechSynthesis(10000));
    releaseGlobals();
}

}  // namespace
}  // namespace lumoset
