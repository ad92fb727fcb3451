// Lumoset as a package installs it: `cmake --install` into a staging folder, the desktop's files
// checked by the desktop's own validators, and the installed program started from there with a
// home of its own, keeping its files in the XDG folders and nothing beside itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace lumoset {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string appId = "org.lumoset.Lumoset";

// Every file below `folder`, relative to it.
std::set<std::string> filesBelow(const fs::path& folder) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        files.insert(fs::relative(entry.path(), folder).string());
    }
    return files;
}

// The width and height a PNG file's header gives.
std::pair<int, int> pngSize(const fs::path& file) {
    const std::string bytes = test::readFile(file);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) {
        return {0, 0};
    }
    const auto number = [&](std::size_t at) {
        int value = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            value = value * 256 + static_cast<unsigned char>(bytes[i]);
        }
        return value;
    };
    return {number(16), number(20)};
}

class InstalledProgram : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        staging_ = new test::TempDir;
        std::map<std::string, std::string> environment = test::currentEnvironment();
        environment["DESTDIR"] = staging_->path().string();
        installed_ = test::runToEnd(
            LUMOSET_CMAKE, {"--install", LUMOSET_BUILD_DIR, "--prefix", "/usr"}, environment, 120s);
    }
    static void TearDownTestSuite() { delete staging_; }

    void SetUp() override { ASSERT_EQ(installed_.status, 0) << installed_.out << installed_.err; }

    static fs::path prefix() { return staging_->path() / "usr"; }

    // The environment of a person's session: a home, XDG folders of its own, the display given.
    std::map<std::string, std::string> session(const std::string& display) const {
        std::map<std::string, std::string> environment = test::currentEnvironment();
        environment.erase("QT_QPA_PLATFORM");
        environment.erase("WAYLAND_DISPLAY");
        environment.erase("XDG_RUNTIME_DIR");
        environment["DISPLAY"] = display;
        environment["HOME"] = (home_.path() / "home").string();
        environment["XDG_CACHE_HOME"] = (home_.path() / "cache").string();
        environment["XDG_DATA_HOME"] = (home_.path() / "data").string();
        environment["SDL_AUDIODRIVER"] = "dummy";
        return environment;
    }

    // The window shown under `name` on the display, or an empty string.
    static std::string shownWindow(const std::map<std::string, std::string>& environment,
                                   const std::string& name) {
        const test::Finished found = test::runToEnd(
            "/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "^" + name + "$"},
            environment, 30s);
        return found.status == 0 ? found.out.substr(0, found.out.find('\n')) : std::string();
    }

    static test::TempDir* staging_;
    static test::Finished installed_;
    const test::TempDir home_;
};

test::TempDir* InstalledProgram::staging_ = nullptr;
test::Finished InstalledProgram::installed_;

