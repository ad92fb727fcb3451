// Answering a modal dialog from a test without leaving it stuck in the dialog's event loop.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

namespace lumoset::test {

// While it lives, runs `handle` on the first modal dialog of type `Dialog` that shows, from
// inside the dialog's own event loop.
template <typename Dialog>
class WhenShown {
  public:
    explicit WhenShown(std::function<void(Dialog*)> handle) {
        QObject::connect(&timer_, &QTimer::timeout, [this, handle] {
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (dialog != nullptr && dialog->isVisible()) {
                timer_.stop();
                handle(dialog);
            }
        });
        timer_.start(10);
    }

  private:
    QTimer timer_;
};

}  // namespace lumoset::test
