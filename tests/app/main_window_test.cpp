// The start window as a person meets it: its form, the cache root, and the feature windows.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <memory>

#include "app/globals.h"
#include "app/startup.h"
#include "platform/run_directory.h"
#include "tests/app/with_windows.h"
#include "tests/fakes/audio_library/fake_audio.h"
#include "tests/fakes/fake_libraries.h"
#include "tests/fakes/speech_library/fake_speech_library.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace lumoset;
using lumoset::test::readFile;
using lumoset::test::TempDir;
using lumoset::test::waitUntil;
using lumoset::test::writeFile;

namespace {

using MainWindowTest = test::WithWindows;

QWidget* openFeatureWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->objectName() != QLatin1String("MainWindow")) {
            return widget;
        }
    }
    return nullptr;
}

}  // namespace

TEST_F(MainWindowTest, FormHasItsCaptionPlaceAndButtons) {
    MainWindow window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Lumoset"));
    // The outer size counts the frame that the window system puts around the window.
    EXPECT_TRUE(waitUntil([&] { return window.frameGeometry() == QRect(50, 50, 361, 207); }))
        << window.frameGeometry().width() << "x" << window.frameGeometry().height();
    EXPECT_EQ(QApplication::style()->name(), QStringLiteral("fusion"));

    struct Expected {
        const char* name;
        const char* text;
        QRect geometry;
    };
    const Expected buttons[] = {
        {"按钮1", "文字转语音", QRect(34, 16, 112, 56)},
        {"按钮2", "语音转文字", QRect(202, 16, 112, 56)},
        {"按钮3", "图片转文字", QRect(34, 112, 112, 56)},
        {"按钮4", "有道翻译", QRect(202, 112, 112, 56)},
    };
    for (const Expected& expected : buttons) {
        auto* button = window.findChild<QPushButton*>(QString::fromUtf8(expected.name));
        ASSERT_NE(button, nullptr) << expected.name;
        EXPECT_EQ(button->text(), QString::fromUtf8(expected.text));
        EXPECT_EQ(button->geometry(), expected.geometry) << expected.name;
    }
    EXPECT_EQ(window.按钮1, window.findChild<QPushButton*>(QStringLiteral("按钮1")));
    test::saveScreenshot(window, "start_window");
}

TEST_F(MainWindowTest, CacheRootLivesFromCreationToClosingWhileSavedSpeechStays) {
    const fs::path cache = run_.path() / u8"缓存";
    const fs::path saved = run_.path() / u8"音频";
    EXPECT_FALSE(fs::exists(cache));
    {
        MainWindow window;
        window.show();
        ASSERT_TRUE(fs::is_directory(cache));
        EXPECT_EQ(cacheFolder(), cache);

        fs::create_directories(cache / u8"上传");
        fs::create_directories(cache / u8"下载" / "deeper");
        writeFile(cache / u8"上传" / "1", "recording");
        writeFile(cache / u8"下载" / "1", "sentence");
        writeFile(cache / u8"下载" / "deeper" / "x", "x");
        fs::create_directories(saved);
        writeFile(saved / "speech.wav", "RIFF");

        window.close();
    }
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_EQ(readFile(saved / "speech.wav"), "RIFF");
}

TEST_F(MainWindowTest, PresentCacheRootKeepsItsContentsUntilClosing) {
    const fs::path cache = run_.path() / u8"缓存";
    fs::create_directories(cache / u8"下载");
    writeFile(cache / u8"下载" / "1", "old sentence");

    MainWindow window;
    window.show();
    EXPECT_EQ(readFile(cache / u8"下载" / "1"), "old sentence");
    window.close();
    EXPECT_FALSE(fs::exists(cache));
}