TEST_F(InstalledProgram, LaysOutItsFilesWhereTheDesktopLooksAndTheirCheckersAcceptThem) {
    const fs::path usr = prefix();
    for (const fs::path program :
         {"bin/lumoset", "bin/lumoset-cli", "libexec/lumoset/lumoset-recognition",
          "libexec/lumoset/lumoset-model-check"}) {
        const fs::path file = usr / program;
        ASSERT_TRUE(fs::is_regular_file(file)) << program;
        EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none)
            << program;
    }
    EXPECT_EQ(filesBelow(usr / "bin"), (std::set<std::string>{"lumoset", "lumoset-cli"}));
    // The modules the programs open on first use lie beside the service.
    for (const char* module : {"lumoset-pictures.so", "lumoset-web.so", "lumoset-capture.so"}) {
        EXPECT_TRUE(fs::is_regular_file(usr / "libexec/lumoset" / module)) << module;
    }
    for (const char* file : {"share/doc/lumoset/copyright", "share/doc/lumoset/changelog.gz",
                             "share/man/man1/lumoset.1.gz", "share/man/man1/lumoset-cli.1.gz",
                             "share/lumoset/models.json"}) {
        EXPECT_TRUE(fs::is_regular_file(usr / file)) << file;
    }
    // The neural speech runtime, when the build has it, lies beside the service with its licence.
    if (fs::exists(fs::path(LUMOSET_BUILD_DIR) / "libsherpa-onnx-c-api.so")) {
        for (const char* file :
             {"libexec/lumoset/libsherpa-onnx-c-api.so", "libexec/lumoset/libonnxruntime.so",
              "share/doc/lumoset/sherpa-onnx.LICENSE"}) {
            EXPECT_TRUE(fs::is_regular_file(usr / file)) << file;
        }
    }

    const fs::path desktop = usr / "share/applications" / (appId + ".desktop");
    const fs::path metainfo = usr / "share/metainfo" / (appId + ".metainfo.xml");
    const test::Finished desktopCheck = test::runToEnd(
        "/usr/bin/desktop-file-validate", {desktop.string()}, test::currentEnvironment());
    EXPECT_EQ(desktopCheck.status, 0) << desktopCheck.out << desktopCheck.err;
    const test::Finished metainfoCheck =
        test::runToEnd("/usr/bin/appstreamcli", {"validate", "--no-net", metainfo.string()},
                       test::currentEnvironment());
    EXPECT_EQ(metainfoCheck.status, 0) << metainfoCheck.out << metainfoCheck.err;
    EXPECT_NE(test::readFile(metainfo).find("<release version=\"1.0\""), std::string::npos);

    const fs::path icons = usr / "share/icons/hicolor";
    EXPECT_TRUE(fs::is_regular_file(icons / "scalable/apps" / (appId + ".svg")));
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_EQ(pngSize(icons / folder / "apps" / (appId + ".png")), std::make_pair(size, size))
            << folder;
    }
}

// Speaks the text it opens with into the XDG data folder, keeps its cache in the XDG cache folder
// until its start window closes, and writes nothing beside itself.
// The installed command line finds the catalogue it ships and the user's models folder without
// any setting.
TEST_F(InstalledProgram, ListsTheShippedCatalogueOfModels) {
    std::map<std::string, std::string> environment = test::currentEnvironment();
    environment.erase("LUMOSET_SPEECH_MODELS");
    environment.erase("LUMOSET_MODEL_CATALOGUE");
    environment["XDG_DATA_HOME"] = (home_.path() / "data").string();
    const test::Finished listed =
        test::runToEnd((prefix() / "bin/lumoset-cli").string(), {"models"}, environment);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("sense-voice-zh-en-ja-ko-yue-int8   no"), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("Models folder: " + (home_.path() / "data/lumoset/models").string()),
              std::string::npos)
        << listed.out;
}

TEST_F(InstalledProgram, KeepsItsFilesInTheXdgFoldersAndNothingBesideItself) {
    test::VirtualDisplay server;
    if (server.display().empty()) {
        GTEST_SKIP() << "no X server (Xvfb) could start";
    }
    const std::map<std::string, std::string> environment = session(server.display());
    const std::set<std::string> before = filesBelow(staging_->path());
    const fs::path cache = home_.path() / "cache/lumoset/缓存";
    const fs::path saved = home_.path() / "data/lumoset/音频/音频文件.wav";

    test::ChildProcess program((prefix() / "bin/lumoset").string(), {"--open", "speak"},
                               environment, fs::current_path());
    std::string window;
    if (!test::waitUntil([&] { return !(window = shownWindow(environment, "文本转语音")).empty(); },
                         60s)) {
        program.terminate();
        FAIL() << "no window: " << program.finish(30s).err;
    }
    EXPECT_TRUE(shownWindow(environment, "Lumoset").empty()) << "the start window waits";
    EXPECT_TRUE(fs::is_directory(cache));

    // "播放/保存", pressed as a person presses it.
    const test::Finished click =
        test::runToEnd("/usr/bin/xdotool",
                       {"mousemove", "--window", window, "432", "87", "click", "1"}, environment);
    ASSERT_EQ(click.status, 0) << click.err;
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(saved); }, 120s));
    const std::string wav = test::readFile(saved);
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);

    program.terminate();
    const test::Finished finished = program.finish(60s);
    EXPECT_EQ(finished.status, 0) << finished.err;
    EXPECT_FALSE(fs::exists(cache)) << "the cache goes with the start window";
    EXPECT_TRUE(fs::exists(saved)) << "saved speech stays";
    EXPECT_EQ(filesBelow(staging_->path()), before);
}

