// The first use of the picture window against later ones, and closing the program after every
// window was used once. Each round is a new process that starts as the program does (offscreen,
// SDL's disk driver for the sound device and the microphone, the local recognition service):
// - picture first_ms / later_ms: from the "识别" click to the lines in the box, for the process's
//   first recognition (the window open for a second before, as a person picks a picture) and the
//   median of five more of the same pasted picture;
// - close_ms: from the click that closes the start window to the end of the process, after the
//   greeting was spoken, a recording heard, the picture read and the translation window opened;
//   the round also checks that the recognition service ended and the cache folder went.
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

// Uses every window once, then closes the start window. Writes the first and the median later
// recognition time, the close click's time (ms on the steady clock), the service's process id
// and the cache folder to `report`.
void useEveryWindowThenClose(MainWindow& start, FILE* report) {
    QTest::mouseClick(start.按钮3, Qt::LeftButton);
    auto* pictures = start.findChild<PictureTextWindow*>();
    waitPumping(1000);
    QApplication::clipboard()->setImage(picture());
    QTest::mouseClick(pictures->按钮4, Qt::LeftButton);
    std::vector<double> reads;
    for (int i = 0; i < 6; ++i) {
        pictures->编辑框3->clear();
        const double clicked = nowMs();
        QTest::mouseClick(pictures->按钮3, Qt::LeftButton);  // returns with the answer shown
        reads.push_back(pictures->编辑框3->toPlainText().isEmpty() ? -1 : nowMs() - clicked);
    }
    pictures->close();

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

    QTest::mouseClick(start.按钮4, Qt::LeftButton);
    waitPumping(200);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != &start && window->isVisible()) {
            window->close();
        }
    }
    waitPumping(300);
    std::vector<double> later(reads.begin() + 1, reads.end());
    std::sort(later.begin(), later.end());
    std::fprintf(report, "%.1f %.1f %.3f %d %s\n", reads.front(), later[later.size() / 2], nowMs(),
                 static_cast<int>(localRecognitionProcess()), cacheFolder().c_str());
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
    double firstReadMs = -1;
    double laterReadMs = -1;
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
    Round round;
    const bool read = std::fscanf(report, "%lf %lf %lf %d %4095s", &round.firstReadMs,
                                  &round.laterReadMs, &clicked, &service, cache) == 5;
    int status = 0;
    ::waitpid(child, &status, 0);
    const double ended = nowMs();
    std::fclose(report);
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {};
    }
    round.closeMs = ended - clicked;
    round.serviceEnded = service > 0 && ::kill(service, 0) != 0;
    round.cacheRemoved = !fs::exists(cache);
    return round;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char folderTemplate[] = "/tmp/first-use-bench-XXXXXX";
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
        "first_use_bench: %d rounds, each a new process that opens the picture window, "
        "waits a second and reads a pasted 480x120 picture of one English line six times "
        "through the local service, then speaks the greeting, hears a 1-second recording "
        "in English, opens the translation window and closes; offscreen, SDL's disk "
        "driver\n",
        rounds);
    std::vector<double> firsts;
    std::vector<double> laters;
    std::vector<double> closes;
    for (int i = 0; i < rounds; ++i) {
        const Round round = runRound(folder);
        std::printf(
            "round %d: first read %.1f ms, later reads %.1f ms; close click to process "
            "end %.1f ms, service ended: %s, cache removed: %s\n",
            i + 1, round.firstReadMs, round.laterReadMs, round.closeMs,
            round.serviceEnded ? "yes" : "no", round.cacheRemoved ? "yes" : "no");
        if (round.closeMs >= 0) {
            firsts.push_back(round.firstReadMs);
            laters.push_back(round.laterReadMs);
            closes.push_back(round.closeMs);
        }
    }
    const double first = median(firsts);
    const double later = median(laters);
    std::printf(
        "medians: first read %.1f ms, later reads %.1f ms (%.2fx; goal 1.2x or less); "
        "close %.1f ms (goal 300 ms or less)\n",
        first, later, later > 0 ? first / later : 0.0, median(closes));
    removeFolderTree(folder);
    return closes.size() == static_cast<std::size_t>(rounds) ? 0 : 1;
}
