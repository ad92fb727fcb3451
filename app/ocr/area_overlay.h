// The frozen screens on which the user drags out the area to read.
#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include "app/ocr/screen_grab.h"

namespace lumoset {

// One screen's frozen picture, full screen and dimmed outside the area being dragged, with the
// area's size in device pixels beside it.
class AreaOverlay : public QWidget {
    Q_OBJECT

  public:
    explicit AreaOverlay(const FrozenScreen& frozen);

    const FrozenScreen& frozen() const { return frozen_; }
    QRect selection() const { return QRect(start_, end_).normalized(); }

  signals:
    void selected(const QRect& area);
    void cancelled();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    FrozenScreen frozen_;
    QPoint start_;
    QPoint end_;
    bool dragging_ = false;
};

// Area selection across every screen: an overlay on each, until an area is dragged out on one
// of them, or Esc, a right click or an overlay closed by other means cancels. Ends with exactly
// one of the two signals; the overlays are closing by then.
class AreaSelection : public QObject {
    Q_OBJECT

  public:
    explicit AreaSelection(const QList<FrozenScreen>& screens, QObject* parent = nullptr);
    ~AreaSelection() override;

  signals:
    void chosen(const QImage& picture, const ScreenArea& area);
    void cancelled();

  private:
    void finish();

    QList<QPointer<AreaOverlay>> overlays_;
    bool finished_ = false;
};

}  // namespace lumoset
