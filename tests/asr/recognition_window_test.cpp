// The speech-to-text window driven as a person uses it, over the recording speech library: the
// talk button held and released, the figures shown, what the job sends, and where its text goes.
#include "app/asr/speech_recognition_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSettings>
#include <QTest>
#include <cstring>

#include "app/asr/recognition_job.h"
#include "app/globals.h"
#include "app/main_window.h"
#include "app/widgets/qt_text.h"
#include "platform/files.h"
#include "platform/pump.h"
#include "platform/run_directory.h"
#include "tests/asr/microphone.h"
#include "tests/fakes/fake_libraries.h"
#include "tests/fakes/speech_library/fake_speech_library.h"
#include "tests/support/program_settings.h"
#include "tests/support/test_support.h"
#include "tests/support/when_shown.h"
#include "text/convert.h"
#include "text/url_md5.h"

namespace lumoset::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const jobParameters =
    ",ptt=0,sub=iat,aue=speex-wb;7,result_type=plain,result_encoding=gb2312,language=zh_cn,"
    "accent=mandarin,sample_rate=16000,domain=iat,vad_bos=10000,vad_eos=2000";

fs::path recordingFile() {
    return uploadFolder() / "1";
}

// The recognizer's answer to the next job.
void scriptResult(const char* text) {
    fakeSpeech::script("QISRGetResult", toGbk(text), 5);
}

// Keeps the next job busy for about `polls` × 200 ms before its answer comes.
void scriptSlowResult(int polls, const char* text) {
    for (int i = 0; i < polls; ++i) {
        fakeSpeech::script("QISRGetResult", std::nullopt, 0);
    }
    scriptResult(text);
}

class RecognitionWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        installFakeLibrariesOnce();
        createGlobals();
    }
    static void TearDownTestSuite() { releaseGlobals(); }

    void SetUp() override {
        setRunDirectory(run_.path());
        ensureFolder(cacheFolder());
        QSettings(QStringLiteral("lumoset"), QStringLiteral("lumoset")).clear();
        test::useSpeechModels({});
        fakeSpeech::reset();
        useNoAudioSystem();
        owner_ = new QWidget;
        window_ = new SpeechRecognitionWindow(owner_);
        window_->show();
        // The recognizer the window loads ahead is loaded before each test looks at the calls.
        waitForLoading();
        fakeSpeech::reset();
    }

    void TearDown() override {
        if (window_) {
            window_->close();
        }
        EXPECT_TRUE(finishSpeechRecognition(10000));
        delete owner_;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Holds the talk button down for `hold`, then lets it go.
    void talk(std::chrono::milliseconds hold = 50ms) {
        QTest::mousePress(window_->按钮1, Qt::LeftButton);
        waitPumping(static_cast<int>(hold.count()));
        QTest::mouseRelease(window_->按钮1, Qt::LeftButton);
    }

    // Without an input device the press records nothing and the release sends the recording
    // already in place: a file of `bytes` here.
    void talkWithRecordingOf(std::size_t bytes) {
        ensureFolder(uploadFolder());
        writeFile(recordingFile(), noiseSound(bytes));
        talk();
    }

    static bool waitForJob() {
        return waitUntil([] { return !recognitionJobBusy(); }, 30s);
    }

    QString result() const { return window_->编辑框1->toPlainText(); }

    // Steps the upload size to `kb` with its arrow keys, ten at a time while it is far.
    void setUploadKb(int kb) {
        for (int now = window_->uploadKb(); now != kb; now = window_->uploadKb()) {
            const bool far = std::abs(kb - now) >= 10;
            QTest::keyClick(window_->编辑框2, kb > now ? (far ? Qt::Key_PageUp : Qt::Key_Up)
                                                       : (far ? Qt::Key_PageDown : Qt::Key_Down));
        }
    }

    // Opens a new window in place of the one open now, as closing and opening it again does.
    void reopenWindow() {
        window_->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window_ = new SpeechRecognitionWindow(owner_);
        window_->show();
        waitForLoading();
    }

    // Waits for the recognizer the window loads ahead, so that its calls come before the job's.
    static void waitForLoading() { EXPECT_TRUE(finishRecognitionPreparation(10000)); }

    // The parameters the last job opened its session with.
    static std::string lastSessionParameters() {
        const auto begins = fakeSpeech::callsOf("QISRSessionBegin");
        return begins.empty() ? std::string() : begins.back()[1];
    }

    // Clicks a check box on its square, where a person aims.
    static void clickCheckBox(QCheckBox* box) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }

    TempDir run_;
    QWidget* owner_ = nullptr;
    QPointer<SpeechRecognitionWindow> window_;
};

