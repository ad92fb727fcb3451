#include "app/ocr/area_overlay.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace lumoset {

namespace {

// Smaller drags are taken for a click that selects nothing.
constexpr int smallestSide = 3;

}  // namespace

AreaOverlay::AreaOverlay(const FrozenScreen& frozen) : QWidget(nullptr), frozen_(frozen) {
    setObjectName(QStringLiteral("截图遮罩"));
    setWindowTitle(QStringLiteral("截图识别"));
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setScreen(frozen.screen);
    setGeometry(frozen.screen->geometry());
}

void AreaOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(rect(), frozen_.picture);
    const QRect area = selection();
    QRegion dimmed(rect());
    if (dragging_ || !area.isEmpty()) {
        dimmed -= QRegion(area);
    }
    painter.setClipRegion(dimmed);
    painter.fillRect(rect(), QColor(0, 0, 0, 120));
    painter.setClipping(false);
    if (area.isEmpty()) {
        return;
    }
    painter.setPen(QPen(QColor(30, 144, 255), 1));
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    const QRect pixels = devicePixelsOf(
        area, frozen_.picture.width() / qreal(width() > 0 ? width() : 1), frozen_.picture.size());
    const QString size = QStringLiteral("%1 × %2").arg(pixels.width()).arg(pixels.height());
    const QFontMetrics metrics(font());
    QRect label(0, 0, metrics.horizontalAdvance(size) + 8, metrics.height() + 4);
    label.moveBottomLeft(area.topLeft() - QPoint(0, 2));
    if (label.top() < 0) {
        label.moveTopLeft(area.topLeft() + QPoint(2, 2));
    }
    painter.fillRect(label, QColor(0, 0, 0, 200));
    painter.setPen(Qt::white);
    painter.drawText(label, Qt::AlignCenter, size);
}

void AreaOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        emit cancelled();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        start_ = end_ = event->position().toPoint();
        update();
    }
}

void AreaOverlay::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        end_ = event->position().toPoint();
        update();
    }
}

void AreaOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton) {
        return;
    }
    dragging_ = false;
    end_ = event->position().toPoint();
    // The corner under the pointer belongs to the area.
    const QRect area = selection().intersected(rect());
    if (area.width() < smallestSide || area.height() < smallestSide) {
        start_ = end_;
        update();
        return;
    }
    emit selected(area);
}

void AreaOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        emit cancelled();
        return;
    }
    QWidget::keyPressEvent(event);
}

AreaSelection::AreaSelection(const QList<FrozenScreen>& screens, QObject* parent)
    : QObject(parent) {
    for (const FrozenScreen& frozen : screens) {
        auto* overlay = new AreaOverlay(frozen);
        overlays_.append(overlay);
        connect(overlay, &AreaOverlay::cancelled, this, [this] {
            finish();
            emit cancelled();
        });
        // Closed by the window system or at the program's end: the same as a cancel.
        connect(overlay, &QObject::destroyed, this, [this] {
            if (!finished_) {
                finish();
                emit cancelled();
            }
        });
        connect(overlay, &AreaOverlay::selected, this, [this, overlay](const QRect& area) {
            const FrozenScreen frozen = overlay->frozen();
            finish();
            emit chosen(cutArea(frozen, area), ScreenArea{frozen.screen->name(), area});
        });
    }
    for (AreaOverlay* overlay : overlays_) {
        overlay->show();
        overlay->raise();
    }
    if (!overlays_.isEmpty()) {
        overlays_.constFirst()->activateWindow();
        overlays_.constFirst()->setFocus();
        // Esc reaches the overlay even where the window system gives it no focus.
        overlays_.constFirst()->grabKeyboard();
    }
}

AreaSelection::~AreaSelection() {
    finished_ = true;
    finish();
}

void AreaSelection::finish() {
    finished_ = true;
    for (const QPointer<AreaOverlay>& overlay : overlays_) {
        if (overlay) {
            overlay->releaseKeyboard();
            overlay->close();
        }
    }
    overlays_.clear();
}

}  // namespace lumoset
