// Every text a person reads in the five windows is whole: each caption, each entry of a drop-down
// list and the widest value of each number box fit the part of their control that shows them, at
// the default font and at a font a quarter larger. Run again at twice the device pixel ratio.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <memory>

#include "app/feature_windows.h"
#include "app/globals.h"
#include "app/main_window.h"
#include "platform/run_directory.h"
#include "tests/fakes/fake_libraries.h"
#include "tests/support/test_support.h"

namespace lumoset::test {
namespace {

// A text and the rectangle its control keeps for it, in the control's own coordinates.
struct Shown {
    QString text;
    QRect room;
};

// A line edit keeps two pixels free on either side of its text and one above and below.
QRect lineEditTextRoom(const QLineEdit& edit, const QRect& contents) {
    return contents.marginsRemoved(edit.textMargins()).adjusted(2, 1, -2, -1);
}

QRect buttonContents(const QAbstractButton& button, QStyle::SubElement element) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    return button.style()->subElementRect(element, &option, &button);
}

QRect comboTextRoom(const QComboBox& combo) {
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.editable = combo.isEditable();
    option.frame = combo.hasFrame();
    const QRect field = combo.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, &combo);
    return field.adjusted(1, 0, -1, 0);  // the label is drawn a pixel inside the field
}

// The widest of the values from the lowest to the highest, as the box writes them.
QString widestNumber(QSpinBox& box) {
    const QFontMetrics metrics(box.font());
    const int kept = box.value();
    QString widest;
    for (int value = box.minimum(); value <= box.maximum(); ++value) {
        box.setValue(value);
        if (metrics.horizontalAdvance(box.text()) > metrics.horizontalAdvance(widest)) {
            widest = box.text();
        }
    }
    box.setValue(kept);
    return widest;
}

// What `widget` shows, one entry per text, each with the room it has.
std::vector<Shown> textsOf(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return {{label->text(), label->contentsRect()}};
    }
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        return {{box->text(), buttonContents(*box, QStyle::SE_CheckBoxContents)}};
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        return {{button->text(), buttonContents(*button, QStyle::SE_PushButtonContents)}};
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        std::vector<Shown> entries;
        for (int i = 0; i < combo->count(); ++i) {
            entries.push_back({combo->itemText(i), comboTextRoom(*combo)});
        }
        return entries;
    }
    if (auto* box = qobject_cast<QSpinBox*>(widget)) {
        const QLineEdit* edit = box->findChild<QLineEdit*>();
        return {{widestNumber(*box), lineEditTextRoom(*edit, edit->geometry())}};
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        if (qobject_cast<QSpinBox*>(edit->parentWidget()) != nullptr || edit->text().isEmpty()) {
            return {};
        }
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(
                                                  QStyle::PM_DefaultFrameWidth, &option, edit)
                                            : 0;
        const QRect contents =
            edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        return {{edit->text(), lineEditTextRoom(*edit, contents)}};
    }
    if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        return {{group->title(), group->rect()}};
    }
    if (auto* bar = qobject_cast<QStatusBar*>(widget)) {
        return {{bar->currentMessage(), bar->contentsRect()}};
    }
    return {};
}

// The scale of the font the windows are made with; the default font is scale 1.
class CaptionFitTest : public ::testing::TestWithParam<double> {
  protected:
    static void SetUpTestSuite() {
        installFakeLibrariesOnce();
        createGlobals();
    }
    static void TearDownTestSuite() { releaseGlobals(); }

    void SetUp() override {
        setRunDirectory(run_.path());
        defaultFont_ = QApplication::font();
        QFont font = defaultFont_;
        if (font.pixelSize() > 0) {
            font.setPixelSize(qRound(font.pixelSize() * GetParam()));
        } else {
            font.setPointSizeF(font.pointSizeF() * GetParam());
        }
        QApplication::setFont(font);
    }
    void TearDown() override { QApplication::setFont(defaultFont_); }

    // The texts of `window` that don't fit, one line each.
    static std::string cutTexts(QWidget& window) {
        std::string cut;
        for (QWidget* control : window.findChildren<QWidget*>()) {
            if (!control->isVisibleTo(&window)) {
                continue;
            }
            const QFontMetrics metrics(control->font());
            for (const Shown& shown : textsOf(control)) {
                const int width = metrics.horizontalAdvance(shown.text);
                if (width > shown.room.width() || metrics.height() > shown.room.height() ||
                    !control->rect().contains(shown.room)) {
                    cut += control->objectName().toStdString() + " \"" + shown.text.toStdString() +
                           "\": " + std::to_string(width) + "x" + std::to_string(metrics.height()) +
                           " in " + std::to_string(shown.room.width()) + "x" +
                           std::to_string(shown.room.height()) + "\n";
                }
            }
        }
        return cut;
    }

    TempDir run_;
    QFont defaultFont_;
};

TEST_P(CaptionFitTest, EveryTextOfEveryWindowFitsItsControl) {
    MainWindow start;
    start.show();
    EXPECT_EQ(cutTexts(start), "") << "the start window at font scale " << GetParam();
    for (int button = 1; button <= 4; ++button) {
        QPointer<QWidget> window = createFeatureWindow(button, &start);
        ASSERT_NE(window, nullptr);
        window->show();
        QApplication::processEvents();
        const std::string cut = cutTexts(*window);
        EXPECT_TRUE(cut.empty()) << window->windowTitle().toStdString() << " at font scale "
                                 << GetParam() << ", cut:\n"
                                 << cut;
        window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    start.close();
}

INSTANTIATE_TEST_SUITE_P(DefaultAndLargerFont, CaptionFitTest, ::testing::Values(1.0, 1.25));

}  // namespace
}  // namespace lumoset::test
