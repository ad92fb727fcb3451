#include "app/ocr/screen_capture.h"

#include <QTimer>
#include <QWidget>

#include "app/ocr/area_overlay.h"
#include "app/ocr/screen_grab.h"

namespace lumoset {

namespace {

// How long a hidden window may take to leave the screen (a compositor fades it out) before the
// screen is read.
constexpr int leaveScreenMs = 250;

QString sizeOf(const QImage& picture) {
    return QStringLiteral("%1×%2").arg(picture.width()).arg(picture.height());
}

}  // namespace

ScreenCapture::ScreenCapture(QWidget* window) : QObject(window), window_(window) {}

void ScreenCapture::selectArea() {
    if (running_) {
        return;
    }
    if (!screenIsReadable()) {
        askPortal();
        return;
    }
    running_ = true;
    wasShown_ = window_->isVisible();
    window_->hide();
    QTimer::singleShot(leaveScreenMs, this, [this] {
        auto* selection = new AreaSelection(freezeScreens(), this);
        connect(selection, &AreaSelection::chosen, this,
                [this, selection](const QImage& picture, const ScreenArea& area) {
                    selection->deleteLater();
                    lastScreenArea = area;
                    comeBack();
                    emit taken(picture, QStringLiteral("屏幕区域 ") + sizeOf(picture));
                });
        connect(selection, &AreaSelection::cancelled, this, [this, selection] {
            selection->deleteLater();
            comeBack();
        });
    });
}

void ScreenCapture::readLastArea() {
    if (running_) {
        return;
    }
    if (!screenIsReadable()) {
        emit told(QStringLiteral("这里只能通过桌面截图门户截图，每次都要重新选择区域"));
        return;
    }
    if (lastScreenArea.isNull()) {
        emit told(QStringLiteral("还没有选过屏幕区域，请先用“截图识别”选择"));
        return;
    }
    running_ = true;
    wasShown_ = window_->isVisible();
    window_->hide();
    QTimer::singleShot(leaveScreenMs, this, [this] {
        const QImage picture = grabArea(lastScreenArea);
        comeBack();
        if (picture.isNull()) {
            emit told(QStringLiteral("上次截图的屏幕已不在了"));
            return;
        }
        emit taken(picture, QStringLiteral("屏幕区域 %1（同一区域）").arg(sizeOf(picture)));
    });
}

// The portal shows its own dialog; the window stays where it is.
void ScreenCapture::askPortal() {
    running_ = true;
    emit told(QStringLiteral("正在请桌面截图……"));
    auto* portal = new PortalScreenshot(this);
    connect(portal, &PortalScreenshot::taken, this, [this, portal](const QImage& picture) {
        portal->deleteLater();
        running_ = false;
        emit taken(picture, QStringLiteral("桌面截图 ") + sizeOf(picture));
    });
    connect(portal, &PortalScreenshot::failed, this, [this, portal](const QString& reason) {
        portal->deleteLater();
        running_ = false;
        emit told(reason);
    });
    portal->request();
}

void ScreenCapture::comeBack() {
    running_ = false;
    if (wasShown_) {
        window_->show();
        window_->activateWindow();
    }
}

}  // namespace lumoset
