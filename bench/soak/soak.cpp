// Hours of use in a few minutes: the text-to-speech window, the translation window and picture
// recognition through the local service, each over and over, watching what the process holds.
//
//   soak_bench [--cycles N]     N cycles of each kind (1000 by default; scripts/test runs 200)
//
// Push to talk: the real window and recognizer on a tenth of a second of the dummy driver's
// silence. Text to speech: a three-sentence text through the real window on the real speech
// library, sound on SDL's dummy driver, with pause, resume and stop mixed in; the window is closed
// and opened again every 50 runs, and every saved WAV is checked whole (its header's sizes match
// its length). Translation: the real window against a fake service on 127.0.0.1, one request
// in ten answered with an error code, a cut connection or a trickle. Pictures: rendered lines
// read by the local recognition service.
//
// It reports resident memory after the first 100 cycles (half of a shorter soak) and after the
// last, and the open file descriptors and threads at those two points, and fails (exit status
// 1) when memory grew by more than 5 MB, a count differs, or a saved WAV is not whole.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/asr/recognition_job.h"
#include "app/asr/speech_recognition_window.h"
#include "app/globals.h"
#include "app/translate/translation_window.h"
#include "app/tts/speech_synthesis_window.h"
#include "ocr/recognition_client.h"
#include "platform/files.h"
#include "platform/run_directory.h"
#include "tests/fakes/http/raw_server.h"
#include "tests/fakes/translation_service/fake_translation_service.h"
#include "tests/ocr/pictures.h"
#include "tests/support/when_shown.h"
#include "translate/translation_client.h"
#include "tts/synthesis_run.h"

namespace {

namespace fs = std::filesystem;
using namespace lumoset;
using Clock = std::chrono::steady_clock;

constexpr double allowedGrowthMiB = 5.0;

// The process's resident memory in MiB.
double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        }
    }
    return 0;
}