TEST_F(RecognitionWindowTest, FormHasItsCaptionPlaceAndControls) {
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("语音转文字"));
    EXPECT_TRUE(waitUntil([&] { return window_->frameGeometry() == QRect(50, 50, 388, 230); }))
        << window_->frameGeometry().width() << "x" << window_->frameGeometry().height();
    const struct {
        QWidget* control;
        const char* name;
        QRect geometry;
    } controls[] = {
        {window_->编辑框1, "编辑框1", {8, 8, 200, 192}},
        {window_->按钮1, "按钮1", {216, 16, 160, 48}},
        {window_->组合框1, "组合框1", {216, 68, 76, 24}},
        {window_->按钮2, "按钮2", {296, 68, 80, 24}},
        {window_->选择框1, "选择框1", {216, 101, 144, 24}},
        {window_->选择框2, "选择框2", {288, 101, 96, 24}},
        {window_->标签1, "标签1", {216, 156, 144, 16}},
        {window_->标签2, "标签2", {216, 176, 144, 16}},
    };
    for (const auto& c : controls) {
        EXPECT_EQ(window_->findChild<QWidget*>(QString::fromUtf8(c.name)), c.control) << c.name;
        EXPECT_EQ(c.control->geometry(), c.geometry) << c.name;
    }
    EXPECT_TRUE(result().isEmpty());
    EXPECT_EQ(window_->编辑框1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(window_->按钮1->text(), QStringLiteral("按住说话/放开识别"));
    EXPECT_EQ(window_->选择框1->text(), QStringLiteral("每次清空"));
    EXPECT_TRUE(window_->选择框1->isChecked());
    EXPECT_EQ(window_->选择框2->text(), QStringLiteral("是否复制文本"));
    EXPECT_FALSE(window_->选择框2->isChecked());
    EXPECT_EQ(window_->标签3->text(), QStringLiteral("设置上传流量：          KB"));
    EXPECT_EQ(window_->按钮2->text(), QStringLiteral("模型文件夹…"));
    ASSERT_EQ(window_->组合框1->count(), 3);
    EXPECT_EQ(window_->组合框1->itemText(0), QStringLiteral("普通话"));
    EXPECT_EQ(window_->组合框1->itemText(1), QStringLiteral("粤语"));
    EXPECT_EQ(window_->组合框1->itemText(2), QStringLiteral("English"));
    EXPECT_EQ(window_->组合框1->currentIndex(), 0);

    // The upload size box stands in its caption's gap, between "设置上传流量：" and "KB".
    const QLabel* caption = window_->标签3;
    const QFontMetrics metrics(caption->font());
    const QRect box = window_->编辑框2->geometry();
    EXPECT_EQ(caption->pos(), QPoint(216, 133));
    EXPECT_EQ(box.y(), 129);
    EXPECT_GE(box.left(),
              caption->x() + metrics.horizontalAdvance(QStringLiteral("设置上传流量：")));
    EXPECT_LT(box.right(),
              caption->geometry().right() - metrics.horizontalAdvance(QStringLiteral("KB")));
    EXPECT_LE(caption->geometry().right(), window_->width());
    EXPECT_EQ(window_->标签1->text(), QStringLiteral("本次音频："));
    EXPECT_EQ(window_->标签2->text(), QStringLiteral("预计用时："));

    // The upload size: only its arrows change it, within 1 to 1000.
    EXPECT_EQ(window_->编辑框2->text(), QStringLiteral("150"));
    EXPECT_EQ(window_->编辑框2->alignment(), Qt::AlignCenter);
    QTest::keyClicks(window_->编辑框2, "9");
    EXPECT_EQ(window_->编辑框2->text(), QStringLiteral("150")) << "typing changes nothing";
    QTest::keyClick(window_->编辑框2, Qt::Key_Up);
    EXPECT_EQ(window_->uploadKb(), 151);
    for (int i = 0; i < 100; ++i) {
        QTest::keyClick(window_->编辑框2, Qt::Key_PageUp);
    }
    EXPECT_EQ(window_->编辑框2->text(), QStringLiteral("1000"));
    for (int i = 0; i < 100; ++i) {
        QTest::keyClick(window_->编辑框2, Qt::Key_PageDown);
    }
    EXPECT_EQ(window_->编辑框2->text(), QStringLiteral("1"));
}

