// Placing a window by its outer size, frame included, as its form gives it.
#pragma once

#include <QSpinBox>
#include <QString>
#include <QWidget>

namespace lumoset {

// Moves `window` to `x`, `y` and gives it the outer size `width` × `height`. Where the window
// system adds a frame, the inner size shrinks by the frame once the window is shown.
void setOuterGeometry(QWidget& window, int x, int y, int width, int height);

// Gives a control of a form its form name as object name and its place inside the window.
template <typename Control>
Control* placeControl(Control* control, const char* name, int x, int y, int width, int height) {
    control->setObjectName(QString::fromUtf8(name));
    control->setGeometry(x, y, width, height);
    return control;
}

// A read-only number box from `min` to `max` holding `value`, centred, that only its up-down
// arrows change.
QSpinBox* arrowOnlyNumberBox(QWidget* parent, int min, int max, int value);

}  // namespace lumoset
