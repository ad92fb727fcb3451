// The text-to-speech window when the disk fills while the speech is saved: a file size limit
// makes the kernel refuse the writes that would grow the speech past it, as a full disk does,
// while the small per-sentence files that playback reads still fit. Sound goes to SDL's dummy
// driver, a device file could not grow past the limit either.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QPlainTextEdit>
#include <QPointer>
#include <QStatusBar>
#include <QTest>
#include <csignal>
#include <filesystem>

#include "app/globals.h"
#include "app/tts/speech_synthesis_window.h"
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

// One second of 16 kHz 16-bit mono that is not silence.
Bytes oneSecond(unsigned char level) {
    return Bytes(32000, level);
}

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

TEST(SpeechWindowOnAFullDisk, TheSpeechIsNotSavedTheEarlierFileStaysAndPlaybackGoesOn) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    test::fakeSpeech::install();
    const test::TempDir run;
    setRunDirectory(run.path());
    ensureFolder(cacheFolder());  // as the start window does
    createGlobals();
    QWidget owner;
    QPointer<SpeechSynthesisWindow> window = new SpeechSynthesisWindow(&owner);
    window->show();
    ASSERT_TRUE(test::waitUntil([&] { return window->greeted(); }));

    // Saved earlier under the same name.
    ensureFolder(audioFolder());
    const fs::path saved = audioFolder() / "音频文件.wav";
    const Bytes earlier = wrapWav(oneSecond(7));
    writeWholeFile(saved, earlier);

    test::fakeSpeech::reset();
    for (const unsigned char level : {11, 22, 33}) {
        test::fakeSpeech::script("QTTSAudioGet", toText(oneSecond(level)), 2);
    }
    window->编辑框1->setPlainText(QStringLiteral("一。二。"));
    bool playingWhenTold = false;
    {
        const FileSizeLimit limit(48 * 1024);  // a sentence fits, the whole speech does not
        QTest::mouseClick(window->超级按钮1, Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] {
            return window->状态条1->currentMessage() == QStringLiteral("音频文件保存失败！");
        }));
        playingWhenTold = speechPlayer->isActive(currentStream.load()) == 1;
        ASSERT_TRUE(test::waitUntil([] { return !synthesisRunBusy(); }, std::chrono::seconds(30)));
    }
    EXPECT_TRUE(playingWhenTold) << "playback went on after the save failed";
    EXPECT_TRUE(window->超级按钮1->isEnabled());
    EXPECT_EQ(readWholeFile(saved), earlier);
    for (const auto& entry : fs::directory_iterator(audioFolder())) {
        EXPECT_EQ(entry.path(), saved) << "nothing partial is left";
    }

    window->close();
    EXPECT_TRUE(finishSpeechSynthesis(10000));
    releaseGlobals();
}

}  // namespace
}  // namespace lumoset