TEST_F(RecognitionWindowTest, TheChosenLanguageIsAskedForAndKeptUntilTheProgramEnds) {
    const struct {
        int entry;
        const char* asked;
    } cases[] = {
        {2, "language=en_us,accent=mandarin"},
        {1, "language=zh_cn,accent=cantonese"},
        {0, "language=zh_cn,accent=mandarin"},
    };
    for (const auto& c : cases) {
        window_->组合框1->setCurrentIndex(c.entry);
        reopenWindow();
        EXPECT_EQ(window_->组合框1->currentIndex(), c.entry) << "kept from the last opening";
        scriptResult("好");
        talkWithRecordingOf(3200);
        ASSERT_TRUE(waitForJob());
        std::string expected = jobParameters;
        expected.replace(expected.find("language=zh_cn,accent=mandarin"),
                         std::strlen("language=zh_cn,accent=mandarin"), c.asked);
        EXPECT_EQ(lastSessionParameters(), expected)
            << window_->组合框1->currentText().toStdString();
    }
}

TEST_F(RecognitionWindowTest, TheChosenModelFolderIsKeptInTheSettingsAndSentWithEveryJob) {
    // A comma would end a parameter: the folder travels percent-encoded.
    const fs::path folder = run_.path() / u8"我的模型,2";
    fs::create_directories(folder);
    chooseInFileDialog(window_->按钮2, QString::fromStdString(folder.string()));
    waitForLoading();
    const std::string sent = ",model_folder=" + urlEncode(folder.string(), true);
    for (int opening = 0; opening < 2; ++opening) {
        scriptResult("好");
        talkWithRecordingOf(3200);
        ASSERT_TRUE(waitForJob());
        EXPECT_EQ(lastSessionParameters(), jobParameters + sent) << "opening " << opening;
        reopenWindow();
    }

    // Cancelling the dialog keeps the folder.
    {
        const WhenShown<QFileDialog> cancel([](QFileDialog* dialog) { dialog->reject(); });
        QTest::mouseClick(window_->按钮2, Qt::LeftButton);
    }
    talkWithRecordingOf(3200);
    ASSERT_TRUE(waitForJob());
    EXPECT_EQ(lastSessionParameters(), jobParameters + sent);
}

// The model is loaded while the person finds the button: on opening, and again for another
// language. A session with the job's parameters gets one write without audio, then ends.
TEST_F(RecognitionWindowTest, TheRecognizerIsLoadedAheadForTheChosenLanguage) {
    reopenWindow();
    window_->组合框1->setCurrentIndex(2);
    waitForLoading();
    const auto begins = fakeSpeech::callsOf("QISRSessionBegin");
    ASSERT_EQ(begins.size(), 2U);
    EXPECT_EQ(begins[0][1], jobParameters);
    EXPECT_NE(begins[1][1].find("language=en_us"), std::string::npos) << begins[1][1];
    const auto writes = fakeSpeech::callsOf("QISRAudioWrite");
    ASSERT_EQ(writes.size(), 2U);
    for (const auto& write : writes) {
        EXPECT_EQ(write[2], "0") << "no audio";
        EXPECT_EQ(write[3], "1") << "the first write's status";
    }
    EXPECT_EQ(fakeSpeech::callsOf("QISRSessionEnd").size(), 2U);
    EXPECT_TRUE(fakeSpeech::callsOf("MSPLogout").empty()) << "a job may be logged in beside it";
    window_->组合框1->setCurrentIndex(0);  // the choice outlives the window
    waitForLoading();
}

