// What a screen reader says of a window's controls.
#pragma once

#include <initializer_list>

class QWidget;

namespace lumoset {

struct ControlDescription {
    const char* control;      // the control's objectName
    const char* name;         // null: the control's own caption
    const char* description;  // what it does
};

// Gives the controls of `window` their accessible names and descriptions.
void describeControls(QWidget& window, std::initializer_list<ControlDescription> descriptions);

}  // namespace lumoset
