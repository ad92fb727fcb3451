// The text-to-speech window used as a person uses it: text typed in, buttons clicked, the
// pointer over the voice-prompt buttons, the arrows and the slider moved.
#include <QApplication>
#include <QEnterEvent>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <set>

#include "app/desktop/desktop_actions.h"
#include "app/globals.h"
#include "app/main_window.h"
#include "app/tts/voice_prompt_button.h"
#include "app/widgets/qt_text.h"
#include "platform/files.h"
#include "platform/pump.h"
#include "platform/run_directory.h"
#include "speech/wav_header.h"
#include "tests/support/when_shown.h"
#include "tests/tts/window_fixture.h"
#include "text/convert.h"
#include "text/url_md5.h"
#include "tts/synthesis_run.h"

namespace lumoset::test {
namespace {

namespace fs = std::filesystem;
using fakeSpeech::callsOf;

Text gbk(const char* utf8) {
    return toGbk(utf8);
}

std::vector<std::string> textsPut() {
    std::vector<std::string> texts;
    for (const auto& call : callsOf("QTTSTextPut")) {
        texts.push_back(call[1]);
    }
    return texts;
}

void replaceText(QPlainTextEdit* box, const QString& text) {
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    typeText(box, text);
}

// Voice john, speed 51, pitch 49 and volume 55, set as a person sets them.
void chooseJohnNudged(SpeechSynthesisWindow* window) {
    window->组合框1->setCurrentIndex(16);
    QTest::keyClick(window->编辑框_语速, Qt::Key_Up);
    QTest::keyClick(window->编辑框_语调, Qt::Key_Down);
    QTest::keyClick(window->滑块条1, Qt::Key_PageUp);
}

void click(QWidget* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

void pointerEnters(QWidget* button) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(button, &enter);
}

using SpeechSynthesisWindowTest = SynthesisWindowTest;

TEST_F(SpeechSynthesisWindowTest, FormHasItsCaptionControlsAndStartingValues) {
    SpeechSynthesisWindow* window = openWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("文本转语音"));
    EXPECT_TRUE(waitUntil([&] { return window->frameGeometry() == QRect(50, 50, 500, 430); }));
    EXPECT_EQ(window->编辑框1->toPlainText(), QStringLiteral("欢迎使用Tavik编译的讯飞语音模块"));
    EXPECT_EQ(window->编辑框2->text(), QStringLiteral("音频文件"));
    ASSERT_EQ(window->组合框1->count(), 17);
    EXPECT_EQ(window->组合框1->itemText(0), QStringLiteral("普通话_小燕_青年女声"));
    EXPECT_EQ(window->组合框1->itemText(16), QStringLiteral("美式纯英文_John_青年男声"));
    EXPECT_EQ(window->组合框1->currentIndex(), 0);
    EXPECT_EQ(window->组合框2->count(), 6);
    EXPECT_EQ(window->组合框2->currentText(), QStringLiteral("GB2312"));
    for (QSpinBox* box : {window->编辑框_语速, window->编辑框_语调}) {
        EXPECT_EQ(box->text(), QStringLiteral("50"));
        EXPECT_EQ(box->minimum(), 0);
        EXPECT_EQ(box->maximum(), 100);
    }
    EXPECT_EQ(window->滑块条1->minimum(), 1);
    EXPECT_EQ(window->滑块条1->maximum(), 100);
    EXPECT_EQ(window->滑块条1->value(), 50);
    EXPECT_EQ(window->滑块条1->pageStep(), 5);
    EXPECT_EQ(window->滑块条1->tickInterval(), 10);
    EXPECT_TRUE(window->选择框2->isChecked());
    EXPECT_EQ(window->状态条1->currentMessage(), QStringLiteral("开发语音1.00"));
    EXPECT_EQ(window->超级按钮1->geometry(), window->按钮1->geometry());
    EXPECT_EQ(window->超级按钮4->geometry(), QRect(384, 247, 96, 40));
    EXPECT_EQ(window->编辑框_语调->parentWidget(), window->分组框1);
    for (const char* name : {"编辑框1", "分组框1", "滑块条1", "超级按钮6", "按钮4", "状态条1"}) {
        EXPECT_NE(window->findChild<QWidget*>(QString::fromUtf8(name)), nullptr) << name;
    }

