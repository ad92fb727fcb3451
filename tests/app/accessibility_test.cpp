// Every control of every window, dialog and popup has a name and a description a screen reader
// can say, as QAccessible gives them; the text-to-speech window's tab order follows its form.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include "app/desktop/desktop_actions.h"
#include "app/desktop/desktop_presence.h"
#include "app/desktop/text_popup.h"
#include "app/feature_windows.h"
#include "app/globals.h"
#include "app/main_window.h"
#include "app/ocr/picture_box.h"
#include "app/tts/speech_synthesis_window.h"
#include "platform/run_directory.h"
#include "tests/app/with_windows.h"
#include "tests/support/test_support.h"

namespace lumoset {
namespace {

bool isControl(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSlider*>(widget) != nullptr ||
           qobject_cast<const QKeySequenceEdit*>(widget) != nullptr ||
           qobject_cast<const PictureBox*>(widget) != nullptr;
}

// The controls of `window` a person sees (not the parts a control is made of) without a name or
// a description, one line each.
std::string undescribed(QWidget& window) {
    std::string missing;
    for (QWidget* control : window.findChildren<QWidget*>()) {
        if (!isControl(control) || !control->isVisibleTo(&window)) {
            continue;
        }
        bool part = false;
        for (QWidget* above = control->parentWidget(); above != &window && above != nullptr;
             above = above->parentWidget()) {
            part = part || isControl(above);
        }
        if (part) {
            continue;
        }
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        if (accessible == nullptr || accessible->text(QAccessible::Name).trimmed().isEmpty() ||
            accessible->text(QAccessible::Description).trimmed().isEmpty()) {
            missing += control->objectName().toStdString() + " (" +
                       control->metaObject()->className() + ")\n";
        }
    }
    return missing;
}

using AccessibilityTest = test::WithWindows;

TEST_F(AccessibilityTest, EveryControlOfEveryWindowHasANameAndADescription) {
    MainWindow start;
    start.show();
    EXPECT_EQ(undescribed(start), "") << "the start window";
    for (int button = 1; button <= 4; ++button) {
        QPointer<QWidget> window = createFeatureWindow(button, &start);
        ASSERT_NE(window, nullptr);
        window->show();
        QApplication::processEvents();
        EXPECT_EQ(undescribed(*window), "") << window->windowTitle().toStdString();
        window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    DesktopActions actions(start);
    DesktopPresence presence(actions, start);
    SettingsDialog* settings = presence.openSettings();
    EXPECT_EQ(undescribed(*settings), "") << "the settings dialog";
    settings->close();
    QPointer<TextPopup> popup = new TextPopup({});
    popup->showNearPointer(QStringLiteral("翻译"), QStringLiteral("早上好"));
    EXPECT_EQ(undescribed(*popup), "") << "the popup";
    popup->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    start.close();
}

TEST_F(AccessibilityTest, TheKeyboardGoesThroughTheTextToSpeechWindowInTheOrderOfItsForm) {
    QWidget owner;
    auto* window = new SpeechSynthesisWindow(&owner);
    window->show();
    const std::vector<QWidget*> expected = {
        window->编辑框1,     window->组合框1,     window->组合框2,   window->滑块条1,
        window->编辑框_语速, window->编辑框_语调, window->按钮_模型, window->编辑框2,
        window->选择框2,     window->超级按钮6,   window->超级按钮1, window->超级按钮2,
        window->超级按钮3,   window->超级按钮4};
    std::vector<QWidget*> visited;
    QWidget* at = window->编辑框1;
    do {
        visited.push_back(at);
        do {
            at = at->nextInFocusChain();
        } while (at != window->编辑框1 &&
                 (!(at->focusPolicy() & Qt::TabFocus) || !at->isVisibleTo(window) ||
                  at->focusProxy() != nullptr));
    } while (at != window->编辑框1 && visited.size() < 40);
    EXPECT_EQ(visited, expected);
    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace lumoset
