// The text-to-speech window over the real speech and audio libraries, the sound going to a file
// of SDL's disk driver: a Chinese text spoken, cached, saved and heard, and the start window
// closed in the middle of a run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <map>

#include "app/globals.h"
#include "app/main_window.h"
#include "app/tts/speech_synthesis_window.h"
#include "platform/companion_library.h"
#include "platform/files.h"
#include "platform/run_directory.h"
#include "tests/support/program_settings.h"
#include "tests/support/test_support.h"
#include "tts/synthesis_run.h"

namespace lumoset::test {
namespace {

namespace fs = std::filesystem;

fs::path deviceFile() {
    return fs::path(std::getenv("TMPDIR")) / "device.raw";
}

// Frames of the device output, from `from` on, louder than a whisper.
std::size_t loudFrames(std::size_t from) {
    const std::string bytes = readFile(deviceFile());
    std::size_t loud = 0;
    for (std::size_t at = from * 4; at + 4 <= bytes.size(); at += 4) {
        std::int16_t left;
        std::memcpy(&left, bytes.data() + at, 2);
        loud += std::abs(left) > 300 ? 1 : 0;
    }
    return loud;
}

// None before the device first opens and makes the file.
std::size_t deviceFrames() {
    std::error_code error;
    const std::uintmax_t bytes = fs::file_size(deviceFile(), error);
    return error ? 0 : static_cast<std::size_t>(bytes / 4);
}

// Waits for the run to end, keeping every numbered sentence file (1 to `count`) it wrote while
// playing, before playback removes them.
bool waitForRunKeeping(std::map<int, Bytes>& cached, int count) {
    return waitUntil(
        [&] {
            for (int k = 1; k <= count; ++k) {
                const Bytes file = readWholeFile(downloadFolder() / std::to_string(k));
                if (!file.empty()) {
                    cached[k] = file;
                }
            }
            return !synthesisRunBusy();
        },
        std::chrono::seconds(60));
}

class RealSpeechTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", deviceFile().c_str(), 1);
        // The device starts the file afresh when the first window that plays opens it: a file
        // an earlier run left would count as frames played before it.
        fs::remove(deviceFile());
        createGlobals();
    }
    static void TearDownTestSuite() { releaseGlobals(); }
    void SetUp() override { setRunDirectory(run_.path()); }

    SpeechSynthesisWindow* openedWindow() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<SpeechSynthesisWindow*>(widget);
                window != nullptr && window->isVisible()) {
                return window;
            }
        }
        return nullptr;
    }

    TempDir run_;
};

TEST_F(RealSpeechTest, AChineseTextIsSpokenSentenceBySentenceAndSavedWhole) {
    MainWindow start;
    start.show();
    const std::size_t beforeGreeting = deviceFrames();
    QTest::mouseClick(start.按钮1, Qt::LeftButton);
    SpeechSynthesisWindow* window = openedWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->greeted(); }, std::chrono::seconds(30)));
    EXPECT_GT(loudFrames(beforeGreeting), 44100u / 2) << "the greeting reached the device";

    window->编辑框1->clear();
    typeText(
        window->编辑框1,
        QStringLiteral("今天天气很好，阳光照在湖面上。我们下午去公园散步。晚上回家一起做饭。"));
    saveScreenshot(*window, "speech_synthesis_window");
    const std::size_t beforeRun = deviceFrames();
    QTest::mouseClick(window->超级按钮1, Qt::LeftButton);
    std::map<int, Bytes> cached;
    ASSERT_TRUE(waitForRunKeeping(cached, 5));

    ASSERT_EQ(cached.size(), 4u) << "three sentences and the final 。";
    Bytes spoken;
    for (const auto& [k, file] : cached) {
        ASSERT_GE(file.size(), 44u);
        spoken.insert(spoken.end(), file.begin() + 44, file.end());
    }
    const Bytes saved = readWholeFile(audioFolder() / u8"音频文件.wav");
    ASSERT_GE(saved.size(), 44u);
    EXPECT_EQ(Bytes(saved.begin() + 44, saved.end()), spoken);
    const double seconds = static_cast<double>(spoken.size()) / 32000.0;
    EXPECT_GT(seconds, 1.5);
    // Most of the speech is loud enough to hear; all of it went to the device.
    EXPECT_GT(static_cast<double>(loudFrames(beforeRun)), seconds * 44100 * 0.4);
    EXPECT_FALSE(fs::exists(downloadFolder()));
    // The engine stands at the status bar's right, and the status line says what it always did.
    EXPECT_EQ(window->标签_引擎->text(), QStringLiteral("eSpeak NG · cmn-latn-pinyin+f2"));
    EXPECT_EQ(window->状态条1->currentMessage(), QStringLiteral("已经全部缓存到本地了"));
    window->close();
    start.close();
    EXPECT_TRUE(start.workersFinished());
}