// Held with the Space key as with the mouse: the keyboard's repeats while it is held start
// nothing new, and the release sends the recording.
TEST_F(RecognitionWindowTest, TheSpaceKeyHeldOnTheButtonTalksAsTheMouseDoes) {
    const std::string sound = noiseSound(320000);
    useMicrophone(sound);
    scriptResult("空格键也能说话");
    window_->按钮1->setFocus();
    QTest::keyPress(window_->按钮1, Qt::Key_Space);
    waitPumping(300);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(window_->按钮1, &repeat);
    waitPumping(300);
    QTest::keyRelease(window_->按钮1, Qt::Key_Space);
    ASSERT_TRUE(waitForJob());
    EXPECT_EQ(result(), QStringLiteral("空格键也能说话"));
    EXPECT_EQ(fakeSpeech::callsOf("QISRSessionBegin").size(), 1u);
    const std::string recorded = readFile(recordingFile());
    EXPECT_GT(recorded.size(), 16000u);
}

TEST_F(RecognitionWindowTest, PressAndReleaseRecordAndSendTheRecordingToTheRecognizer) {
    const std::string sound = noiseSound(320000);
    useMicrophone(sound);
    scriptResult("今天的天气很好");
    fakeSpeech::script("QISRGetParam", "SenseVoice · /models/zh_cn");
    talk(700ms);
    ASSERT_TRUE(waitForJob());
    EXPECT_EQ(result(), QStringLiteral("今天的天气很好"));
    EXPECT_EQ(window_->标签_引擎->text(), QStringLiteral("识别引擎：SenseVoice · /models/zh_cn"));

    const std::string recorded = readFile(recordingFile());
    ASSERT_GT(recorded.size(), 16000u);
    EXPECT_EQ(recorded, sound.substr(0, recorded.size()));
    EXPECT_EQ(window_->标签1->text(), QStringLiteral("本次音频：%1KB").arg(recorded.size() / 1024));
    EXPECT_EQ(window_->标签2->text(), QStringLiteral("预计用时：1秒"));

    EXPECT_EQ(
        fakeSpeech::callNames(),
        (std::vector<std::string>{"MSPLogin", "QISRSessionBegin", "QISRAudioWrite", "QISRGetResult",
                                  "QISRGetParam", "QISRSessionEnd", "MSPLogout"}));
    const auto login = fakeSpeech::callsOf("MSPLogin").at(0);
    EXPECT_EQ(login[0], "");
    EXPECT_EQ(login[1], "");
    EXPECT_EQ(login[2], "appid=9e3d2b70");
    const auto begin = fakeSpeech::callsOf("QISRSessionBegin").at(0);
    EXPECT_EQ(begin[0], "");
    EXPECT_EQ(begin[1], jobParameters);
    // Shorter than one chunk of 150 KB: the whole recording goes out as the last chunk.
    const auto write = fakeSpeech::callsOf("QISRAudioWrite").at(0);
    EXPECT_EQ(write[0], "fake-isr");
    EXPECT_TRUE(write[1] == recorded) << "the recording went out unchanged";
    EXPECT_EQ(write[3], "4");
    // The engine is asked of the session before it ends.
    const auto query = fakeSpeech::callsOf("QISRGetParam").at(0);
    EXPECT_EQ(query[0], "fake-isr");
    EXPECT_EQ(query[1], "engine");
    EXPECT_EQ(fakeSpeech::callsOf("QISRSessionEnd").at(0)[1], "normal end");
}

