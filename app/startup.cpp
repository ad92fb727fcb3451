#include "app/startup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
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

void presentToDesktop() {
    QGuiApplication::setDesktopFileName(QStringLiteral(LUMOSET_APP_ID));
}

void showProgramIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/%1/" LUMOSET_APP_ID ".png").arg(size));
    }
    QApplication::setWindowIcon(icon);
}

namespace {

// Watches the whole application for the first paint, then hands the work to the event loop.
class FirstPaintWatch : public QObject {
  public:
    explicit FirstPaintWatch(std::function<void()> work) : QObject(qApp), work_(std::move(work)) {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !fired_) {
            fired_ = true;
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                work_();
                deleteLater();
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> work_;
    bool fired_ = false;
};

}  // namespace

void whenFirstDrawn(std::function<void()> work) {
    new FirstPaintWatch(std::move(work));
}

StartRequest readStartRequest(const QStringList& arguments) {
    static const QStringList features = {QStringLiteral("speak"), QStringLiteral("listen"),
                                         QStringLiteral("picture"), QStringLiteral("translate")};
    StartRequest request;
    request.usage = QStringLiteral(
        "Usage: lumoset [--open speak|listen|picture|translate] [--screen] [--action NAME]\n"
        "Text to speech, speech to text, picture to text and translation.\n\n"
        "  --open WINDOW  opens that window first; closing it shows the start window\n"
        "  --screen       with --open picture: starts by selecting an area of the screen\n"
        "  --action NAME  speak-selection, speak-clipboard, translate-selection, read-screen\n"
        "                 or stop: done by the Lumoset already running, or by this one\n"
        "  -h, --help     shows this text\n\n"
        "A Lumoset already running on the session bus is handed the request and shows it.\n"
        "The window toolkit's own options (-platform, -display, ...) are taken as well.\n");
    // Everything else is left to the window toolkit, whose options may come with one dash or two.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            request.help = true;
            continue;
        }
        if (argument == QLatin1String("--screen") || argument == QLatin1String("-screen")) {
            request.screen = true;
            continue;
        }
        if (argument == QLatin1String("--action") ||
            argument.startsWith(QLatin1String("--action="))) {
            if (argument.size() == 8 && i + 1 == arguments.size()) {
                request.complaint = QStringLiteral("--action needs an action");
                return request;
            }
            request.action = argument.size() == 8 ? arguments[++i] : argument.mid(9);
            if (!desktopActionNames.contains(request.action)) {
                request.complaint =
                    QStringLiteral("--action takes %1, not '%2'")
                        .arg(desktopActionNames.join(QStringLiteral(", ")), request.action);
                return request;
            }
            continue;
        }
        QString asked;
        if (argument == QLatin1String("--open") || argument == QLatin1String("-open")) {
            if (i + 1 == arguments.size()) {
                request.complaint = QStringLiteral("--open needs a window");
                return request;
            }
            asked = arguments[++i];
        } else if (argument.startsWith(QLatin1String("--open="))) {
            asked = argument.mid(7);
        } else {
            continue;
        }
        request.feature = static_cast<int>(features.indexOf(asked)) + 1;
        if (request.feature == 0) {
            request.complaint =
                QStringLiteral("--open takes speak, listen, picture or translate, not '%1'")
                    .arg(asked);
            return request;
        }
    }
    if (request.screen && request.feature != 3) {
        request.complaint = QStringLiteral("--screen goes with --open picture");
    } else if (!request.action.isEmpty() && request.feature != 0) {
        request.complaint = QStringLiteral("--action goes without --open");
    }
    return request;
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
        // Closing a feature window shows the start window again, which the next round closes.
        const auto anyShown = [] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            return std::any_of(windows.begin(), windows.end(),
                               [](const QWidget* window) { return window->isVisible(); });
        };
        for (int round = 0; round < 3 && anyShown(); ++round) {
            QApplication::closeAllWindows();
        }
        // Closed from inside a wait that dispatches events (the greeting being spoken), the last
        // window doesn't end the event loop by itself.
        if (!anyShown()) {
            QCoreApplication::quit();
        }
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
