// Start-up as a person sees it: Lumoset's start window against a bare Qt window of the same form
// and buttons (bench/startup/bare_window), each started as a new process, alternating, and timed
// from the start of the process to the moment its window is mapped on the X display. Resident
// memory is read half a second later, once the window is drawn.
//
// The display is $DISPLAY when it takes connections, otherwise a private Xvfb this benchmark
// starts (the output says which). Usage: startup_bench [rounds, default 9] [program] [reference]
// (by default the build's lumoset against the bare window).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/spawn.h"

namespace {

using Clock = std::chrono::steady_clock;

using lumoset::bench::spawn;

double residentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return 0;
}

struct Start {
    double ms = 0;
    double rssMiB = 0;
};

// Starts `program` and waits for the first top-level window mapped on the display.
Start timeStart(xcb_connection_t* connection, const std::string& program) {
    while (xcb_generic_event_t* stale = xcb_poll_for_event(connection)) {
        std::free(stale);
    }
    const Clock::time_point started = Clock::now();
    const pid_t pid = spawn({program});
    Start start;
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped) {
            start.ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            break;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    start.rssMiB = residentMiB(pid);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return start;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::string program = argc > 2 ? argv[2] : LUMOSET_PROGRAM;
    const std::string reference = argc > 3 ? argv[3] : BARE_WINDOW;
    // A private library folder and silent sound, as in the tests.
    char folderTemplate[] = "/tmp/startup-bench-XXXXXX";
    const std::string folder = ::mkdtemp(folderTemplate);
    ::setenv("TMPDIR", folder.c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::unsetenv("QT_QPA_PLATFORM");
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        const std::string runtime = folder + "/runtime";
        std::filesystem::create_directory(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }

    pid_t server = -1;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const char* given = std::getenv("DISPLAY");
    std::string where = std::string("the display given, ") + (given != nullptr ? given : "");
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        const std::string display = ":" + std::to_string(300 + ::getpid() % 600);
        server = spawn({"/usr/bin/Xvfb", display, "-nolisten", "tcp", "-noreset"});
        ::setenv("DISPLAY", display.c_str(), 1);
        where = "a private Xvfb " + display + " (no display was given)";
        for (int i = 0; i < 300; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            connection = xcb_connect(nullptr, nullptr);
            if (xcb_connection_has_error(connection) == 0) {
                break;
            }
            xcb_disconnect(connection);
            connection = nullptr;
        }
        if (connection == nullptr) {
            std::fprintf(stderr, "startup_bench: no X display could be reached\n");
            return 1;
        }
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    std::printf("Start-up to the visible start window on %s, %d alternating starts each\n",
                where.c_str(), rounds);
    std::printf("  program:   %s\n  reference: %s%s\n", program.c_str(), reference.c_str(),
                reference == BARE_WINDOW ? " (QWidget 361x207, four QPushButtons)" : "");
    std::vector<double> lumosetMs, bareMs, lumosetRss, bareRss;
    timeStart(connection, program);  // writes the companion libraries once
    for (int round = 0; round < rounds; ++round) {
        const Start bare = timeStart(connection, reference);
        const Start lumoset = timeStart(connection, program);
        bareMs.push_back(bare.ms);
        bareRss.push_back(bare.rssMiB);
        lumosetMs.push_back(lumoset.ms);
        lumosetRss.push_back(lumoset.rssMiB);
    }
    const double ms = median(lumosetMs), bare = median(bareMs);
    const double rss = median(lumosetRss), bareResident = median(bareRss);
    std::printf("medians: program %.1f ms, %.1f MiB; reference %.1f ms, %.1f MiB\n", ms, rss, bare,
                bareResident);
    std::printf("ratio %.2f (goal <= 1.3), resident above the reference %+.1f MiB (goal <= 8)\n",
                ms / bare, rss - bareResident);
    xcb_disconnect(connection);
    if (server > 0) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