// A cache folder that can't be made (a file holds its name): the press says which folder, and
// nothing is recorded or sent.
TEST_F(RecognitionWindowTest, AFolderThatCantBeMadeIsNamedAndNothingIsSent) {
    fs::remove_all(cacheFolder());
    writeFile(cacheFolder(), "not a folder");
    QString message;
    const WhenShown<QMessageBox> read([&message](QMessageBox* box) {
        message = box->text();
        box->accept();
    });
    talk();
    ASSERT_TRUE(waitUntil([&] { return !message.isEmpty(); }));
    EXPECT_EQ(message, QStringLiteral("无法创建录音文件夹：") + qStringFromPath(uploadFolder()));
    EXPECT_FALSE(recognitionJobBusy());
    EXPECT_TRUE(fakeSpeech::callsOf("QISRSessionBegin").empty());
    fs::remove(cacheFolder());
}

TEST_F(RecognitionWindowTest, LabelsShowTheSizeAndTheEstimate) {
    const struct {
        std::size_t bytes;
        int kb;
        const char* size;
        const char* estimate;
    } cases[] = {
        {1023, 150, "本次音频：0KB", "预计用时：1秒"},
        {1024, 150, "本次音频：1KB", "预计用时：1秒"},
        {160000, 150, "本次音频：156KB", "预计用时：1秒"},
        {1920000, 150, "本次音频：1875KB", "预计用时：3秒"},
        {1023, 1000, "本次音频：0KB", "预计用时：1秒"},
        {1024, 1000, "本次音频：1KB", "预计用时：1秒"},
        {160000, 1000, "本次音频：156KB", "预计用时：1秒"},
        {1920000, 1000, "本次音频：1875KB", "预计用时：1秒"},
    };
    for (const auto& c : cases) {
        setUploadKb(c.kb);
        talkWithRecordingOf(c.bytes);
        EXPECT_EQ(window_->标签1->text(), QString::fromUtf8(c.size)) << c.bytes;
        EXPECT_EQ(window_->标签2->text(), QString::fromUtf8(c.estimate))
            << c.bytes << " at kb " << window_->uploadKb();
        ASSERT_TRUE(waitForJob());
    }
    EXPECT_EQ(fakeSpeech::callsOf("QISRSessionBegin").size(), std::size(cases))
        << "a very short recording is still sent";
}

TEST_F(RecognitionWindowTest, TheUploadSizeCutsTheChunks) {
    const struct {
        int kb;
        std::size_t bytes;
        std::vector<std::pair<std::size_t, const char*>> writes;  // length and audio status
    } cases[] = {
        {1, 2500, {{1024, "2"}, {1024, "2"}, {452, "4"}}},
        {1000, 2100000, {{1024000, "2"}, {1024000, "2"}, {52000, "4"}}},
    };
    for (const auto& c : cases) {
        fakeSpeech::reset();
        setUploadKb(c.kb);
        talkWithRecordingOf(c.bytes);
        ASSERT_TRUE(waitForJob());
        const auto writes = fakeSpeech::callsOf("QISRAudioWrite");
        ASSERT_EQ(writes.size(), c.writes.size()) << "kb " << window_->uploadKb();
        for (std::size_t i = 0; i < writes.size(); ++i) {
            EXPECT_EQ(writes[i][2], std::to_string(c.writes[i].first)) << i;
            EXPECT_EQ(writes[i][3], c.writes[i].second) << i;
        }
    }
}

TEST_F(RecognitionWindowTest, ResultsRunTogetherUnlessEachReleaseEmptiesTheBox) {
    const auto recognizeTwice = [this] {
        for (const char* text : {"打开", "文件"}) {
            scriptResult(text);
            talkWithRecordingOf(3200);
            ASSERT_TRUE(waitForJob());
        }
    };
    recognizeTwice();
    EXPECT_EQ(result(), QStringLiteral("文件")) << "每次清空 empties the box at the release";

    clickCheckBox(window_->选择框1);
    ASSERT_FALSE(window_->选择框1->isChecked());
    recognizeTwice();
    EXPECT_EQ(result(), QStringLiteral("文件打开文件"));
}

