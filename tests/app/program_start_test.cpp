// The program as a person starts it from a terminal, on a machine without a sound card: its
// window comes up without loading what only its parts need, it says nothing on standard error
// but its own one line about the missing sound once a window plays, and asked to end by a signal
// it closes as when its window is closed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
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

// The libraries of the program's parts that no start needs: picture decoding, the web transport,
// sound capture and output, speech, and the program's modules that hold them.
const char* const firstUseLibraries[] = {"libGraphicsMagick", "libcurl",    "libSDL2",
                                         "libasound",         "libbass.so", "libmsc.so",
                                         "lumoset-web.so",    "libespeak",  "lumoset-pictures.so",
                                         "lumoset-capture.so"};

// The file names of the libraries loaded into the process `pid`.
std::vector<std::string> loadedLibraries(pid_t pid) {
    std::vector<std::string> libraries;
    for (const std::string& line :
         linesOf(test::readFile("/proc/" + std::to_string(pid) + "/maps"))) {
        const std::size_t slash = line.rfind('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) {
            libraries.push_back(line.substr(slash + 1));
        }
    }
    return libraries;
}

// Started to its start window, the program loads none of the libraries its parts need on first
// use and says nothing; started into the text-to-speech window, which plays, it opens the sound
// output, and without a sound card says so once.
TEST(ProgramStart, LoadsWhatAWindowNeedsWhenItOpensAndWithoutASoundCardSaysSoOnce) {
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> said;
        bool opensSound;
    } cases[] = {
        {{}, {}, false},
        {{"--open", "speak"},
         {"lumoset: no sound output device was found; sound is not played"},
         true},
    };
    // The program's copy beside this test, so that its working folders are this test's own.
    const fs::path program = fs::current_path() / "lumoset";
    ASSERT_TRUE(fs::exists(program));
    for (const auto& c : cases) {
        const std::string name = c.arguments.empty() ? "start window" : c.arguments.back();
        const test::TempDir tmp;
        std::map<std::string, std::string> environment = test::currentEnvironment();
        environment.erase("DISPLAY");
        environment.erase("WAYLAND_DISPLAY");
        environment.erase("XDG_RUNTIME_DIR");  // as in a plain terminal or a container
        environment["QT_QPA_PLATFORM"] = "offscreen";
        environment["SDL_AUDIODRIVER"] = "alsa";
        environment["AUDIODEV"] = "lumoset_no_such_device";
        environment["TMPDIR"] = tmp.path().string();

        // A library folder of another build, which the program removes once its first window is
        // drawn: when it is gone, the start is over.
        const fs::path privateFolder = tmp.path() / ("lumoset-" + std::to_string(::getuid()));
        const fs::path otherBuild = privateFolder / "0123456789abcdef";
        fs::create_directories(otherBuild);
        fs::permissions(privateFolder, fs::perms::owner_all);
        fs::permissions(otherBuild, fs::perms::owner_all);

        const fs::path cache = fs::current_path() / "缓存";
        fs::remove_all(cache);
        test::ChildProcess child(program.string(), c.arguments, environment, fs::current_path());
        ASSERT_TRUE(test::waitUntil([&] { return !fs::exists(otherBuild) && fs::exists(cache); },
                                    std::chrono::seconds(60)))
            << name;
        const auto loads = [&](const char* library) {
            const std::vector<std::string> loaded = loadedLibraries(child.pid());
            return std::any_of(loaded.begin(), loaded.end(), [&](const std::string& file) {
                return file.find(library) != std::string::npos;
            });
        };
        if (c.opensSound) {
            // The window that plays opens the sound output, and with it the audio library.
            EXPECT_TRUE(
                test::waitUntil([&] { return loads("libbass.so"); }, std::chrono::seconds(60)))
                << name;
        } else {
            ASSERT_TRUE(loads("libQt6Widgets")) << name;
            for (const char* library : firstUseLibraries) {
                EXPECT_FALSE(loads(library)) << name << " loaded " << library;
            }
        }
        child.terminate();
        const test::Finished finished = child.finish(std::chrono::seconds(60));

        EXPECT_EQ(finished.status, 0) << name;
        EXPECT_FALSE(fs::exists(cache)) << name << ": closed as when its window is closed";
        EXPECT_EQ(linesOf(finished.err), c.said) << name << ": " << finished.err;
    }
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
