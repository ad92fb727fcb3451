// Placing a window by its outer size, frame included, as its form gives it.
#pragma once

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

}  // namespace lumoset
