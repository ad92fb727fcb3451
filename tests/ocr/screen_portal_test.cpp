// Reading the screen where only the desktop portal may: the picture window asks a portal on a
// private session bus of the test's own, which answers as a desktop does.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <memory>

#include "app/ocr/picture_window.h"
#include "app/ocr/screen_grab.h"
#include "tests/fakes/recognition_service/fake_recognition_service.h"
#include "tests/ocr/pictures.h"
#include "tests/support/child_process.h"
#include "tests/support/program_settings.h"
#include "tests/support/test_support.h"

namespace lumoset {
namespace {

namespace fs = std::filesystem;

// The Screenshot interface of a desktop portal: every request is answered with `answer` and,
// for a success, the address of `picture`, the way the desktop answers: a Response signal on
// the request object named by the caller's token.
class FakeScreenshotPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

  public:
    explicit FakeScreenshotPortal(QDBusConnection bus) : bus_(std::move(bus)) {}

    uint answer = 0;
    QString picture;
    QVariantMap options;  // of the last request

  public slots:
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& asked, const QDBusMessage& call) {
        options = asked;
        const QString sender = call.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path =
            QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                .arg(sender, asked.value(QStringLiteral("handle_token")).toString());
        QTimer::singleShot(0, this, [this, path] {
            QDBusMessage response = QDBusMessage::createSignal(
                path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            QVariantMap results;
            if (answer == 0) {
                results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(picture).toString());
            }
            response << answer << results;
            bus_.send(response);
        });
        return QDBusObjectPath(path);
    }

  private:
    QDBusConnection bus_;
};

// The session bus the test's environment names, run by dbus-daemon for this test alone.
class ScreenPortalTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { bus_ = new test::PrivateSessionBus; }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }

    void SetUp() override {
        test::useRecognitionEndpoint(service.endpoint());
        service.answerWords({"屏幕上的字"});
        screenIsReadable = [] { return false; };
        portalBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("fake portal")));
        ASSERT_TRUE(portalBus->isConnected());
        portal = std::make_unique<FakeScreenshotPortal>(*portalBus);
        ASSERT_TRUE(portalBus->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        ASSERT_TRUE(portalBus->registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                              portal.get(), QDBusConnection::ExportAllSlots));
        shot = sample.path() / "shot.png";
        test::writeFile(
            shot, test::pictureFile(test::textPicture({QStringLiteral("屏幕上的字")}), "PNG"));
        portal->picture = QString::fromStdString(shot.string());
    }

    void TearDown() override {
        portalBus->unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        portalBus->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake portal"));
        test::useRecognitionEndpoint({});
    }

    static test::PrivateSessionBus* bus_;
    test::TempDir sample;
    fs::path shot;
    fake::FakeRecognitionService service;
    std::unique_ptr<QDBusConnection> portalBus;
    std::unique_ptr<FakeScreenshotPortal> portal;
    QWidget owner;
};

test::PrivateSessionBus* ScreenPortalTest::bus_ = nullptr;

TEST_F(ScreenPortalTest, ThePortalsPictureIsShownAndRecognisedAndARefusalIsSaid) {
    const struct {
        uint answer;
        QString status;
        bool picture;
    } cases[] = {
        {0, QStringLiteral("识别图片完成！"), true},
        {1, QStringLiteral("截图已取消"), false},
        {2, QStringLiteral("无法截图：桌面拒绝了截图请求"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        portal->answer = c.answer;
        PictureChoice choice;
        auto* window = new PictureTextWindow(&owner, choice);
        window->show();
        const std::size_t before = service.requests().size();
        QTest::mouseClick(window->按钮5, Qt::LeftButton);
        EXPECT_TRUE(test::waitUntil([&] { return window->状态条1->currentMessage() == c.status; }))
            << window->状态条1->currentMessage().toStdString();
        EXPECT_EQ(portal->options.value(QStringLiteral("interactive")).toBool(), true);
        EXPECT_EQ(window->图片框1->hasPicture(), c.picture);
        EXPECT_TRUE(window->isVisible());
        ASSERT_EQ(service.requests().size(), before + (c.picture ? 1 : 0));
        if (c.picture) {
            const QImage sent = QImage::fromData(
                QByteArray::fromStdString(service.requests().back().picture), "JPEG");
            EXPECT_EQ(sent.size(), QImage(portal->picture).size());
            EXPECT_EQ(window->编辑框3->toPlainText(), QStringLiteral("屏幕上的字"));
        }
        delete window;
    }
}

}  // namespace
}  // namespace lumoset

#include "screen_portal_test.moc"
