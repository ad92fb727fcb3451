// Lumoset: text to speech, speech to text, picture to text and translation behind one window.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/desktop/bus_service.h"
#include "app/desktop/desktop_actions.h"
#include "app/desktop/desktop_presence.h"
#include "app/globals.h"
#include "app/main_window.h"
#include "app/ocr/picture_window.h"
#include "app/startup.h"
#include "app/widgets/fatal_error_box.h"
#include "platform/companion_library.h"
#include "platform/picture_cache.h"

int main(int argc, char** argv) {
    lumoset::keepPictureCachePrivate();
    lumoset::ensureRuntimeFolder();
    lumoset::dropHeadlessNotices();
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    const lumoset::StartRequest request = lumoset::readStartRequest(arguments);
    if (request.help || !request.complaint.isEmpty()) {
        if (!request.complaint.isEmpty()) {
            std::fprintf(stderr, "lumoset: %s\n", qUtf8Printable(request.complaint));
        }
        std::fputs(qUtf8Printable(request.usage), request.help ? stdout : stderr);
        return request.help ? 0 : 2;
    }
    QApplication app(argc, argv);
    // One Lumoset at a time: a second start hands its request to the first and ends.
    lumoset::BusService service;
    if (lumoset::claimBusName(service) == lumoset::BusClaim::taken) {
        const QString refusal = lumoset::handToRunningLumoset(request);
        if (refusal.isEmpty()) {
            // Nothing of this start needs tearing down, and the running Lumoset is at work now:
            // the teardown would only take the processor from it.
            std::fflush(stdout);
            std::_Exit(0);
        }
        std::fprintf(stderr, "lumoset: the running Lumoset did not take the request: %s\n",
                     qUtf8Printable(refusal));
        return 1;
    }
    lumoset::presentToDesktop();
    lumoset::showFatalErrorsInABox();
    lumoset::closeWindowsOnTermination();
    lumoset::createGlobals();
    lumoset::endAtOnceIfEndedEarly();
    lumoset::whenFirstDrawn([] {
        lumoset::showProgramIcon();
        lumoset::removeUnusedCompanionFolders();
    });
    int result = 0;
    bool workersFinished = true;
    {
        lumoset::MainWindow window;
        lumoset::DesktopActions actions(window);
        lumoset::DesktopPresence presence(actions, window);
        service.serve(actions);
        // Started for an action, the program shows no window of its own and ends once the
        // action is over, unless a window has been opened meanwhile or it stays in the tray.
        QTimer idleWatch;
        if (!request.action.isEmpty()) {
            QTimer::singleShot(0, &actions,
                               [&actions, action = request.action] { actions.run(action); });
            if (!presence.staysInTray()) {
                QObject::connect(&idleWatch, &QTimer::timeout, &app, [&actions] {
                    const QWidgetList windows = QApplication::topLevelWidgets();
                    const bool shown = std::any_of(windows.begin(), windows.end(),
                                                   [](const QWidget* w) { return w->isVisible(); });
                    if (!shown && !actions.busy()) {
                        QCoreApplication::quit();
                    }
                });
                idleWatch.start(250);
            }
        } else if (request.feature > 0) {
            QWidget* feature = window.openFeature(request.feature);
            if (auto* picture = qobject_cast<lumoset::PictureTextWindow*>(feature);
                picture != nullptr && request.screen) {
                picture->selectScreenArea();
            }
        } else {
            window.show();
        }
        result = app.exec();
        idleWatch.stop();
        // Ended from the tray or after an action, the start window may never have closed.
        window.finishWorkers();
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