TEST_F(InstalledProgram, OpensThePictureWindowFirstWhenAsked) {
    test::VirtualDisplay server;
    if (server.display().empty()) {
        GTEST_SKIP() << "no X server (Xvfb) could start";
    }
    const std::map<std::string, std::string> environment = session(server.display());
    test::ChildProcess program((prefix() / "bin/lumoset").string(), {"--open", "picture"},
                               environment, fs::current_path());
    EXPECT_TRUE(
        test::waitUntil([&] { return !shownWindow(environment, "图片转文字").empty(); }, 60s));
    EXPECT_TRUE(shownWindow(environment, "Lumoset").empty());
    program.terminate();
    const test::Finished finished = program.finish(60s);
    EXPECT_EQ(finished.status, 0) << finished.err;
}

// A process whose program is `program`, other than the caller; 0 when none runs.
pid_t runningProgram(const fs::path& program) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code unreadable;
        if (fs::read_symlink(entry.path() / "exe", unreadable) == program) {
            return static_cast<pid_t>(std::stol(name));
        }
    }
    return 0;
}

// With no setting at all, the installed program reads pictures on this machine: opening the
// picture window starts its own recognition service, and "识别" goes there. The public service's
// name is pointed at a fake on the loopback of a network of the program's own, which must hear
// nothing (and does hear a request sent to that name, which shows the trap works).
TEST_F(InstalledProgram, ReadsPicturesOnThisMachineAndSendsNothingOnline) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a network and a hosts file of the program's own need root";
    }
    test::VirtualDisplay server;
    if (server.display().empty()) {
        GTEST_SKIP() << "no X server (Xvfb) could start";
    }
    const fs::path hosts = home_.path() / "hosts";
    test::writeFile(hosts, "127.0.0.1 localhost ai.baidu.com\n");
    const fs::path heard = home_.path() / "online.log";
    const fs::path fake = home_.path() / "online.py";
    test::writeFile(fake,
                    "import http.server, sys\n"
                    "class Heard(http.server.BaseHTTPRequestHandler):\n"
                    "    def do_GET(self):\n"
                    "        open(sys.argv[1], 'a').write(self.requestline + '\\n')\n"
                    "        self.send_response(200)\n"
                    "        self.end_headers()\n"
                    "    do_POST = do_GET\n"
                    "http.server.HTTPServer(('127.0.0.1', 80), Heard).serve_forever()\n");
    const fs::path probe = home_.path() / "probe.log";
    // In a network of its own with only the loopback, the fake listening where the public name
    // now leads: a request sent there first proves the trap, then the program starts.
    const std::string script =
        "ip link set lo up && mount --bind \"$1\" /etc/hosts || exit 1\n"
        "/usr/bin/python3 \"$2\" \"$3\" & sleep 1\n"
        "/usr/bin/python3 -c 'import urllib.request; "
        "urllib.request.urlopen(\"http://ai.baidu.com/aidemo\", b\"probe\")' && "
        "mv \"$3\" \"$4\"\n"
        "exec \"$5\" --open picture\n";
    std::map<std::string, std::string> environment = session(server.display());
    environment.erase("LUMOSET_OCR_ENDPOINT");
    test::ChildProcess program(
        "/usr/bin/unshare",
        {"--mount", "--net", "/bin/sh", "-c", script, "lumoset", hosts.string(), fake.string(),
         heard.string(), probe.string(), (prefix() / "bin/lumoset").string()},
        environment, fs::current_path());
    ASSERT_TRUE(
        test::waitUntil([&] { return !shownWindow(environment, "图片转文字").empty(); }, 60s));
    EXPECT_NE(test::readFile(probe).find("POST /aidemo"), std::string::npos)
        << "the fake in the public service's place heard no probe";
    const fs::path service = prefix() / "libexec/lumoset/lumoset-recognition";
    EXPECT_TRUE(test::waitUntil([&] { return runningProgram(service) != 0; }, 30s))
        << "opening the window started no " << service;

    // "识别" with no picture chosen still sends a request; the local service refuses it.
    const std::string window = shownWindow(environment, "图片转文字");
    const test::Finished geometry = test::runToEnd(
        "/usr/bin/xdotool", {"getwindowgeometry", "--shell", window}, environment, 30s);
    const std::size_t at = geometry.out.find("WIDTH=");
    ASSERT_NE(at, std::string::npos) << geometry.out;
    const double scale = std::stod(geometry.out.substr(at + 6)) / 507.0;
    const test::Finished click = test::runToEnd(
        "/usr/bin/xdotool",
        {"mousemove", "--window", window, std::to_string(static_cast<int>(456 * scale)),
         std::to_string(static_cast<int>(205 * scale)), "click", "1"},
        environment, 30s);
    EXPECT_EQ(click.status, 0) << click.err;
    EXPECT_TRUE(test::waitUntil([&] { return !shownWindow(environment, "提示").empty(); }, 60s))
        << "no answer came to \"识别\"";
    EXPECT_FALSE(fs::exists(heard)) << test::readFile(heard);
    program.terminate();
    program.finish(60s);
}

