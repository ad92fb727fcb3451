#include "app/widgets/accessible.h"

#include <QWidget>

namespace lumoset {

void describeControls(QWidget& window, std::initializer_list<ControlDescription> descriptions) {
    for (const ControlDescription& description : descriptions) {
        auto* control = window.findChild<QWidget*>(QString::fromUtf8(description.control));
        if (control == nullptr) {
            continue;
        }
        if (description.name != nullptr) {
            control->setAccessibleName(QString::fromUtf8(description.name));
        }
        control->setAccessibleDescription(QString::fromUtf8(description.description));
    }
}

}  // namespace lumoset
