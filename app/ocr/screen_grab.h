// Reading pictures off the screen: directly where the window system allows it (X11), through
// the desktop portal's Screenshot interface where it doesn't (Wayland).
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <functional>

class QScreen;

namespace lumoset {

// One screen as it looked at one moment: its picture in device pixels.
struct FrozenScreen {
    QScreen* screen = nullptr;
    QPixmap picture;
};

// An area of one screen, in the screen's own logical pixels (its top left corner is 0, 0).
struct ScreenArea {
    QString screen;  // the screen's name
    QRect area;
    bool isNull() const { return area.isEmpty(); }
};

// The area selected last, read again by "same area"; kept until the program ends.
extern ScreenArea lastScreenArea;

// Whether this program may read the screen itself; false on Wayland, where only the desktop
// portal may. Replaceable, so that a test can take the portal's path on any platform.
extern std::function<bool()> screenIsReadable;

// Every screen of the desktop as it is now.
QList<FrozenScreen> freezeScreens();

// The device pixels of `area` (logical pixels) on a screen drawn at `ratio` device pixels per
// logical pixel, within a picture of `pictureSize` device pixels.
QRect devicePixelsOf(const QRect& area, qreal ratio, const QSize& pictureSize);

// The part of `frozen` that `area` covers, at full device resolution.
QImage cutArea(const FrozenScreen& frozen, const QRect& area);

// `area` read off the screen now; a null picture when its screen is gone.
QImage grabArea(const ScreenArea& area);

// One request to the desktop portal for a screenshot, in which the desktop lets the user choose
// the area. Ends with exactly one of the two signals, after request() has returned.
class PortalScreenshot : public QObject {
    Q_OBJECT

  public:
    explicit PortalScreenshot(QObject* parent = nullptr);
    void request();

  signals:
    void taken(const QImage& picture);
    // Why no picture came, for the status bar: no portal, a refusal, a cancel.
    void failed(const QString& reason);

  private slots:
    void onResponse(uint response, const QVariantMap& results);

  private:
    void fail(const QString& reason);
    bool ended_ = false;
};

}  // namespace lumoset
