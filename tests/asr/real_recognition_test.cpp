// Speech to text from end to end over the real speech library and a real Mandarin model: phrases
// spoken by our own synthesis are what the disk driver's microphone hears while the talk button
// is held, and the recognized text lands in the result box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <optional>

#include "app/asr/recognition_job.h"
#include "app/asr/speech_recognition_window.h"
#include "app/globals.h"
#include "app/main_window.h"
#include "platform/pump.h"
#include "platform/run_directory.h"
#include "tests/asr/mandarin.h"
#include "tests/asr/microphone.h"
#include "tests/support/test_support.h"

namespace lumoset::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RealRecognitionTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Playback and capture both go through the disk driver.
        useMicrophone(silence(1));
        createGlobals();
    }
    static void TearDownTestSuite() { releaseGlobals(); }

    void SetUp() override {
        setRunDirectory(run_.path());
        start_.emplace();
        start_->show();
        QTest::mouseClick(start_->按钮2, Qt::LeftButton);
        window_ = start_->findChild<SpeechRecognitionWindow*>();
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override { start_->close(); }

    // Holds the talk button while the microphone plays `sound`, then lets it go.
    void say(const std::string& sound) {
        useMicrophone(sound);
        QTest::mousePress(window_->按钮1, Qt::LeftButton);
        waitPumping(static_cast<int>(sound.size() / 32) + 300);
        QTest::mouseRelease(window_->按钮1, Qt::LeftButton);
    }

    bool resultIs(const QString& text) {
        const bool done = waitUntil([&] { return !recognitionJobBusy(); }, 60s);
        EXPECT_EQ(window_->编辑框1->toPlainText(), text);
        return done && window_->编辑框1->toPlainText() == text;
    }

    TempDir run_;
    TempDir models_;
    std::optional<MainWindow> start_;  // made once the run directory is this test's
    SpeechRecognitionWindow* window_ = nullptr;
};

TEST_F(RealRecognitionTest, SpokenMandarinPhrasesAreRecognizedIntoTheResultBox) {
    if (const std::string why = missingMandarinModel(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_TRUE(useMandarinModels(models_.path(),
                                  {"今天 的 天气 很 好", "欢迎 使用 语音 识别", "打开 文件"}))
        << "the Mandarin model is missing at " << LUMOSET_MANDARIN_MODEL;
    say(silence(0.5) + speakMandarin("今天的天气很好") + silence(0.5));
    ASSERT_TRUE(resultIs(QStringLiteral("今天的天气很好")));

    // Kept: the next phrase runs on from the first.
    QTest::mouseClick(window_->选择框1, Qt::LeftButton, {}, QPoint(8, 12));
    ASSERT_FALSE(window_->选择框1->isChecked());
    say(silence(0.5) + speakMandarin("欢迎使用语音识别") + silence(0.5));
    ASSERT_TRUE(resultIs(QStringLiteral("今天的天气很好欢迎使用语音识别")));
    saveScreenshot(*window_, "speech_recognition_window");
}

TEST_F(RealRecognitionTest, WithoutAMandarinModelTheResultBoxShowsTheErrorText) {
    ::setenv("LUMOSET_SPEECH_MODELS", models_.path().c_str(), 1);
    say(silence(0.5) + speakMandarin("打开文件") + silence(0.5));
    EXPECT_TRUE(resultIs(QStringLiteral("音频上传失败, 错误参数是: 10110")));
}

}  // namespace
}  // namespace lumoset::test
