// Reading text off a real X screen: a private X server shows known lines, the pointer drags an
// area around them through XTest (xdotool), and the local recognition service reads the area.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/desktop/desktop_actions.h"
#include "app/main_window.h"
#include "app/ocr/area_overlay.h"
#include "app/ocr/picture_window.h"
#include "tests/ocr/pictures.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace lumoset {
namespace {

// The characters that must change to turn `from` into `to`.
std::size_t editDistance(const std::u32string& from, const std::u32string& to) {
    std::vector<std::size_t> row(to.size() + 1);
    for (std::size_t j = 0; j <= to.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= from.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[to.size()];
}

// Moves the real pointer through `steps` ("mousemove X Y", "mousedown 1", ...).
void pointer(const std::vector<std::string>& steps, const std::string& display) {
    std::map<std::string, std::string> environment = test::currentEnvironment();
    environment["DISPLAY"] = display;
    const test::Finished done = test::runToEnd("/usr/bin/xdotool", steps, environment);
    ASSERT_EQ(done.status, 0) << done.err;
}

// Shows `lines` as a picture on `board`, a frameless window at (40, 60); the picture.
QImage showOnScreen(QLabel& board, const QStringList& lines) {
    const QImage text = test::textPicture(lines);
    board.setWindowFlags(Qt::FramelessWindowHint);
    board.setPixmap(QPixmap::fromImage(text));
    board.setGeometry(QRect(QPoint(40, 60), text.size()));
    board.show();
    return text;
}

AreaOverlay* overlayShown() {
    AreaOverlay* shown = nullptr;
    test::waitUntil([&shown] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* overlay = qobject_cast<AreaOverlay*>(widget);
            if (overlay != nullptr && overlay->isVisible()) {
                shown = overlay;
            }
        }
        return shown != nullptr && QTest::qWaitForWindowExposed(shown);
    });
    return shown;
}

// Run at the desktop's own scale and at twice it, where a logical pixel covers four of the screen.
class ScreenAreaTest : public ::testing::TestWithParam<int> {};

TEST_P(ScreenAreaTest, LinesShownOnTheScreenAreReadFromTheDraggedArea) {
    const int scale = GetParam();
    test::VirtualDisplay server;
    if (server.display().empty()) {
        GTEST_SKIP() << "no X server could be started (Xvfb), so the screen can't be read here";
    }
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QT_SCREEN_SCALE_FACTORS", std::to_string(scale).c_str(), 1);
    int argc = 1;
    char name[] = "screen_area_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    const QStringList lines = {QStringLiteral("本店营业时间调整通知"),
                               QStringLiteral("Opening hours 9:00 to 21:00"),
                               QStringLiteral("周一至周日照常营业")};
    QLabel board;
    const QImage text = showOnScreen(board, lines);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));

    QWidget owner;
    PictureChoice choice;
    auto* window = new PictureTextWindow(&owner, choice);
    window->move(40, 500);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::mouseClick(window->按钮5, Qt::LeftButton);
    AreaOverlay* overlay = overlayShown();
    ASSERT_NE(overlay, nullptr);

    // From a little inside the picture's margin to a little inside its far corner; the pointer
    // moves in the screen's own pixels.
    const QRect area = QRect(QPoint(40, 60), text.size()).adjusted(20, 20, -20, -20);
    const auto screenPixel = [scale](int logical) { return std::to_string(logical * scale); };
    pointer({"mousemove", screenPixel(area.left()), screenPixel(area.top()), "mousedown", "1",
             "mousemove", screenPixel(area.right()), screenPixel(area.bottom())},
            server.display());
    ASSERT_TRUE(test::waitUntil([&] { return overlay->selection().width() > 100; }));
    if (scale == 1) {
        test::saveScreenshot(*overlay, "screen_area_selection");
    }
    pointer({"mouseup", "1"}, server.display());

    ASSERT_TRUE(test::waitUntil([&] { return !window->编辑框3->toPlainText().isEmpty(); },
                                std::chrono::seconds(60)));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(lastScreenArea.area, area);
    // The picture has every pixel of the screen under the area.
    const Bytes& held = choice.pictureHeld;
    EXPECT_EQ(QImage::fromData(held.data(), static_cast<int>(held.size())).size(),
              area.size() * scale);
    const std::u32string expected = lines.join(QLatin1Char('\n')).toStdU32String();
    const std::u32string read = window->编辑框3->toPlainText().toStdU32String();
    EXPECT_LE(editDistance(expected, read) * 50, expected.size())
        << window->编辑框3->toPlainText().toStdString();
    EXPECT_EQ(window->状态条1->currentMessage(), QStringLiteral("识别图片完成！"));
    delete window;
    // The closed overlays delete themselves later; this application object ends with the test.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ::unsetenv("QT_SCREEN_SCALE_FACTORS");
}

INSTANTIATE_TEST_SUITE_P(Scales, ScreenAreaTest, ::testing::Values(1, 2));

// The desktop's "read a screen area": no window of Lumoset's shows, the area is dragged, and its
// text comes up in a popup beside the pointer and on the clipboard.
TEST(DesktopScreenArea, TheTextOfTheDraggedAreaComesUpInAPopupAndOnTheClipboard) {
    test::VirtualDisplay server;
    if (server.display().empty()) {
        GTEST_SKIP() << "no X server could be started (Xvfb), so the screen can't be read here";
    }
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "screen_area_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    const QStringList lines = {QStringLiteral("明天上午十点开会"), QStringLiteral("Room 204")};
    QLabel board;
    const QImage text = showOnScreen(board, lines);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));

    MainWindow start;
    DesktopActions actions(start);
    actions.readScreenArea();
    AreaOverlay* overlay = overlayShown();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(actions.busy()) << "choosing an area";
    const QRect area = QRect(QPoint(40, 60), text.size()).adjusted(20, 20, -20, -20);
    pointer({"mousemove", std::to_string(area.left()), std::to_string(area.top()), "mousedown", "1",
             "mousemove", std::to_string(area.right()), std::to_string(area.bottom())},
            server.display());
    ASSERT_TRUE(test::waitUntil([&] { return overlay->selection().width() > 100; }));
    pointer({"mouseup", "1"}, server.display());

    ASSERT_TRUE(test::waitUntil(
        [&] {
            return actions.popup() != nullptr && !actions.popup()->编辑框1->toPlainText().isEmpty();
        },
        std::chrono::seconds(60)));
    TextPopup* popup = actions.popup();
    EXPECT_TRUE(popup->isVisible());
    EXPECT_FALSE(start.isVisible());
    EXPECT_EQ(popup->标签1->text(), QStringLiteral("识别结果（已复制）"));
    const std::u32string expected = lines.join(QLatin1Char('\n')).toStdU32String();
    const std::u32string read = popup->编辑框1->toPlainText().toStdU32String();
    EXPECT_LE(editDistance(expected, read) * 50, expected.size())
        << popup->编辑框1->toPlainText().toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), popup->编辑框1->toPlainText());
    EXPECT_TRUE(test::waitUntil([&] { return !actions.busy(); }));
    popup->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace lumoset
