// Runs a test executable inside a QApplication, as the program's own windows need one. The
// user's settings are kept in the test's temporary folder, never in the user's own.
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
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QDir::tempPath() + QStringLiteral("/settings"));
    // Exchanges go through the web module, as the program's do.
    lumoset::useWebModule();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