TEST_F(MainWindowTest, EachButtonHidesTheStartWindowUntilItsWindowCloses) {
    MainWindow window;
    window.show();
    const struct {
        QPushButton* button;
        const char* caption;
    } cases[] = {
        {window.按钮1, "文本转语音"},
        {window.按钮2, "语音转文字"},
        {window.按钮3, "图片转文字"},
        {window.按钮4, "有道翻译"},
    };
    for (const auto& c : cases) {
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_FALSE(window.isVisible()) << c.caption;
        QWidget* feature = openFeatureWindow();
        ASSERT_NE(feature, nullptr) << c.caption;
        EXPECT_EQ(feature->windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(feature->parentWidget(), &window);
        EXPECT_TRUE(feature->isWindow());
        EXPECT_FALSE(feature->isModal());

        QPointer<QWidget> closing(feature);
        feature->close();
        EXPECT_TRUE(window.isVisible()) << c.caption;
        // Each opening builds the window afresh: the closed one goes away.
        EXPECT_TRUE(waitUntil([&] {
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return closing.isNull();
        }));
    }
}

// "lumoset --open picture": the picture window comes first, and its closing brings the start
// window, as when it was opened from there; once the first window is drawn every window shows the
// program's icon, as main() sets it then.
TEST_F(MainWindowTest, AWindowOpenedFirstGivesWayToTheStartWindowAndAllShowTheIcon) {
    presentToDesktop();
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("org.lumoset.Lumoset"));
    const auto iconShown = std::make_shared<bool>(false);
    whenFirstDrawn([iconShown] {
        showProgramIcon();
        *iconShown = true;
    });
    MainWindow window;
    window.openFeature(3);
    EXPECT_FALSE(window.isVisible());
    QWidget* picture = openFeatureWindow();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->windowTitle(), QStringLiteral("图片转文字"));
    ASSERT_TRUE(waitUntil([&] { return *iconShown; }));
    for (const QWidget* shown : std::vector<const QWidget*>{&window, picture}) {
        const QList<QSize> sizes = shown->windowIcon().availableSizes();
        EXPECT_TRUE(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(256, 256)))
            << sizes.size();
    }
    picture->close();
    EXPECT_TRUE(window.isVisible());
}

TEST(StartRequest, ReadsTheWindowToOpenAndLeavesTheToolkitsOptionsAlone) {
    const struct {
        QStringList arguments;
        int feature;
        bool help;
        bool complaint;
        bool screen = false;
        QString action = {};
    } cases[] = {
        {{"lumoset"}, 0, false, false},
        {{"lumoset", "--open", "speak"}, 1, false, false},
        {{"lumoset", "--open=listen"}, 2, false, false},
        {{"lumoset", "-platform", "offscreen", "--open", "picture"}, 3, false, false},
        {{"lumoset", "--open", "translate", "--style", "fusion"}, 4, false, false},
        {{"lumoset", "--help"}, 0, true, false},
        {{"lumoset", "--open", "图片"}, 0, false, true},
        {{"lumoset", "--open"}, 0, false, true},
        {{"lumoset", "--open", "picture", "--screen"}, 3, false, false, true},
        {{"lumoset", "--screen", "--open=picture"}, 3, false, false, true},
        {{"lumoset", "--open", "speak", "--screen"}, 1, false, true, true},
        {{"lumoset", "--screen"}, 0, false, true, true},
        {{"lumoset", "--action", "speak-selection"}, 0, false, false, false, "speak-selection"},
        {{"lumoset", "--action=stop"}, 0, false, false, false, "stop"},
        {{"lumoset", "--action", "speak"}, 0, false, true, false, "speak"},
        {{"lumoset", "--action"}, 0, false, true},
        {{"lumoset", "--action", "read-screen", "--open", "picture"},
         3,
         false,
         true,
         false,
         "read-screen"},
    };
    for (const auto& c : cases) {
        const StartRequest request = readStartRequest(c.arguments);
        const QString line = c.arguments.join(QLatin1Char(' '));
        EXPECT_EQ(request.feature, c.feature) << line.toStdString();
        EXPECT_EQ(request.help, c.help) << line.toStdString();
        EXPECT_EQ(!request.complaint.isEmpty(), c.complaint) << line.toStdString();
        EXPECT_EQ(request.screen, c.screen) << line.toStdString();
        EXPECT_EQ(request.action, c.action) << line.toStdString();
    }
    EXPECT_TRUE(readStartRequest({"lumoset", "--open", "x"}).complaint.contains("'x'"));
}
