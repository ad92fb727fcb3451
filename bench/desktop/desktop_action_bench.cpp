// How soon the selection is heard after a desktop action, with Lumoset running: from the global
// shortcut's key event (sent by xdotool; its start is counted too) and from the start of
// "lumoset --action speak-selection", to the first audible sample at SDL's disk device (blocks
// of 1024 frames, 23 ms). Everything runs on a private Xvfb and a private session bus; this
// process owns the PRIMARY selection. Each round waits for the speech before to end.
// Usage: desktop_action_bench [rounds, default 9]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/spawn.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using lumoset::bench::spawn;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the device output from byte `from` on holds an audible sample; `end` gets its size.
bool audibleFrom(const fs::path& device, std::size_t from, std::size_t& end) {
    const std::string bytes = readAll(device);
    end = bytes.size();
    for (std::size_t at = from & ~std::size_t{1}; at + 2 <= bytes.size(); at += 2) {
        std::int16_t sample;
        std::memcpy(&sample, bytes.data() + at, 2);
        if (std::abs(sample) > 300) {
            return true;
        }
    }
    return false;
}

// Dispatches this process's events (the selection is served from them) until `done` or 20 s.
template <typename Done>
bool pumpUntil(Done done) {
    const auto limit = Clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (Clock::now() > limit) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const fs::path folder =
        fs::temp_directory_path() / ("lumoset-desktop-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string display = ":" + std::to_string(300 + ::getpid() % 600);
    const pid_t server = spawn({"/usr/bin/Xvfb", display, "-nolisten", "tcp", "-noreset"});
    const std::string address = "unix:path=" + (folder / "bus").string();
    const pid_t bus =
        spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address});
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    const fs::path device = folder / "device.raw";
    ::setenv("SDL_DISKAUDIOFILE", device.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    for (int i = 0; i < 200 && !fs::exists("/tmp/.X11-unix/X" + display.substr(1)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    for (int i = 0; i < 200 && !fs::exists(folder / "bus"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    QApplication app(argc, argv);
    QGuiApplication::clipboard()->setText(QStringLiteral("你好。"), QClipboard::Selection);

    // The program from a copy in the benchmark's folder, so that its working folders are there.
    const fs::path program = folder / "lumoset";
    fs::copy_file(LUMOSET_PROGRAM, program);
    const pid_t lumoset = spawn({program.string()});
    QDBusConnection session = QDBusConnection::sessionBus();
    const bool up = pumpUntil([&] {
        return session.interface()
            ->isServiceRegistered(QStringLiteral("org.lumoset.Lumoset"))
            .value();
    });
    // `times`: to the first sound; `helperTimes`: to the end of the process that asked.
    const auto measure = [&](const std::vector<std::string>& command, std::vector<double>& times,
                             std::vector<double>& helperTimes) {
        for (int round = 0; round <= rounds; ++round) {
            std::size_t before = 0;
            audibleFrom(device, 0, before);
            const auto start = Clock::now();
            const pid_t helper = spawn(command);
            std::size_t end = 0;
            double helperEnded = 0;
            const auto since = [&start] {
                return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            };
            const bool heard = pumpUntil([&] {
                if (helperEnded == 0 && ::waitpid(helper, nullptr, WNOHANG) == helper) {
                    helperEnded = since();
                }
                return audibleFrom(device, before, end);
            });
            const double ms = since();
            if (helperEnded == 0) {
                ::waitpid(helper, nullptr, 0);
                helperEnded = since();
            }
            // The first round loads the speech library and voice: not what a press costs.
            if (heard && round > 0) {
                times.push_back(ms);
                helperTimes.push_back(helperEnded);
            }
            // The speech ends: half a second of the device's output without a sound.
            pumpUntil([&] {
                std::size_t size = 0;
                audibleFrom(device, 0, size);
                return size > end + 88200 && !audibleFrom(device, size - 88200, size);
            });
        }
    };
    std::vector<double> shortcut;
    std::vector<double> xdotool;
    std::vector<double> action;
    std::vector<double> secondStart;
    if (up) {
        measure({"/usr/bin/xdotool", "key", "ctrl+alt+s"}, shortcut, xdotool);
        measure({program.string(), "--action", "speak-selection"}, action, secondStart);
    }
    ::kill(lumoset, SIGTERM);
    ::waitpid(lumoset, nullptr, 0);
    ::kill(bus, SIGTERM);
    ::kill(server, SIGTERM);
    ::waitpid(bus, nullptr, 0);
    ::waitpid(server, nullptr, 0);
    fs::remove_all(folder);
    if (shortcut.empty() || action.empty()) {
        std::fprintf(stderr, "desktop_action_bench: no sound was heard\n");
        return 1;
    }
    std::printf("%-48s %8s %8s %8s  target\n", "", "median", "max", "rounds");
    std::printf("%-48s %6.1f ms %6.1f ms %8zu  <= 100 ms\n",
                "shortcut key (xdotool) to first sound", median(shortcut),
                *std::max_element(shortcut.begin(), shortcut.end()), shortcut.size());
    std::printf("%-48s %6.1f ms %6.1f ms %8zu  <= 150 ms\n",
                "lumoset --action speak-selection to first sound", median(action),
                *std::max_element(action.begin(), action.end()), action.size());
    std::printf("%-48s %6.1f ms %6.1f ms\n", "  of which xdotool ran (start to end)",
                median(xdotool), *std::max_element(xdotool.begin(), xdotool.end()));
    std::printf("%-48s %6.1f ms %6.1f ms\n", "  of which the second start ran (start to end)",
                median(secondStart), *std::max_element(secondStart.begin(), secondStart.end()));
    return 0;
}