TEST_F(RecognitionWindowTest, TheClipboardGetsTheWholeBoxWhenAsked) {
    QApplication::clipboard()->setText(QStringLiteral("before"));
    clickCheckBox(window_->选择框1);
    scriptResult("欢迎");
    talkWithRecordingOf(3200);
    ASSERT_TRUE(waitForJob());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before")) << "not asked";

    clickCheckBox(window_->选择框2);
    ASSERT_TRUE(window_->选择框2->isChecked());
    scriptResult("使用");
    talkWithRecordingOf(3200);
    ASSERT_TRUE(waitForJob());
    EXPECT_EQ(result(), QStringLiteral("欢迎使用"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("欢迎使用"));
}

TEST_F(RecognitionWindowTest, APressWhileAJobRunsIsIgnored) {
    scriptSlowResult(10, "第一");
    talkWithRecordingOf(1024);
    ASSERT_TRUE(recognitionJobBusy());
    // A second press and release during the job: a recording of another size is ready, but
    // neither the figures nor the engine see it.
    talkWithRecordingOf(160000);
    EXPECT_EQ(window_->标签1->text(), QStringLiteral("本次音频：1KB"));
    ASSERT_TRUE(waitForJob());
    EXPECT_EQ(result(), QStringLiteral("第一"));
    EXPECT_EQ(fakeSpeech::callsOf("QISRSessionBegin").size(), 1u);
    const auto names = fakeSpeech::callNames();
    EXPECT_EQ(names.back(), "MSPLogout");
    EXPECT_EQ(std::count(names.begin(), names.end(), "MSPLogin"), 1);

    // Once the job is over the button works again.
    scriptResult("第二");
    talkWithRecordingOf(160000);
    EXPECT_EQ(window_->标签1->text(), QStringLiteral("本次音频：156KB"));
    ASSERT_TRUE(waitForJob());
    EXPECT_EQ(result(), QStringLiteral("第二"));
    EXPECT_EQ(fakeSpeech::callsOf("QISRSessionBegin").size(), 2u);
}

TEST_F(RecognitionWindowTest, ClosingTheWindowDuringAJobLeavesTheJobToFinishAlone) {
    scriptSlowResult(5, "无人接收");
    talkWithRecordingOf(3200);
    ASSERT_TRUE(recognitionJobBusy());
    window_->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window_.isNull());
    EXPECT_TRUE(owner_->isVisible()) << "the start window is back";
    ASSERT_TRUE(waitForJob());
    const auto names = fakeSpeech::callNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "QISRSessionEnd"), 1);
    EXPECT_EQ(names.back(), "MSPLogout");
}

TEST_F(RecognitionWindowTest, ClosingTheWindowWhileTalkingFinishesTheRecording) {
    const std::string sound = noiseSound(320000);
    useMicrophone(sound);
    QTest::mousePress(window_->按钮1, Qt::LeftButton);
    waitPumping(300);
    window_->close();
    const std::string recorded = readFile(recordingFile());
    EXPECT_GT(recorded.size(), 0u);
    EXPECT_EQ(recorded, sound.substr(0, recorded.size()));
    EXPECT_FALSE(recognitionJobBusy()) << "no job for a recording cut short";
    EXPECT_TRUE(fakeSpeech::callNames().empty());
}

TEST_F(RecognitionWindowTest, ClosingTheStartWindowDuringAJobWaitsForIt) {
    window_->close();
    MainWindow start;
    start.show();
    QTest::mouseClick(start.按钮2, Qt::LeftButton);
    auto* window = start.findChild<SpeechRecognitionWindow*>();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    window_ = window;

    scriptSlowResult(5, "结束前");
    talkWithRecordingOf(3200);
    ASSERT_TRUE(recognitionJobBusy());
    start.close();
    EXPECT_FALSE(recognitionJobBusy());
    EXPECT_EQ(fakeSpeech::callNames().back(), "MSPLogout");
    EXPECT_FALSE(fs::exists(cacheFolder()));
}

}  // namespace
}  // namespace lumoset::test
