// Runs a test executable inside a QApplication, as the program's own windows need one. The
// user's settings are kept in the test's temporary folder, never in the user's own, and each run
// starts without any.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QSettings>

#include "platform/web_transport.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QString settings = QDir::tempPath() + QStringLiteral("/settings");
    QDir(settings).removeRecursively();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings);
    // Exchanges go through the web module, as the program's do.
    lumoset::useWebModule();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
