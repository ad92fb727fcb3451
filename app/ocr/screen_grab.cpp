#include "app/ocr/screen_grab.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <cmath>

namespace lumoset {

ScreenArea lastScreenArea;

std::function<bool()> screenIsReadable = [] {
    return QGuiApplication::platformName() != QLatin1String("wayland");
};

QList<FrozenScreen> freezeScreens() {
    QList<FrozenScreen> screens;
    for (QScreen* screen : QGuiApplication::screens()) {
        screens.append({screen, screen->grabWindow(0)});
    }
    return screens;
}

QRect devicePixelsOf(const QRect& area, qreal ratio, const QSize& pictureSize) {
    const int left = static_cast<int>(std::floor(area.left() * ratio));
    const int top = static_cast<int>(std::floor(area.top() * ratio));
    const int right = static_cast<int>(std::ceil((area.left() + area.width()) * ratio));
    const int bottom = static_cast<int>(std::ceil((area.top() + area.height()) * ratio));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1))
        .intersected(QRect(QPoint(0, 0), pictureSize));
}

QImage cutArea(const FrozenScreen& frozen, const QRect& area) {
    // The picture's own ratio is the one it was grabbed at; the screen's may differ on X11
    // when only the toolkit scales.
    const qreal ratio = frozen.picture.width() / qreal(frozen.screen->geometry().width());
    const QRect pixels = devicePixelsOf(area, ratio, frozen.picture.size());
    if (pixels.isEmpty()) {
        return {};
    }
    QImage picture = frozen.picture.toImage().copy(pixels);
    picture.setDevicePixelRatio(1);
    return picture;
}

QImage grabArea(const ScreenArea& area) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == area.screen) {
            return cutArea({screen, screen->grabWindow(0)}, area.area);
        }
    }
    return {};
}

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");

}  // namespace

PortalScreenshot::PortalScreenshot(QObject* parent) : QObject(parent) {}

// The portal answers on a request object whose path follows from the caller's bus name and a
// token of the caller's choosing; the answer is listened for before the question goes out.
void PortalScreenshot::request() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fail(QStringLiteral(
            "无法截图：没有连接到桌面会话总线，找不到截图门户（xdg-desktop-portal）"));
        return;
    }
    static int requests = 0;
    const QString token = QStringLiteral("lumoset%1").arg(++requests);
    const QString sender = bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    bus.connect(portalService, path, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
    call << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("interactive"), true}};
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError()) {
            fail(QStringLiteral("无法截图：截图门户（xdg-desktop-portal）不可用：%1")
                     .arg(w->error().message()));
        }
    });
}

void PortalScreenshot::onResponse(uint response, const QVariantMap& results) {
    if (response != 0) {
        fail(response == 1 ? QStringLiteral("截图已取消")
                           : QStringLiteral("无法截图：桌面拒绝了截图请求"));
        return;
    }
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    const QImage picture(uri.toLocalFile());
    if (picture.isNull()) {
        fail(QStringLiteral("无法截图：读不出桌面给出的截图"));
        return;
    }
    if (!ended_) {
        ended_ = true;
        emit taken(picture);
    }
}

// Reported from the event loop, so that the caller has returned from request() first.
void PortalScreenshot::fail(const QString& reason) {
    if (ended_) {
        return;
    }
    ended_ = true;
    QTimer::singleShot(0, this, [this, reason] { emit failed(reason); });
}

}  // namespace lumoset