TEST_F(RealSpeechTest, ClosingTheStartWindowDuringARunEndsItWithoutAHalfSavedFile) {
    MainWindow start;
    start.show();
    QTest::mouseClick(start.按钮1, Qt::LeftButton);
    SpeechSynthesisWindow* window = openedWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->greeted(); }, std::chrono::seconds(30)));
    QString text;
    for (int i = 0; i < 2000; ++i) {
        text += QStringLiteral("这是第%1句话，它会被朗读出来。").arg(i + 1);
    }
    window->编辑框1->setPlainText(text);
    QTest::mouseClick(window->按钮1, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return fs::exists(downloadFolder() / "1"); }));
    window->close();
    ASSERT_TRUE(start.isVisible());
    ASSERT_TRUE(synthesisRunBusy()) << "the run must still be going when the program ends";
    start.close();
    EXPECT_TRUE(start.workersFinished());
    EXPECT_FALSE(synthesisRunBusy());
    EXPECT_FALSE(fs::exists(cacheFolder()));
    // The run ended early: nothing of it stands in the audio folder, not even a temporary file.
    std::error_code error;
    for (fs::directory_iterator it(audioFolder(), error), end; !error && it != end; ++it) {
        ADD_FAILURE() << "left in the audio folder: " << it->path();
    }
}

TEST_F(RealSpeechTest, AVoiceModelOfEachKindSpeaksTheSentencesAndTheirWholeIsSaved) {
    // The test voices answer each token with 0.1 s of a 440 Hz tone; Matcha hears a blank beside
    // each character as well.
    const char* runtime = std::getenv("LUMOSET_SPEECH_RUNTIME");
    if (runtime == nullptr || !fs::exists(fs::path(runtime) / "libsherpa-onnx-c-api.so")) {
        GTEST_SKIP() << "the sherpa-onnx runtime is not in this build: scripts/setup fetches it "
                        "from the npm registry, which it could not reach";
    }
    MainWindow start;
    start.show();
    QTest::mouseClick(start.按钮1, Qt::LeftButton);
    SpeechSynthesisWindow* window = openedWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->greeted(); }, std::chrono::seconds(30)));
    const struct {
        const char* models;
        int perCharacter;  // samples at 16 kHz
        QString engine;
    } cases[] = {{"tts", 1600, QStringLiteral("VITS · tone")},
                 {"matcha", 3200, QStringLiteral("Matcha · tone")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.models);
        test::useSpeechModels(fs::path(std::getenv("LUMOSET_NEURAL_TEST_MODELS")) / c.models);
        // The window logged in as it opened: settings changed since reach the library at the
        // next login.
        synthesisEngine->login(speechApplicationId);
        window->编辑框1->clear();
        typeText(window->编辑框1, QStringLiteral("你好。今天天气很好。"));
        QTest::mouseClick(window->超级按钮1, Qt::LeftButton);
        std::map<int, Bytes> cached;
        ASSERT_TRUE(waitForRunKeeping(cached, 4));
        test::useSpeechModels({});
        ASSERT_GE(cached.size(), 2u);
        // Each sentence is as long as its characters: four more in the second.
        const double extra =
            static_cast<double>(cached[2].size()) - static_cast<double>(cached[1].size());
        EXPECT_NEAR(extra / 2, 4 * c.perCharacter, 16);
        const Bytes saved = readWholeFile(audioFolder() / u8"音频文件.wav");
        ASSERT_GE(saved.size(), 44u);
        std::uint32_t rate = 0;
        std::memcpy(&rate, saved.data() + 24, 4);
        EXPECT_EQ(rate, 16000u);
        int crossings = 0;
        std::size_t samples = 0;
        for (std::size_t at = 46; at + 2 <= saved.size(); at += 2, ++samples) {
            std::int16_t before;
            std::int16_t now;
            std::memcpy(&before, saved.data() + at - 2, 2);
            std::memcpy(&now, saved.data() + at, 2);
            crossings += (before < 0) != (now < 0) ? 1 : 0;
        }
        EXPECT_NEAR(crossings / 2.0 / (static_cast<double>(samples) / 16000), 440, 10);
        EXPECT_EQ(window->标签_引擎->text(), c.engine);
        saveScreenshot(*window, std::string("speech_synthesis_window_") + c.models);
    }
    window->close();
    start.close();
    EXPECT_TRUE(start.workersFinished());
}

}  // namespace
}  // namespace lumoset::test