    // The boxes take no typing; their arrows and the slider's keys move them.
    typeText(window->编辑框_语速, QStringLiteral("9"));
    EXPECT_EQ(window->编辑框_语速->text(), QStringLiteral("50"));
    QTest::keyClick(window->编辑框_语速, Qt::Key_Up);
    QTest::keyClick(window->编辑框_语调, Qt::Key_Down);
    QTest::keyClick(window->滑块条1, Qt::Key_PageUp);
    EXPECT_EQ(window->编辑框_语速->text(), QStringLiteral("51"));
    EXPECT_EQ(window->编辑框_语调->text(), QStringLiteral("49"));
    EXPECT_EQ(window->滑块条1->value(), 55);
}

TEST_F(SpeechSynthesisWindowTest, GreetsOnOpeningAndSaysGoodbyeOnClosing) {
    scriptSentences({rampAudio(5, 0.3)});
    SpeechSynthesisWindow* window = openWindow();
    ASSERT_EQ(callsOf("MSPLogin").size(), 1u);
    // The library is told the user's models folder, below the test's own data folder.
    const std::string models = std::string(std::getenv("XDG_DATA_HOME")) + "/lumoset/models";
    EXPECT_EQ(callsOf("MSPLogin")[0][2], "appid=9e3d2b70,models_folder=" + urlEncode(models, true));
    EXPECT_EQ(textsPut(), std::vector<std::string>{gbk("欢迎使用文字转语音软件")});
    EXPECT_EQ(callsOf("QTTSSessionBegin")[0][0],
              "engine_type=,voice_name=xiaoyan,speed=,volume=,pitch=,tts_res_path=fo|common.jet|0|"
              "1024;fo| xiaoyan.jet|0|1024,rdn=,rcn=,text_encoding=GB2312,sample_rate=,"
              "background_sound=,aue=,ttp=,speed_increase=1,effect=");
    EXPECT_EQ(bandsHeard(), std::vector<int>{5});
    EXPECT_FALSE(owner_->isVisible());

    fakeSpeech::reset();
    window->close();
    EXPECT_EQ(textsPut(), std::vector<std::string>{gbk("期待你的再次使用")});
    const auto names = fakeSpeech::callNames();
    EXPECT_EQ(names.back(), "MSPLogout");
    EXPECT_TRUE(owner_->isVisible());
}

TEST_F(SpeechSynthesisWindowTest, ACloseDuringTheGreetingLeavesNoWindowBehindToTouch) {
    scriptSentences({rampAudio(6, 1.5)});
    // The greeting waits in a nested event loop; the close arrives from there, twice.
    bool greetedWhenClosed = true;
    QTimer::singleShot(500, [&] {
        greetedWhenClosed = window_->greeted();
        window_->close();
        window_->close();
    });
    openWindow(false);
    EXPECT_TRUE(waitUntil([&] {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window_.isNull();
    }));
    EXPECT_FALSE(greetedWhenClosed);
    EXPECT_TRUE(owner_->isVisible());
    EXPECT_EQ(textsPut(),
              (std::vector<std::string>{gbk("欢迎使用文字转语音软件"), gbk("期待你的再次使用")}));
    EXPECT_EQ(callsOf("MSPLogout").size(), 1u);
    EXPECT_EQ(bandsHeard(), std::vector<int>{6});
}

TEST_F(SpeechSynthesisWindowTest, PlaySavePlaysEverySentenceInOrderAndSavesTheWholeSpeech) {
    SpeechSynthesisWindow* window = openWindow();
    fakeSpeech::reset();
    replaceText(window->编辑框1, QStringLiteral("你好。再见。"));
    const std::vector<Bytes> audios{rampAudio(1, 0.3), rampAudio(2, 0.3), rampAudio(3, 0.2)};
    scriptSentences(audios);

    std::set<std::string> cached;
    click(window->超级按钮1);
    EXPECT_EQ(window->状态条1->currentMessage(), QStringLiteral("正在工作中请稍后......"));
    EXPECT_FALSE(window->超级按钮1->isEnabled());
    EXPECT_FALSE(window->分组框1->isEnabled());
    EXPECT_FALSE(window->编辑框_语速->isEnabled());
    EXPECT_TRUE(window->超级按钮4->isEnabled()) << "only the push button disables it";
    ASSERT_TRUE(waitUntil([&] {
        std::error_code error;
        for (fs::directory_iterator it(downloadFolder(), error), end; !error && it != end;
             it.increment(error)) {
            cached.insert(it->path().filename().string());
        }
        return !synthesisRunBusy();
    }));
    EXPECT_EQ(cached, (std::set<std::string>{"1", "2", "3"}));
    EXPECT_FALSE(fs::exists(downloadFolder()));

    for (const auto& call : callsOf("QTTSSessionBegin")) {
        EXPECT_EQ(call[0], parameterString("xiaoyan", 50, 50, 50, "GB2312"));
    }
    EXPECT_EQ(textsPut(), (std::vector<std::string>{gbk("你好。"), gbk("再见。"), gbk("。")}));
    EXPECT_EQ(callsOf("QTTSSessionEnd").size(), 3u);
    Bytes all;
    for (const Bytes& audio : audios) {
        all.insert(all.end(), audio.begin(), audio.end());
    }
    EXPECT_EQ(readWholeFile(savedFile()), wrapWav(all));
    EXPECT_EQ(bandsHeard(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(rampsOnlyRise());
    EXPECT_EQ(window->状态条1->currentMessage(), QStringLiteral("已经全部缓存到本地了"));
    EXPECT_TRUE(window->超级按钮1->isEnabled());
    EXPECT_TRUE(window->分组框1->isEnabled());
}

TEST_F(SpeechSynthesisWindowTest, TheStatusBarNamesTheEngineOfTheSentencesBesideItsMessages) {
    SpeechSynthesisWindow* window = openWindow();
    EXPECT_EQ(window->标签_引擎->text(), QString()) << "nothing has spoken yet";
    fakeSpeech::reset();
    replaceText(window->编辑框1, QStringLiteral("你好。再见。"));
    scriptSentences({rampAudio(1, 0.2), rampAudio(2, 0.2), rampAudio(3, 0.2)});
    // The library names each sentence's engine; the last to speak stays shown.
    fakeSpeech::script("QTTSGetParam", "VITS · vits-zh-aishell3, speaker 3");
    fakeSpeech::script("QTTSGetParam", "VITS · vits-zh-aishell3, speaker 3");
    fakeSpeech::script("QTTSGetParam", "eSpeak NG · cmn-latn-pinyin+f2");
    click(window->超级按钮1);
    ASSERT_TRUE(waitForRunEnd());
    const auto queries = callsOf("QTTSGetParam");
    ASSERT_EQ(queries.size(), 3u);
    for (const auto& query : queries) {
        EXPECT_EQ(query[0], "fake-tts");
        EXPECT_EQ(query[1], "engine");
    }
    EXPECT_EQ(window->标签_引擎->text(), QStringLiteral("eSpeak NG · cmn-latn-pinyin+f2"));
    EXPECT_EQ(window->标签_引擎->parentWidget(), window->状态条1);
    EXPECT_EQ(window->状态条1->currentMessage(), QStringLiteral("已经全部缓存到本地了"));
}

TEST_F(SpeechSynthesisWindowTest, EachSentenceIsSentWithTheSettingsAndEncodingOfTheControls) {
    SpeechSynthesisWindow* window = openWindow();
    chooseJohnNudged(window);
    // 这 is simplified only, 個 traditional only; GBK lacks 한 and 😀.
    const char* const sentence = "你好，这個";
    const char* const beyondGbk = "한😀";
    const struct {
        const char* text;
        const char* encoding;
        std::string bytes;
    } cases[] = {
        {sentence, "GB2312", "\xC4\xE3\xBA\xC3\xA3\xAC\xD5\xE2?\xA1\xA3"},
        {sentence, "GBK", gbk("你好，这個。")},
        {sentence, "BIG5", "\xA7\x41\xA6\x6E\xA1\x41?\xAD\xD3\xA1\x43"},
        {sentence, "UNICODE", std::string("\x60\x4F\x7D\x59\x0C\xFF\xD9\x8F\x0B\x50\x02\x30", 12)},
        {sentence, "GB18030", gbk("你好，这個。")},
        {sentence, "UTF8", "你好，这個。"},
        {beyondGbk, "UTF8", "한😀。"},
        {beyondGbk, "GBK", "??\xA1\xA3"},
    };
    for (const auto& c : cases) {
        fakeSpeech::reset();
        replaceText(window->编辑框1, QString::fromUtf8(c.text));
        window->组合框2->setCurrentText(QString::fromUtf8(c.encoding));
        click(window->按钮1);
        ASSERT_TRUE(waitForRunEnd()) << c.encoding;
        ASSERT_EQ(callsOf("QTTSSessionBegin").size(), 1u) << c.encoding;
        EXPECT_EQ(callsOf("QTTSSessionBegin")[0][0],
                  parameterString("john", 51, 55, 49, c.encoding));
        EXPECT_EQ(textsPut(), std::vector<std::string>{c.bytes}) << c.encoding;
        // Nothing was synthesized: the saved file is a header alone.
        EXPECT_EQ(readWholeFile(savedFile()), wrapWav({}));
    }
}

// The voice settings last: the next opening shows them, and the desktop's actions speak with
// them while the window is closed.
TEST_F(SpeechSynthesisWindowTest, TheVoiceSettingsComeBackAndTheDesktopSpeaksWithThem) {
    SpeechSynthesisWindow* window = openWindow();
    chooseJohnNudged(window);
    window->组合框2->setCurrentText(QStringLiteral("UTF8"));
    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    window = openWindow();
    EXPECT_EQ(window->组合框1->currentIndex(), 16);
    EXPECT_EQ(window->编辑框_语速->value(), 51);
    EXPECT_EQ(window->编辑框_语调->value(), 49);
    EXPECT_EQ(window->滑块条1->value(), 55);
    EXPECT_EQ(window->组合框2->currentText(), QStringLiteral("UTF8"));
    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    MainWindow start;
    DesktopActions actions(start);
    fakeSpeech::reset();
    scriptSentences({rampAudio(1, 0.2), rampAudio(2, 0.2)});
    actions.speakText(QStringLiteral("你好。"));
    ASSERT_TRUE(waitForRunEnd());
    ASSERT_FALSE(callsOf("QTTSSessionBegin").empty());
    for (const auto& call : callsOf("QTTSSessionBegin")) {
        EXPECT_EQ(call[0], parameterString("john", 51, 55, 49, "UTF8"));
    }
    EXPECT_EQ(textsPut().front(), "你好。");
}

TEST_F(SpeechSynthesisWindowTest, StopDuringTheSecondSentenceEndsPlaybackButSavesEverything) {
    SpeechSynthesisWindow* window = openWindow();
    fakeSpeech::reset();
    replaceText(window->编辑框1, QStringLiteral("一。二。"));
    const std::vector<Bytes> audios{rampAudio(1, 0.4), rampAudio(2, 1.5), rampAudio(3, 0.4)};
    scriptSentences(audios);
    window->编辑框2->setText(QStringLiteral("停止"));

    click(window->按钮1);
    EXPECT_FALSE(window->超级按钮4->isEnabled()) << "the push button disables it";
    ASSERT_TRUE(waitUntil([&] {
        const auto bands = bandsHeard();
        return !bands.empty() && bands.back() == 2;
    }));
    click(window->按钮2);
    EXPECT_EQ(window->状态条1->currentMessage(), QStringLiteral("已经停止播放"));
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_FALSE(fs::exists(downloadFolder()));
    EXPECT_TRUE(window->超级按钮1->isEnabled());
    EXPECT_TRUE(window->分组框1->isEnabled());
    EXPECT_TRUE(window->超级按钮4->isEnabled());
    EXPECT_EQ(bandsHeard(), (std::vector<int>{1, 2}));
    // Far less than the second sentence's 1.5 s was heard of it.
    EXPECT_LT(framesHeard(2), 44100u * 13 / 10);
    Bytes all;
    for (const Bytes& audio : audios) {
        all.insert(all.end(), audio.begin(), audio.end());
    }
    EXPECT_EQ(readWholeFile(savedFile("停止")), wrapWav(all));
}

TEST_F(SpeechSynthesisWindowTest, PauseAndPlayContinueFromThePausedSampleWithNoReplay) {
    SpeechSynthesisWindow* window = openWindow();
    fakeSpeech::reset();
    replaceText(window->编辑框1, QStringLiteral("长"));
    scriptSentences({rampAudio(1, 1.2)});
    click(window->超级按钮1);
    ASSERT_TRUE(waitUntil([&] { return bandsHeard() == std::vector<int>{1}; }));
    click(window->超级按钮2);
    EXPECT_EQ(window->状态条1->currentMessage(), QStringLiteral("暂停播放状态"));
    EXPECT_EQ(paused.load(), 1);
    EXPECT_TRUE(window->超级按钮1->isEnabled());
    EXPECT_GT(pausedPosition.load(), 0);
    waitPumping(300);
    EXPECT_TRUE(synthesisRunBusy()) << "a pause holds the playback worker";

    click(window->按钮1);
    EXPECT_EQ(paused.load(), 0);
    EXPECT_EQ(window->状态条1->currentMessage(), QStringLiteral("正在工作中请稍后......"));
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(callsOf("QTTSSessionBegin").size(), 1u) << "one sentence, played once";
    EXPECT_TRUE(rampsOnlyRise());
    EXPECT_NEAR(static_cast<double>(framesHeard(1)), 1.2 * 44100, 0.03 * 44100);
}

TEST_F(SpeechSynthesisWindowTest, PlayAfterAStopWhilePausedStartsANewRun) {
    SpeechSynthesisWindow* window = openWindow();
    fakeSpeech::reset();
    replaceText(window->编辑框1, QStringLiteral("长"));
    scriptSentences({rampAudio(1, 1.0)});
    click(window->按钮1);
    ASSERT_TRUE(waitUntil([&] { return bandsHeard() == std::vector<int>{1}; }));
    click(window->按钮3);
    click(window->超级按钮3);
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(paused.load(), 1);

    scriptSentences({rampAudio(2, 0.3)});
    click(window->按钮1);
    EXPECT_EQ(paused.load(), 0);
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(callsOf("QTTSSessionBegin").size(), 2u) << "a second run";
    EXPECT_EQ(bandsHeard(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(window->超级按钮1->isEnabled());
}

// A save name that looks like a path still saves into the saved-speech folder.
TEST_F(SpeechSynthesisWindowTest, ASaveNameWithSlashesSavesIntoTheAudioFolder) {
    SpeechSynthesisWindow* window = openWindow();
    fakeSpeech::reset();
    replaceText(window->编辑框1, QStringLiteral("一。"));
    scriptSentences({rampAudio(1, 0.1), rampAudio(2, 0.1)});
    window->编辑框2->clear();
    test::typeText(window->编辑框2, QStringLiteral("../外面/x\\y"));
    click(window->按钮1);
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_TRUE(fs::exists(audioFolder() / ".._外面_x_y.wav"));
    EXPECT_FALSE(fs::exists(audioFolder().parent_path() / "外面"));
    EXPECT_FALSE(fs::exists(audioFolder().parent_path() / "外面.wav"));
}

// A saved-speech folder that can't be made (a file holds its name): the speech still plays, and
// the status bar names the folder it could not be saved to.
TEST_F(SpeechSynthesisWindowTest, AnUnwritableSaveFolderIsNamedWhileTheSpeechStillPlays) {
    SpeechSynthesisWindow* window = openWindow();
    fakeSpeech::reset();
    test::writeFile(audioFolder(), "not a folder");
    replaceText(window->编辑框1, QStringLiteral("一。"));
    scriptSentences({rampAudio(1, 0.1), rampAudio(2, 0.1)});
    click(window->按钮1);
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(bandsHeard(), (std::vector<int>{1, 2}));
    EXPECT_EQ(window->状态条1->currentMessage(),
              QStringLiteral("音频文件保存失败！保存文件夹：") + qStringFromPath(audioFolder()));
    EXPECT_EQ(test::readFile(audioFolder()), "not a folder");
}

TEST_F(SpeechSynthesisWindowTest, APlayWhileARunIsBusyStartsNoSecondRun) {
    SpeechSynthesisWindow* window = openWindow();
    fakeSpeech::reset();
    replaceText(window->编辑框1, QStringLiteral("一。二。"));
    scriptSentences({rampAudio(1, 0.6), rampAudio(2, 0.3), rampAudio(3, 0.2)});
    click(window->按钮1);
    ASSERT_TRUE(waitUntil([&] { return !bandsHeard().empty(); }));
    click(window->按钮1);
    click(window->按钮1);
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(callsOf("QTTSSessionBegin").size(), 3u);
    EXPECT_EQ(bandsHeard(), (std::vector<int>{1, 2, 3}));
}

TEST_F(SpeechSynthesisWindowTest, VoicePromptsSpeakOnEntryAndTheSettingSwitchesToTheClick) {
    SpeechSynthesisWindow* window = openWindow();
    const auto promptBytes = [] { return speechPlayer->length(lastPromptStream()); };

    pointerEnters(window->超级按钮1);
    const StreamHandle clip = lastPromptStream();
    EXPECT_EQ(promptBytes(), 42240);
    click(window->超级按钮2);  // a click is silent while the clips are on
    EXPECT_EQ(lastPromptStream(), clip);
    const struct {
        VoicePromptButton* button;
        std::int64_t bytes;
    } clips[] = {{window->超级按钮2, 33280},
                 {window->超级按钮3, 27520},
                 {window->超级按钮4, 40960},
                 {window->超级按钮6, 44160}};
    for (const auto& c : clips) {
        pointerEnters(c.button);
        EXPECT_EQ(promptBytes(), c.bytes);
    }
    EXPECT_EQ(speechPlayer->isActive(clip), 0u) << "a new prompt stops the one playing";

    click(window->超级按钮6);
    EXPECT_FALSE(window->选择框2->isChecked());
    pointerEnters(window->超级按钮2);
    EXPECT_EQ(promptBytes(), 5148);
    const StreamHandle cue = lastPromptStream();
    click(window->超级按钮3);
    EXPECT_NE(lastPromptStream(), cue);
    EXPECT_EQ(promptBytes(), 5148);

    click(window->超级按钮6);
    EXPECT_TRUE(window->选择框2->isChecked());
    pointerEnters(window->超级按钮3);
    EXPECT_EQ(promptBytes(), 27520);

    click(window->选择框2);  // the check box itself applies the setting too
    EXPECT_FALSE(window->选择框2->isChecked());
    pointerEnters(window->超级按钮1);
    EXPECT_EQ(promptBytes(), 5148);
}

TEST_F(SpeechSynthesisWindowTest, FindSavedFileOpensTheFolderOrSaysThereIsNone) {
    std::vector<QString> opened;
    const auto original = SpeechSynthesisWindow::folderOpener;
    SpeechSynthesisWindow::folderOpener = [&](const QString& folder) { opened.push_back(folder); };
    SpeechSynthesisWindow* window = openWindow();

    QString text;
    QString title;
    {
        const WhenShown<QMessageBox> reader([&](QMessageBox* box) {
            text = box->text();
            title = box->windowTitle();
            box->button(QMessageBox::Ok)->click();
        });
        click(window->按钮4);
    }
    EXPECT_EQ(text, QStringLiteral("没有音频文件！"));
    EXPECT_EQ(title, QStringLiteral("提示信息"));
    EXPECT_TRUE(opened.empty());

    click(window->按钮1);
    ASSERT_TRUE(waitForRunEnd());
    click(window->超级按钮4);
    click(window->按钮4);
    SpeechSynthesisWindow::folderOpener = original;
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].toStdString(), audioFolder().string());
    EXPECT_TRUE(fs::exists(savedFile()));
}

}  // namespace
}  // namespace lumoset::test
