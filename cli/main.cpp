// lumoset-cli: Lumoset's four conversions from the command line, without a display.
#include <pthread.h>
#include <signal.h>

#include <QCoreApplication>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "cli/commands.h"
#include "cli/console.h"
#include "platform/picture_cache.h"
#include "platform/web_transport.h"
#include "tts/synthesis_run.h"

namespace {

using namespace lumoset::cli;

constexpr char usage[] =
    "Usage: lumoset-cli COMMAND [OPTIONS]\n"
    "Lumoset's conversions from the command line.\n"
    "\n"
    "Commands:\n"
    "  speak [TEXT] [-o FILE.wav] [--voice NAME] [--speed N] [--pitch N] [--volume N] [--play]\n"
    "                     text to speech, into a WAV file or to the speakers\n"
    "  transcribe FILE.wav [--language LANGUAGE]\n"
    "                     speech to text\n"
    "  read PICTURE_OR_ADDRESS...\n"
    "                     picture to text\n"
    "  translate [TEXT] --to zh|ja|en|ko|fr|ru|pt|es|vi\n"
    "                     translation\n"
    "  voices             lists the voices of speak with the engine and model of each\n"
    "  models [install ID | install ARCHIVE --as ID | remove ID]\n"
    "                     the catalogue of speech models; installs or removes one\n"
    "\n"
    "TEXT is UTF-8; without it, or as \"-\", standard input is read, 16 MiB at most.\n"
    "\"lumoset-cli COMMAND --help\" tells more of each command.\n"
    "Exit status: 0 done, 1 the work failed, 2 the command line was wrong.\n";

// Ctrl+C or a termination while speech is made ends the run as the program's end does: the
// speech is abandoned and no partial file stays. Anything else ends at once; the other
// commands leave no file behind. The signals wait for a thread of their own, so the work's own
// threads never see them.
class Interruption {
  public:
    Interruption() {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        watcher_ = std::thread([this] { watch(); });
    }
    ~Interruption() {
        over_ = true;
        watcher_.join();
    }
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    bool interrupted() const { return interrupted_.load(); }

  private:
    void watch() {
        const timespec poll{0, 100'000'000};
        while (!over_.load()) {
            if (sigtimedwait(&signals_, nullptr, &poll) > 0) {
                interrupted_ = true;
                if (modelInstallBusy()) {
                    cancelModelInstall();  // the install cleans up after itself
                    continue;
                }
                if (!lumoset::synthesisRunBusy()) {
                    lumoset::removePictureCache();
                    abandonScratchFolders();
                    std::_Exit(130);
                }
                lumoset::finishSpeechSynthesis(-1);
            }
        }
    }

    sigset_t signals_;
    std::atomic<bool> over_{false};
    std::atomic<bool> interrupted_{false};
    std::thread watcher_;
};

int run(const QStringList& arguments) {
    if (arguments.size() < 2) {
        std::fputs(usage, stderr);
        return usageError;
    }
    const QString command = arguments[1];
    if (command == QStringLiteral("--help") || command == QStringLiteral("-h")) {
        std::fputs(usage, stdout);
        return succeeded;
    }
    if (command == QStringLiteral("--version") || command == QStringLiteral("-v")) {
        std::printf("lumoset-cli %s\n",
                    QCoreApplication::applicationVersion().toUtf8().constData());
        return succeeded;
    }
    // The command's own parser sees "lumoset-cli COMMAND" as the program.
    QStringList rest = arguments.mid(2);
    rest.prepend(arguments[0] + QLatin1Char(' ') + command);
    if (command == QStringLiteral("speak")) {
        return speak(rest);
    }
    if (command == QStringLiteral("voices")) {
        return voices(rest);
    }
    if (command == QStringLiteral("transcribe")) {
        return transcribe(rest);
    }
    if (command == QStringLiteral("read")) {
        return read(rest);
    }
    if (command == QStringLiteral("translate")) {
        return translate(rest);
    }
    if (command == QStringLiteral("models")) {
        return models(rest);
    }
    return reportUsage({}, QStringLiteral("unknown command \"%1\"").arg(command));
}

}  // namespace

int main(int argc, char** argv) {
    // Only read decodes pictures; the other commands make nothing in $TMPDIR they needn't.
    if (argc > 1 && std::strcmp(argv[1], "read") == 0) {
        lumoset::keepPictureCachePrivate();  // before any thread
    }
    Interruption interruption;
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumoset-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMOSET_VERSION));
    // Arguments are UTF-8 whatever the locale says; file names may be any bytes.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << argumentText(argv[i]);
    }
    lumoset::useWebModule(lumoset::cli::cliSettings().trustedAuthorities);
    const int status = run(arguments);
    std::fflush(stdout);
    return interruption.interrupted() ? 130 : status;
}
