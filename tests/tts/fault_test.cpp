// The text-to-speech window when the system fails under it: the disk fills while the speech is
// saved, or the sound device goes away while it plays. Both are made real with a file size
// limit: the kernel refuses the writes that would grow a file past it, as a full disk does, and
// SDL's disk driver gives its device up for lost when a write to its file fails.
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
#include "app/widgets/qt_text.h"
#include "audio/audio_player.h"
#include "platform/files.h"
#include "platform/run_directory.h"
#include "speech/wav_header.h"
#include "tests/fakes/speech_library/fake_speech_library.h"
#include "tests/support/test_support.h"
#include "tts/synthesis_run.h"

namespace lumoset {
namespace {

namespace fs = std::filesystem;

// While it lives, no file of this process may grow past `bytes`.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
        const rlimit limit{bytes, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
};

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

// The window on the recording speech library, its sound on SDL's `driver` (the disk driver
// writes to device()); each test opens the sound device afresh and closes it again.
class SpeechWindowFaultTest : public ::testing::Test {
  protected:
    void openWindow(const char* driver) {
        ::setenv("SDL_AUDIODRIVER", driver, 1);
        ::setenv("SDL_DISKAUDIOFILE", device().c_str(), 1);
        test::fakeSpeech::install();
        setRunDirectory(run_.path());
        ensureFolder(cacheFolder());  // as the start window does
        createGlobals();
        window_ = new SpeechSynthesisWindow(&owner_);
        window_->show();
        ASSERT_TRUE(test::waitUntil([&] { return window_->greeted(); }));
        test::fakeSpeech::reset();
    }

    void TearDown() override {
        if (window_) {
            window_->close();
        }
        EXPECT_TRUE(finishSpeechSynthesis(10000));
        speechPlayer->release();
        releaseGlobals();
    }

    static fs::path device() { return fs::path(std::getenv("TMPDIR")) / "device.raw"; }

    static void script(const std::vector<Bytes>& audios) {
        for (const Bytes& audio : audios) {
            test::fakeSpeech::script("QTTSAudioGet", toText(audio), 2);
        }
    }

    static bool waitForRunEnd() {
        return test::waitUntil([] { return !synthesisRunBusy(); }, std::chrono::seconds(30));
    }

    test::TempDir run_;
    QWidget owner_;
    QPointer<SpeechSynthesisWindow> window_;
};

TEST_F(SpeechWindowFaultTest, OnAFullDiskTheSpeechIsNotSavedTheEarlierFileStaysAndPlaybackGoesOn) {
    openWindow("dummy");  // a device file could not grow past the limit either
    ensureFolder(audioFolder());
    const fs::path saved = audioFolder() / "音频文件.wav";
    const Bytes earlier = wrapWav(level(7, 1));  // saved before under the same name
    writeWholeFile(saved, earlier);
    script({level(11, 1), level(22, 1), level(33, 1)});
    window_->编辑框1->setPlainText(QStringLiteral("一。二。"));
    bool playingWhenTold = false;
    {
        const FileSizeLimit limit(48 * 1024);  // a sentence fits, the whole speech does not
        QTest::mouseClick(window_->超级按钮1, Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] {
            return window_->状态条1->currentMessage() ==
                   QStringLiteral("音频文件保存失败！保存文件夹：") +
                       qStringFromPath(audioFolder());
        }));
        playingWhenTold = speechPlayer->isActive(currentStream.load()) == 1;
        ASSERT_TRUE(waitForRunEnd());
    }
    EXPECT_TRUE(playingWhenTold) << "playback went on after the save failed";
    EXPECT_TRUE(window_->超级按钮1->isEnabled());
    EXPECT_EQ(readWholeFile(saved), earlier);
    for (const auto& entry : fs::directory_iterator(audioFolder())) {
        EXPECT_EQ(entry.path(), saved) << "nothing partial is left";
    }
}

TEST_F(SpeechWindowFaultTest, ADeviceThatGoesAwayEndsPlaybackAndTheNextRunOpensItAgain) {
    openWindow("disk");
    const std::vector<Bytes> audios{level(4000, 1.5), level(4000, 1.5), level(4000, 0.5)};
    script(audios);
    window_->编辑框1->setPlainText(QStringLiteral("一。二。"));
    QTest::mouseClick(window_->超级按钮1, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return heard(device(), 4000); }));
    {
        // The device's next write fails: SDL gives the device up.
        const FileSizeLimit limit(static_cast<rlim_t>(fs::file_size(device())));
        ASSERT_TRUE(waitForRunEnd()) << "playback ended";
    }
    EXPECT_TRUE(window_->超级按钮1->isEnabled());
    Bytes all;
    for (const Bytes& audio : audios) {
        all.insert(all.end(), audio.begin(), audio.end());
    }
    EXPECT_EQ(readWholeFile(audioFolder() / "音频文件.wav"), wrapWav(all));

    // The next "播放/保存" opens the device again and is heard.
    script({level(9000, 0.5)});
    window_->编辑框1->setPlainText(QStringLiteral("三"));
    QTest::mouseClick(window_->超级按钮1, Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return heard(device(), 9000); }));
    EXPECT_TRUE(waitForRunEnd());
}

}  // namespace
}  // namespace lumoset
