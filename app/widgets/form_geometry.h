// Placing a window and its controls as its form gives them. Forms are drawn in pixels for a
// 12-pixel font; with a larger font every place and size grows in proportion, so captions keep
// their room.
#pragma once

#include <QLabel>
#include <QSpinBox>
#include <QString>
#include <QWidget>

namespace lumoset {

// How much larger than the forms' 12-pixel font the application's font is; never below 1.
double formScale();

// A length of a form in pixels at the application's font.
int formPixels(int formLength);

// Moves `window` to `x`, `y` and gives it the outer size `width` × `height` (both grown with the
// font). Where the window system adds a frame, the inner size shrinks by the frame once the
// window is shown.
void setOuterGeometry(QWidget& window, int x, int y, int width, int height);

// Gives a control its form name as object name.
template <typename Control>
Control* nameControl(Control* control, const char* name) {
    control->setObjectName(QString::fromUtf8(name));
    return control;
}

// Gives a control of a form its form name as object name and its place inside the window.
template <typename Control>
Control* placeControl(Control* control, const char* name, int x, int y, int width, int height) {
    control->setGeometry(formPixels(x), formPixels(y), formPixels(width), formPixels(height));
    return nameControl(control, name);
}

// Widens `label` to its whole text where the form made it narrower, keeping its right edge, so
// it still ends at the control it names.
void widenToText(QLabel* label);

// A read-only number box from `min` to `max` holding `value`, centred, that only its up-down
// arrows change.
QSpinBox* arrowOnlyNumberBox(QWidget* parent, int min, int max, int value);

}  // namespace lumoset