// The desktop entry's "截图识别" action starts in area selection; Esc brings the picture window.
TEST_F(InstalledProgram, TheScreenActionStartsBySelectingAnArea) {
    test::VirtualDisplay server;
    if (server.display().empty()) {
        GTEST_SKIP() << "no X server (Xvfb) could start";
    }
    const std::string entry =
        test::readFile(prefix() / "share/applications" / (appId + ".desktop"));
    const std::size_t action = entry.find("[Desktop Action screen]");
    ASSERT_NE(action, std::string::npos);
    const std::size_t exec = entry.find("Exec=lumoset ", action);
    ASSERT_NE(exec, std::string::npos);
    std::vector<std::string> arguments;
    std::istringstream words(entry.substr(exec + 13, entry.find('\n', exec) - exec - 13));
    for (std::string word; words >> word;) {
        arguments.push_back(word);
    }
    EXPECT_NE(entry.find("Name[zh_CN]=截图识别", action), std::string::npos);

    const std::map<std::string, std::string> environment = session(server.display());
    test::ChildProcess program((prefix() / "bin/lumoset").string(), arguments, environment,
                               fs::current_path());
    EXPECT_TRUE(
        test::waitUntil([&] { return !shownWindow(environment, "截图识别").empty(); }, 60s));
    EXPECT_TRUE(shownWindow(environment, "图片转文字").empty());
    const test::Finished escape =
        test::runToEnd("/usr/bin/xdotool", {"key", "Escape"}, environment);
    EXPECT_EQ(escape.status, 0) << escape.err;
    EXPECT_TRUE(
        test::waitUntil([&] { return !shownWindow(environment, "图片转文字").empty(); }, 60s));
    EXPECT_TRUE(shownWindow(environment, "截图识别").empty());
    program.terminate();
    const test::Finished finished = program.finish(60s);
    EXPECT_EQ(finished.status, 0) << finished.err;
}

TEST_F(InstalledProgram, AWrongCommandLineIsRefusedWithoutADisplay) {
    std::map<std::string, std::string> environment = test::currentEnvironment();
    environment.erase("DISPLAY");
    environment.erase("QT_QPA_PLATFORM");
    const test::Finished wrong =
        test::runToEnd((prefix() / "bin/lumoset").string(), {"--open", "paint"}, environment);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("'paint'"), std::string::npos) << wrong.err;
    const test::Finished help =
        test::runToEnd((prefix() / "bin/lumoset").string(), {"--help"}, environment);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--open"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace lumoset
