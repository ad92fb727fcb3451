// Lumoset: text to speech, speech to text, picture to text and translation behind one window.
#include <QApplication>
#include <cstdlib>

#include "app/globals.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "app/widgets/fatal_error_box.h"
#include "platform/companion_library.h"

int main(int argc, char** argv) {
    lumoset::ensureRuntimeFolder();
    lumoset::dropHeadlessNotices();
    QApplication app(argc, argv);
    lumoset::showFatalErrorsInABox();
    lumoset::closeWindowsOnTermination();
    lumoset::createGlobals();
    lumoset::removeUnusedCompanionFolders();
    lumoset::endAtOnceIfEndedEarly();
    int result = 0;
    bool workersFinished = true;
    {
        lumoset::MainWindow window;
        window.show();
        result = app.exec();
        workersFinished = window.workersFinished();
    }
    // A worker that would not end in time still uses the globals: leave without releasing them.
    if (!workersFinished) {
        std::_Exit(result);
    }
    lumoset::releaseGlobals();
    lumoset::leaveNormally();
    return result;
}
