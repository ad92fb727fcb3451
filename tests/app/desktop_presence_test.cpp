// Lumoset beyond its windows: the settings dialog changes the shortcuts and the tray choice,
// which are kept; the tray menu holds the four windows, the actions, the settings and 退出.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTest>

#include "app/desktop/desktop_actions.h"
#include "app/desktop/desktop_presence.h"
#include "app/main_window.h"
#include "app/translate/translation_window.h"
#include "app/user_choices.h"
#include "tests/support/test_support.h"

namespace lumoset {
namespace {

class DesktopPresenceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QSettings(QStringLiteral("lumoset"), QStringLiteral("lumoset")).clear();
    }
    void TearDown() override {
        QApplication::closeAllWindows();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    MainWindow start;
    DesktopActions actions{start};
};

TEST_F(DesktopPresenceTest, TheSettingsDialogKeepsTheKeysAndTheTrayChoice) {
    DesktopPresence presence(actions, start);
    EXPECT_TRUE(actions.open(QStringLiteral("settings")));
    SettingsDialog* dialog = presence.openSettings();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->快捷键.at("speak-selection")->keySequence(),
              QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    EXPECT_EQ(dialog->快捷键.at("stop")->keySequence(), QKeySequence(QStringLiteral("Ctrl+Alt+X")));
    EXPECT_TRUE(dialog->快捷键.at("speak-clipboard")->keySequence().isEmpty());
    EXPECT_FALSE(dialog->选择框_托盘->isChecked());
    // Here (no X server, no portal) the dialog says how keys reach Lumoset instead.
    EXPECT_TRUE(dialog->标签_提示->text().contains(QStringLiteral("lumoset --action")));
    test::saveScreenshot(*dialog, "settings_dialog");

    QKeySequenceEdit* clipboard = dialog->快捷键.at("speak-clipboard");
    clipboard->setFocus();
    QTest::keyClick(clipboard, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    QTest::mouseClick(dialog->选择框_托盘, Qt::LeftButton, {},
                      QPoint(4, dialog->选择框_托盘->height() / 2));
    QTest::mouseClick(dialog->按钮组->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return !dialog->isVisible(); }));

    const UserChoices kept = userChoices();
    EXPECT_EQ(kept.shortcuts.at("speak-clipboard"), QStringLiteral("Ctrl+Alt+C"));
    EXPECT_EQ(kept.shortcuts.at("speak-selection"), QStringLiteral("Ctrl+Alt+S"));
    EXPECT_TRUE(kept.keepInTray);
}

TEST_F(DesktopPresenceTest, TheTrayMenuOpensTheWindowsAndHoldsTheActions) {
    DesktopPresence presence(actions, start);
    QStringList captions;
    for (const QAction* action : presence.trayMenu()->actions()) {
        if (!action->isSeparator()) {
            captions << action->text();
        }
    }
    EXPECT_EQ(captions, (QStringList{"文字转语音", "语音转文字", "图片转文字", "有道翻译",
                                     "朗读选中的文字", "朗读剪贴板", "翻译选中的文字",
                                     "识别屏幕区域", "停止朗读", "设置…", "退出"}));
    presence.trayMenu()->actions()[3]->trigger();
    TranslationWindow* window = start.findChild<TranslationWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // Asked again, the window open is brought forward rather than opened twice.
    presence.trayMenu()->actions()[3]->trigger();
    EXPECT_EQ(start.findChildren<TranslationWindow*>().size(), 1);
    window->close();
}

}  // namespace
}  // namespace lumoset