std::size_t entries(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

struct Snapshot {
    double residentMiB = 0;
    std::size_t descriptors = 0;
    std::size_t threads = 0;
};

Snapshot snapshot() {
    return {residentMiB(), entries("/proc/self/fd"), entries("/proc/self/task")};
}

// Dispatches events until `done` holds or a minute passes.
bool waitFor(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

std::uint32_t little32(const Bytes& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Whether the WAV's header tells its length: RIFF size and data size.
bool wholeWav(const fs::path& file) {
    const Bytes bytes = readWholeFile(file);
    return bytes.size() >= 44 && little32(bytes, 4) == bytes.size() - 8 &&
           little32(bytes, 40) == bytes.size() - 44;
}

// The fake translation services run in a process of their own, so that what they record of
// every request is not taken for the program's memory: endpoints[0] translates, [1] answers
// with an error code, [2] cuts the connection, [3] trickles.
struct Services {
    pid_t process = 0;
    std::string endpoints[4];
};

[[noreturn]] void serveTranslations(int out) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    test::FakeTranslationService translating;
    test::FakeTranslationService refusing;
    refusing.setErrorCode("202");
    refusing.replyWith(test::FakeTranslationService::Reply::ErrorCode);
    fake::RawServer cutting([](const fake::ReceivedRequest&) { return fake::Reply{}; });
    fake::RawServer trickling([](const fake::ReceivedRequest&) {
        return fake::Reply{"HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n",
                           std::chrono::milliseconds(0), false, std::chrono::milliseconds(2), 20};
    });
    const std::string lines = translating.endpoint() + "\n" + refusing.endpoint() + "\n" +
                              cutting.url("/api") + "\n" + trickling.url("/api") + "\n";
    [[maybe_unused]] const ssize_t written = ::write(out, lines.data(), lines.size());
    ::close(out);
    for (;;) {
        ::pause();
    }
}

Services startTranslationServices() {
    Services services;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return services;
    }
    services.process = ::fork();
    if (services.process == 0) {
        ::close(pipeFds[0]);
        serveTranslations(pipeFds[1]);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    std::istringstream lines(text);
    for (std::string& endpoint : services.endpoints) {
        std::getline(lines, endpoint);
    }
    return services;
}

class Soak {
  public:
    explicit Soak(const Services& services) : services_(services) {}

    // One cycle of each kind; false when something went wrong that a person would see.
    bool cycle(int i) { return speak(i) && talk(i) && translate(i) && recognise(); }

    // Push to talk: the dummy driver's microphone records silence for a tenth of a second, and
    // the real recognizer answers (or, when no Mandarin model is named in LUMOSET_SPEECH_MODELS,
    // the window explains where one goes).
    bool talk(int i) {
        if (!listening_) {
            listening_ = new SpeechRecognitionWindow(&owner_);
            listening_->show();
        }
        // Without a model for the language the window explains where one goes in a message
        // box, which a person reads and closes.
        bool explained = false;
        const test::WhenShown<QMessageBox> read([&explained](QMessageBox* box) {
            explained = !box->text().isEmpty();
            box->accept();
        });
        QTest::mousePress(listening_->按钮1, Qt::LeftButton);
        QTest::qWait(100);
        QTest::mouseRelease(listening_->按钮1, Qt::LeftButton);
        if (!waitFor([] { return !recognitionJobBusy(); })) {
            std::fprintf(stderr, "soak: recognition %d did not end\n", i);
            return false;
        }
        if (!waitFor([&] { return explained || !listening_->编辑框1->toPlainText().isEmpty(); })) {
            std::fprintf(stderr, "soak: recognition %d showed nothing\n", i);
            return false;
        }
        return true;
    }

    SpeechSynthesisWindow* speechWindow() {
        if (!speech_) {
            speech_ = new SpeechSynthesisWindow(&owner_);
            speech_->show();
            waitFor([this] { return speech_->greeted(); });
        }
        return speech_;
    }

    bool speak(int i) {
        if (i > 0 && i % 50 == 0 && speech_) {
            speech_->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            waitFor([] { return !synthesisRunBusy(); });
        }
        SpeechSynthesisWindow* window = speechWindow();
        window->编辑框1->setPlainText(QStringLiteral("今天天气很好。我们去公园散步。明天再见。"));
        window->编辑框2->setText(QStringLiteral("soak%1").arg(i % 7));
        QTest::mouseClick(window->超级按钮1, Qt::LeftButton);
        switch (i % 4) {
            case 1:  // pause once the first sentence plays, then go on
                waitFor([] { return currentStream.load() != 0; });
                QTest::mouseClick(window->超级按钮2, Qt::LeftButton);
                QTest::mouseClick(window->超级按钮1, Qt::LeftButton);
                [[fallthrough]];
            case 2:  // stop
                QTest::mouseClick(window->超级按钮3, Qt::LeftButton);
                break;
            default:  // let it play: a stop after the speech is made keeps the soak short
                waitFor([window] {
                    return window->状态条1->currentMessage() ==
                           QStringLiteral("已经全部缓存到本地了");
                });
                QTest::mouseClick(window->超级按钮3, Qt::LeftButton);
        }
        if (!waitFor([] { return !synthesisRunBusy(); })) {
            std::fprintf(stderr, "soak: speech run %d did not end\n", i);
            return false;
        }
        const fs::path saved = audioFolder() / ("soak" + std::to_string(i % 7) + ".wav");
        if (!wholeWav(saved)) {
            std::fprintf(stderr, "soak: %s is not whole after run %d\n", saved.c_str(), i);
            return false;
        }
        return true;
    }

    bool translate(int i) {
        if (!translation_) {
            translation_ = new TranslationWindow(&owner_);
            translation_->show();
        }
        // One in ten goes wrong: an error code, a cut connection or a trickle.
        const int fault = i % 10 == 9 ? (i / 10) % 3 + 1 : 0;
        const std::string& endpoint = services_.endpoints[fault];
        changeProgramSettings([&](Settings& settings) { settings.translationEndpoint = endpoint; });
        translation_->编辑框1->setPlainText(QStringLiteral("你好，世界 %1").arg(i));
        QTest::mouseClick(translation_->超级按钮3, Qt::LeftButton);
        const bool shown = !translation_->编辑框2->toPlainText().isEmpty();
        if (shown != (fault == 0)) {
            std::fprintf(stderr, "soak: translation %d (fault %d) %s\n", i, fault,
                         shown ? "showed a translation" : "showed nothing");
            return false;
        }
        return true;
    }

    bool recognise() {
        const Outcome<std::vector<Text>> lines = recognizePictureLines(programSettings(), picture_);
        if (!lines || lines.value().empty()) {
            std::fprintf(stderr, "soak: the picture was not read\n");
            return false;
        }
        return true;
    }

    void preparePicture(const fs::path& folder) {
        picture_ = folder / "lines.png";
        writeWholeFile(picture_, toBytes(test::pictureFile(
                                     test::textPicture({QStringLiteral("图片转文字的测试"),
                                                        QStringLiteral("Hello Lumoset 2026")}),
                                     "PNG")));
    }

    void close() {
        delete speech_;
        delete translation_;
        delete listening_;
        waitFor([] { return !synthesisRunBusy(); });
    }

  private:
    QWidget owner_;
    QPointer<SpeechSynthesisWindow> speech_;
    QPointer<TranslationWindow> translation_;
    QPointer<SpeechRecognitionWindow> listening_;
    const Services& services_;
    fs::path picture_;
};

}  // namespace

int main(int argc, char** argv) {
    int cycles = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--cycles") == 0) {
            cycles = std::max(10, std::atoi(argv[i + 1]));
        }
    }
    // Before any thread starts: the services' process is forked from this one.
    const Services services = startTranslationServices();
    QTemporaryDir temporary;
    ::setenv("TMPDIR", temporary.path().toLocal8Bit().constData(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv(recognitionEndpointVariable, "local", 1);
    QApplication application(argc, argv);
    const fs::path run = fs::path(temporary.path().toStdString()) / "run";
    fs::create_directories(run);
    setRunDirectory(run);
    ensureFolder(cacheFolder());
    createGlobals();

    Soak soak(services);
    soak.preparePicture(run);
    // Caches, pools and the service's engines settle in the first cycles.
    const int baseline = std::min(100, cycles / 2);
    const auto started = Clock::now();
    Snapshot first;
    bool ok = true;
    for (int i = 0; i < cycles && ok; ++i) {
        ok = soak.cycle(i);
        if (i + 1 == baseline) {
            first = snapshot();
        }
    }
    const Snapshot last = snapshot();
    soak.close();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const double growth = last.residentMiB - first.residentMiB;
    std::printf("soak: %d cycles of speech, push to talk, translation and picture in %.0f s\n",
                cycles, seconds);
    std::printf("soak: resident memory %.1f MiB after %d cycles, %.1f MiB after %d (%+.1f)\n",
                first.residentMiB, baseline, last.residentMiB, cycles, growth);
    std::printf("soak: file descriptors %zu then %zu, threads %zu then %zu\n", first.descriptors,
                last.descriptors, first.threads, last.threads);
    ok = ok && growth <= allowedGrowthMiB && first.descriptors == last.descriptors &&
         first.threads == last.threads;
    std::printf("soak: %s\n", ok ? "passed" : "FAILED");
    ::kill(services.process, SIGKILL);
    ::waitpid(services.process, nullptr, 0);
    std::fflush(stdout);
    // The windows' workers are done; the globals go with the process.
    std::_Exit(ok ? 0 : 1);
}
