// Taking a picture off the screen for a window, which steps aside while the screen is read.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>

class QWidget;

namespace lumoset {

class AreaSelection;

class ScreenCapture : public QObject {
    Q_OBJECT

  public:
    // `window` is hidden while the screen is read and shown again afterwards, when it was shown.
    explicit ScreenCapture(QWidget* window);

    // Lets the user select an area on the frozen screens; where the screen can't be read
    // directly, asks the desktop portal, which lets the user choose. Ignored while a capture runs.
    void selectArea();

    // Reads the area selected last again, without selecting.
    void readLastArea();

    // Whether a capture is under way: an area being selected, the screen or the portal read.
    bool running() const { return running_; }

  signals:
    // A picture came; the window is back.
    void taken(const QImage& picture, const QString& description);
    // Why no picture came, or what the capture is waiting for, for the status bar. A cancelled
    // selection says nothing: the window simply comes back as it was.
    void told(const QString& text);

  private:
    void askPortal();
    void comeBack();

    QWidget* window_;
    bool running_ = false;
    bool wasShown_ = true;
};

}  // namespace lumoset
