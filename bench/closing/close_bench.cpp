// Closing the program after every window was used once: from the click that closes the start
// window to the end of the process, the local recognition service ended and the cache removed.
// Each round is a child process that starts as the program does (offscreen, SDL's disk driver for
// the sound device and the microphone, the local recognition service), speaks the greeting,
// hears a phrase, reads a picture and opens the translation window, then closes the start window
// the way main() ends. The parent times the close and checks what is left.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/asr/recognition_job.h"
#include "app/asr/speech_recognition_window.h"
#include "app/globals.h"
#include "app/main_window.h"
#include "app/ocr/picture_window.h"
#include "app/startup.h"
#include "app/tts/speech_synthesis_window.h"
#include "ocr/local_recognition_service.h"
#include "platform/files.h"
#include "platform/pump.h"
#include "platform/run_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace lumoset;
using Clock = std::chrono::steady_clock;

double nowMs() {
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

template <typename Done>
bool waitFor(Done done, int milliseconds) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done() && Clock::now() < deadline) {
        waitPumping(5);
    }
    return done();
}

QImage picture() {
    QImage image(480, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(28);
    painter.setFont(font);
    painter.drawText(20, 70, QStringLiteral("Closing time 21:00"));
    painter.end();
    return image;
}

// Uses every window once, then closes the start window. Writes the close click's time (ms on the
// steady clock), the service's process id and the cache folder to `report`.
void useEveryWindowThenClose(MainWindow& start, FILE* report) {
    QTest::mouseClick(start.按钮1, Qt::LeftButton);
    auto* speak = start.findChild<SpeechSynthesisWindow*>();
    waitFor([&] { return speak->greeted(); }, 30000);
    speak->close();

    QTest::mouseClick(start.按钮2, Qt::LeftButton);
    auto* listen = start.findChild<SpeechRecognitionWindow*>();
    listen->组合框1->setCurrentIndex(2);  // English: its model is part of the system
    waitPumping(300);
    QTest::mousePress(listen->按钮1, Qt::LeftButton);
    waitPumping(1000);
    QTest::mouseRelease(listen->按钮1, Qt::LeftButton);
    waitFor([] { return !recognitionJobBusy(); }, 30000);
    listen->close();

    QTest::mouseClick(start.按钮3, Qt::LeftButton);
    auto* pictures = start.findChild<PictureTextWindow*>();
    QApplication::clipboard()->setImage(picture());
    QTest::mouseClick(pictures->按钮4, Qt::LeftButton);
    QTest::mouseClick(pictures->按钮3, Qt::LeftButton);
    pictures->close();

    QTest::mouseClick(start.按钮4, Qt::LeftButton);
    waitPumping(200);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != &start && window->isVisible()) {
            window->close();
        }
    }
    waitPumping(300);
    std::fprintf(report, "%.3f %d %s\n", nowMs(), static_cast<int>(localRecognitionProcess()),
                 cacheFolder().c_str());
    std::fflush(report);
    start.close();
}

// The child: the program's own start and end around the use of its windows.
int runProgram(const fs::path& folder, FILE* report) {
    int argc = 1;
    char name[] = "lumoset";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    setRunDirectory(folder);
    createGlobals();
    int result = 0;
    bool workersFinished = true;
    {
        MainWindow start;
        start.show();
        QTimer::singleShot(0, &start, [&] { useEveryWindowThenClose(start, report); });
        result = QApplication::exec();
        workersFinished = start.workersFinished();
    }
    if (!workersFinished) {
        std::_Exit(result);
    }
    releaseGlobals();
    leaveNormally();
    return result;
}

struct Round {
    double closeMs = -1;
    bool serviceEnded = false;
    bool cacheRemoved = false;
};

Round runRound(const fs::path& folder) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return {};
    }
    std::fflush(stdout);  // the child must not print the parent's lines again
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        FILE* report = ::fdopen(pipeEnds[1], "w");
        std::exit(runProgram(folder, report));
    }
    ::close(pipeEnds[1]);
    FILE* report = ::fdopen(pipeEnds[0], "r");
    double clicked = 0;
    int service = 0;
    char cache[4096] = {};
    const bool read = std::fscanf(report, "%lf %d %4095s", &clicked, &service, cache) == 3;
    int status = 0;
    ::waitpid(child, &status, 0);
    const double ended = nowMs();
    std::fclose(report);
    Round round;
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return round;
    }
    round.closeMs = ended - clicked;
    round.serviceEnded = service > 0 && ::kill(service, 0) != 0;
    round.cacheRemoved = !fs::exists(cache);
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char folderTemplate[] = "/tmp/close-bench-XXXXXX";
    const fs::path folder = ::mkdtemp(folderTemplate);
    ::setenv("TMPDIR", folder.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("LUMOSET_OCR_ENDPOINT", "local", 1);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", (folder / "device.raw").c_str(), 1);
    const std::string microphone((folder / "microphone.raw").string());
    std::FILE* silence = std::fopen(microphone.c_str(), "wb");
    const std::vector<char> second(32000, 0);
    std::fwrite(second.data(), 1, second.size(), silence);
    std::fclose(silence);
    ::setenv("SDL_DISKAUDIOFILEIN", microphone.c_str(), 1);
    std::printf(
        "close_bench: %d rounds, each a new process that used every window once "
        "(greeting, a 1-second recording heard in English, a picture read by the local service, "
        "the "
        "translation window), offscreen with SDL's disk driver\n",
        rounds);
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const Round round = runRound(folder);
        std::printf(
            "round %d: close click to process end %.1f ms, service ended: %s, cache "
            "removed: %s\n",
            i + 1, round.closeMs, round.serviceEnded ? "yes" : "no",
            round.cacheRemoved ? "yes" : "no");
        if (round.closeMs >= 0) {
            times.push_back(round.closeMs);
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("median close: %.1f ms (goal: 300 ms or less)\n",
                times.empty() ? -1.0 : times[times.size() / 2]);
    removeFolderTree(folder);
    return times.size() == static_cast<std::size_t>(rounds) ? 0 : 1;
}
