// The program as a person starts it from a terminal, on a machine without a sound card: its
// window comes up, it says nothing on standard error but its own one line about the missing
// sound, and asked to end by a signal it closes as when its window is closed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace lumoset {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(ProgramStart, WithoutASoundCardItSaysSoOnceAndNothingElse) {
    // The program's copy beside this test, so that its working folders are this test's own.
    const fs::path program = fs::current_path() / "lumoset";
    ASSERT_TRUE(fs::exists(program));
    const test::TempDir tmp;
    std::map<std::string, std::string> environment = test::currentEnvironment();
    environment.erase("DISPLAY");
    environment.erase("WAYLAND_DISPLAY");
    environment.erase("XDG_RUNTIME_DIR");  // as in a plain terminal or a container
    environment["QT_QPA_PLATFORM"] = "offscreen";
    environment["SDL_AUDIODRIVER"] = "alsa";
    environment["AUDIODEV"] = "lumoset_no_such_device";
    environment["TMPDIR"] = tmp.path().string();

    const fs::path cache = fs::current_path() / "缓存";
    fs::remove_all(cache);
    test::ChildProcess child(program.string(), {}, environment, fs::current_path());
    // The start window makes the cache folder; the window is up once it is there.
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(cache); }, std::chrono::seconds(60)));
    child.terminate();
    const test::Finished finished = child.finish(std::chrono::seconds(60));

    EXPECT_EQ(finished.status, 0);
    EXPECT_FALSE(fs::exists(cache)) << "closed as when its window is closed";
    const std::vector<std::string> said = linesOf(finished.err);
    EXPECT_EQ(
        said,
        std::vector<std::string>{"lumoset: no sound output device was found; sound is not played"})
        << finished.err;
}

// The window system going away under the program (its X server ends) ends it at once, without a
// crash while its threads still run.
TEST(ProgramStart, AnXServerThatEndsEndsTheProgramWithoutACrash) {
    test::VirtualDisplay server;
    if (server.display().empty()) {
        GTEST_SKIP() << "no X server (Xvfb) could start";
    }
    const std::string& display = server.display();
    std::map<std::string, std::string> environment = test::currentEnvironment();
    const test::TempDir tmp;
    environment.erase("QT_QPA_PLATFORM");
    environment.erase("WAYLAND_DISPLAY");
    environment["DISPLAY"] = display;
    environment["TMPDIR"] = tmp.path().string();
    const fs::path cache = fs::current_path() / "缓存";
    fs::remove_all(cache);
    test::ChildProcess program((fs::current_path() / "lumoset").string(), {}, environment,
                               fs::current_path());
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(cache); }, std::chrono::seconds(60)));
    server.end();
    const test::Finished finished = program.finish(std::chrono::seconds(60));
    EXPECT_EQ(finished.status, 1) << finished.err;
    EXPECT_EQ(finished.err.find("terminate called"), std::string::npos) << finished.err;
    fs::remove_all(cache);
}

}  // namespace
}  // namespace lumoset
