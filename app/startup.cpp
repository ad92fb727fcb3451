#include "app/startup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/companion_library.h"
#include "platform/private_folder.h"

namespace lumoset {

namespace {

int signalPipe[2] = {-1, -1};
std::atomic<bool> leaving{false};
QtMessageHandler nextHandler = nullptr;

void passOnMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message == QLatin1String("This plugin does not support propagateSizeHints()")) {
        return;
    }
    nextHandler(type, context, message);
}

void onTermination(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

void ensureRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') {
        return;
    }
    const std::filesystem::path privateFolder = privateTemporaryFolder();
    if (privateFolder.empty()) {
        return;
    }
    const std::filesystem::path folder = privateFolder / "runtime";
    if (makeOwnFolder(AT_FDCWD, folder)) {
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
}

void endAtOnceIfEndedEarly() {
    std::atexit([] {
        if (!leaving.load()) {
            std::_Exit(1);
        }
    });
}

void leaveNormally() {
    leaving = true;
}

void dropHeadlessNotices() {
    static std::once_flag once;
    std::call_once(once, [] { nextHandler = qInstallMessageHandler(passOnMessage); });
}

void closeWindowsOnTermination() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        QApplication::closeAllWindows();
    });
    struct sigaction action {};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace lumoset
