#include "app/widgets/fatal_error_box.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QThread>

#include "platform/companion_library.h"

namespace lumoset {

void showFatalErrorsInABox() {
    setFatalErrorReporter([](const std::string& message) {
        // A box needs a screen and the UI thread; without them standard error is all there is.
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (app != nullptr && QThread::currentThread() == app->thread() &&
            QGuiApplication::platformName() != QLatin1String("offscreen")) {
            QMessageBox::critical(nullptr, QStringLiteral("错误"), QString::fromStdString(message));
        }
    });
}

}  // namespace lumoset
