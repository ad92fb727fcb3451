#include "app/widgets/form_geometry.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace lumoset {

namespace {

constexpr double formFontPixels = 12;

}  // namespace

// The application font's size in pixels, worked out from its points as the toolkit does for a
// scalable font, without matching the font: a match would load the font database before the
// first window shows, several milliseconds of every start.
double formScale() {
    const QFont font = QApplication::font();
    double pixels = font.pixelSize();
    if (pixels <= 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const double dpi = QCoreApplication::testAttribute(Qt::AA_Use96Dpi) ? 96
                           : screen != nullptr ? std::round(screen->logicalDotsPerInchY())
                                               : 100;
        pixels = std::round(font.pointSizeF() * dpi / 72);
    }
    return std::max(1.0, pixels / formFontPixels);
}

int formPixels(int formLength) {
    return static_cast<int>(std::lround(formLength * formScale()));
}

void widenToText(QLabel* label) {
    const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text()) +
                       label->contentsMargins().left() + label->contentsMargins().right();
    if (needed > label->width()) {
        const QRect place = label->geometry();
        label->setGeometry(place.right() + 1 - needed, place.y(), needed, place.height());
    }
}

QSpinBox* arrowOnlyNumberBox(QWidget* parent, int min, int max, int value) {
    auto* box = new QSpinBox(parent);
    box->setRange(min, max);
    box->setValue(value);
    box->setAlignment(Qt::AlignCenter);
    box->findChild<QLineEdit*>()->setReadOnly(true);
    return box;
}

namespace {

// On the first show, takes the frame that the window system added off the inner size.
class FrameFitter : public QObject {
  public:
    FrameFitter(QWidget& window, QSize outer) : QObject(&window), window_(window), outer_(outer) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Show) {
            QTimer::singleShot(0, this, [this] { fit(); });
        }
        return false;
    }

  private:
    void fit() {
        const QSize frame = window_.frameGeometry().size() - window_.geometry().size();
        if (frame.width() > 0 || frame.height() > 0) {
            window_.setFixedSize(outer_ - frame);
        }
        window_.removeEventFilter(this);
        deleteLater();
    }

    QWidget& window_;
    QSize outer_;
};

}  // namespace

void setOuterGeometry(QWidget& window, int x, int y, int width, int height) {
    width = formPixels(width);
    height = formPixels(height);
    window.setFixedSize(width, height);
    window.move(x, y);
    window.installEventFilter(new FrameFitter(window, QSize(width, height)));
}

}  // namespace lumoset
