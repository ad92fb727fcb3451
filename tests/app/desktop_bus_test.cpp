// Lumoset from anywhere on the desktop, on a session bus and an X display of the test's own: the
// running program offers its interface on the bus, speaks the PRIMARY selection when asked there,
// by "lumoset --action", which hands the request over and ends, or by its global shortcut, and
// stops when asked; a shortcut another program holds is reported.
#include <gtest/gtest.h>

#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QXmlStreamReader>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace lumoset {
namespace {

namespace fs = std::filesystem;

const QString name = QStringLiteral("org.lumoset.Lumoset");
const QString path = QStringLiteral("/org/lumoset/Lumoset");

fs::path program() {
    return fs::current_path() / "lumoset";
}

fs::path deviceFile() {
    return fs::path(std::getenv("TMPDIR")) / "device.raw";
}

std::size_t deviceBytes() {
    std::error_code error;
    const std::uintmax_t bytes = fs::file_size(deviceFile(), error);
    return error ? 0 : static_cast<std::size_t>(bytes);
}

// Samples of the sound device's output from byte `from` on that a listener hears.
std::size_t loudSamples(std::size_t from, std::size_t to = std::string::npos) {
    const std::string bytes = test::readFile(deviceFile());
    std::size_t loud = 0;
    for (std::size_t at = from & ~std::size_t{1}; at + 2 <= std::min(bytes.size(), to); at += 2) {
        std::int16_t sample;
        std::memcpy(&sample, bytes.data() + at, 2);
        loud += std::abs(sample) > 300 ? 1 : 0;
    }
    return loud;
}

// How many processes run the program's copy beside this test.
int programsRunning() {
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        std::error_code error;
        const fs::path executable = fs::read_symlink(entry.path() / "exe", error);
        count += !error && executable == program() ? 1 : 0;
    }
    return count;
}

// The methods of the program's interface with the types of their arguments, from introspection.
std::map<QString, QString> introspectedMethods(const QDBusConnection& bus) {
    const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
        name, path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
        QStringLiteral("Introspect")));
    std::map<QString, QString> methods;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return methods;
    }
    QXmlStreamReader xml(reply.arguments().value(0).toString());
    bool ours = false;
    QString method;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("interface")) {
            ours = xml.attributes().value(QLatin1String("name")) == name;
        } else if (ours && xml.isStartElement() && xml.name() == QLatin1String("method")) {
            method = xml.attributes().value(QLatin1String("name")).toString();
            methods[method];
        } else if (ours && xml.isStartElement() && xml.name() == QLatin1String("arg")) {
            methods[method] += xml.attributes().value(QLatin1String("direction")).toString() +
                               QLatin1Char(':') +
                               xml.attributes().value(QLatin1String("type")).toString();
        }
    }
    return methods;
}

// Presses keys on the display as a person would ("ctrl+alt+s").
void pressKeys(const std::string& keys) {
    const test::Finished done =
        test::runToEnd("/usr/bin/xdotool", {"key", keys}, test::currentEnvironment());
    ASSERT_EQ(done.status, 0) << done.err;
}

// Grabs Ctrl+Alt and the key of `letter` on the display's root window for this process, as
// another program that took the shortcut first.
void grabAsAnotherProgram(char letter) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* connection = x11->connection();
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection,
        xcb_get_keyboard_mapping(connection, setup->min_keycode, static_cast<std::uint8_t>(count)),
        nullptr);
    ASSERT_NE(mapping, nullptr);
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    xcb_keycode_t code = 0;
    for (int k = 0; k < count && code == 0; ++k) {
        if (keysyms[k * mapping->keysyms_per_keycode] == static_cast<xcb_keysym_t>(letter)) {
            code = static_cast<xcb_keycode_t>(setup->min_keycode + k);
        }
    }
    std::free(mapping);
    ASSERT_NE(code, 0);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_grab_key_checked(connection, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
                                         code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    EXPECT_EQ(error, nullptr);
    std::free(error);
}

// A desktop's tray host: the StatusNotifierWatcher that tray icons register with, and the
// notification service their balloons go to.
class FakeTrayHost : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registered)

  public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registered() const { return items; }

    QStringList items;

  public slots:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& call) {
        items << (service.startsWith(u'/') ? call.service() : service);
    }
    void RegisterStatusNotifierHost(const QString&) {}
};

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    QStringList bodies;

  public slots:
    uint Notify(const QString&, uint, const QString&, const QString&, const QString& body,
                const QStringList&, const QVariantMap&, int) {
        bodies << body;
        return static_cast<uint>(bodies.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

// Closes the top-level windows called `title` as a window manager does: WM_DELETE_WINDOW.
void closeWindowsNamed(const std::string& title) {
    const test::Finished found =
        test::runToEnd("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"},
                       test::currentEnvironment());
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    const auto atom = [connection](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : 0;
        std::free(reply);
        return value;
    };
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
    std::istringstream ids(found.out);
    for (std::string id; std::getline(ids, id);) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = static_cast<xcb_window_t>(std::stoul(id));
        message.type = protocols;
        message.data.data32[0] = deleteWindow;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
    }
    xcb_flush(connection);
}

bool windowShown(const std::string& title) {
    return test::runToEnd("/usr/bin/xdotool",
                          {"search", "--onlyvisible", "--name", "^" + title + "$"},
                          test::currentEnvironment())
               .status == 0;
}

class DesktopBusTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        bus_ = new test::PrivateSessionBus;
        display_ = new test::VirtualDisplay;
    }
    static void TearDownTestSuite() {
        delete display_;
        delete bus_;
    }

    void SetUp() override {
        if (display_->display().empty()) {
            GTEST_SKIP() << "no X server (Xvfb) could start";
        }
        ::setenv("DISPLAY", display_->display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // The test owns the selection on the display, as any program where text is selected.
        app_ = std::make_unique<QApplication>(argc_, argv_);
        environment_ = test::currentEnvironment();
        environment_["SDL_AUDIODRIVER"] = "disk";
        environment_["SDL_DISKAUDIOFILE"] = deviceFile().string();
        fs::remove(deviceFile());
    }
    void TearDown() override { app_.reset(); }

    static void select(const QString& text) {
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
        QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
    }

    // Waits until what was spoken after byte `from` of the device output is heard.
    static bool heardAfter(std::size_t from) {
        return test::waitUntil([from] { return loudSamples(from) > 8000; },
                               std::chrono::seconds(60));
    }

    // Waits until half a second of the device's output (44.1 kHz, two channels) after byte
    // `from` has passed without a sound: the speech is over.
    static bool silentAfter(std::size_t from) {
        return test::waitUntil(
            [from] {
                const std::size_t end = deviceBytes();
                return end > from + halfSecond && loudSamples(end - halfSecond, end) == 0;
            },
            std::chrono::seconds(60));
    }
    static constexpr std::size_t halfSecond = 44100 * 2 * 2 / 2;

    test::Finished runAction(const std::string& action) const {
        return test::runToEnd(program().string(), {"--action", action}, environment_);
    }

    static test::PrivateSessionBus* bus_;
    static test::VirtualDisplay* display_;
    int argc_ = 1;
    char name_[18] = "desktop_bus_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
    std::map<std::string, std::string> environment_;
};

test::PrivateSessionBus* DesktopBusTest::bus_ = nullptr;
test::VirtualDisplay* DesktopBusTest::display_ = nullptr;

TEST_F(DesktopBusTest, TheRunningProgramSpeaksTheSelectionAskedOnTheBusByASecondStartOrAKey) {
    ASSERT_TRUE(fs::exists(program()));
    test::ChildProcess running(program().string(), {}, environment_, fs::current_path());
    const QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    ASSERT_TRUE(test::waitUntil([&] { return bus.interface()->isServiceRegistered(name).value(); },
                                std::chrono::seconds(60)));

    const std::map<QString, QString> expected = {
        {QStringLiteral("SpeakText"), QStringLiteral("in:s")},
        {QStringLiteral("SpeakSelection"), QString()},
        {QStringLiteral("SpeakClipboard"), QString()},
        {QStringLiteral("TranslateSelection"), QStringLiteral("in:s")},
        {QStringLiteral("ReadScreenArea"), QString()},
        {QStringLiteral("StopSpeaking"), QString()},
        {QStringLiteral("Open"), QStringLiteral("in:s")},
    };
    EXPECT_EQ(introspectedMethods(bus), expected);

    enum How { bus_call, second_start, shortcut };
    const struct {
        const char* what;
        QString selection;
        How how;
    } cases[] = {
        {"over the bus", QStringLiteral("今天天气很好。"), bus_call},
        {"by a second start", QStringLiteral("Good morning, how are you today?"), second_start},
        {"by the global shortcut", QStringLiteral("快捷键也能朗读。"), shortcut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        select(c.selection);
        const std::size_t before = deviceBytes();
        if (c.how == second_start) {
            const test::Finished second = runAction("speak-selection");
            EXPECT_EQ(second.status, 0) << second.err;
        } else if (c.how == shortcut) {
            pressKeys("ctrl+alt+s");
        } else {
            bus.call(
                QDBusMessage::createMethodCall(name, path, name, QStringLiteral("SpeakSelection")));
        }
        EXPECT_TRUE(heardAfter(before));
        EXPECT_EQ(programsRunning(), 1);
        // Pressed again while it speaks, the action would stop the speech.
        ASSERT_TRUE(silentAfter(before));
    }

    // A long selection, stopped by its shortcut: the sound ends and stays ended.
    select(
        QStringLiteral("第一句话比较长，我们慢慢地读。第二句话也不短，还要继续读下去。"
                       "第三句话在这里。第四句话是最后一句。"));
    const std::size_t beforeLong = deviceBytes();
    bus.call(QDBusMessage::createMethodCall(name, path, name, QStringLiteral("SpeakSelection")));
    ASSERT_TRUE(heardAfter(beforeLong));
    pressKeys("ctrl+alt+x");
    ASSERT_TRUE(silentAfter(beforeLong));
    const std::size_t silentFrom = deviceBytes();
    ASSERT_TRUE(test::waitUntil([&] { return deviceBytes() > silentFrom + 4 * halfSecond; },
                                std::chrono::seconds(30)));
    EXPECT_EQ(loudSamples(silentFrom), 0u) << "speech went on after the stop";

    const test::Finished stop = runAction("stop");
    EXPECT_EQ(stop.status, 0) << stop.err;

    running.terminate();
    const test::Finished finished = running.finish(std::chrono::seconds(60));
    EXPECT_EQ(finished.status, 0) << finished.err;
    EXPECT_EQ(finished.err.find("global shortcut"), std::string::npos) << finished.err;
}

// With no Lumoset running, "--action" starts one that does the action without a window and
// ends once it is done; the shortcut another program holds is reported, the others are taken.
TEST_F(DesktopBusTest, AnActionWithNoProgramRunningIsDoneByANewOneThatThenEnds) {
    grabAsAnotherProgram('e');
    select(QStringLiteral("你好，欢迎。"));
    test::ChildProcess alone(program().string(), {"--action", "speak-selection"}, environment_,
                             fs::current_path());
    EXPECT_TRUE(heardAfter(0));
    const test::Finished finished = alone.finish(std::chrono::seconds(60));
    EXPECT_EQ(finished.status, 0) << finished.err;
    EXPECT_EQ(programsRunning(), 0);
    EXPECT_NE(finished.err.find(
                  "lumoset: global shortcut Ctrl+Alt+E（翻译选中的文字）：已被别的程序占用\n"),
              std::string::npos)
        << finished.err;
    EXPECT_EQ(finished.err.find("Ctrl+Alt+S"), std::string::npos) << finished.err;
}

// Chosen to stay in the tray, Lumoset outlives its start window, says so once in a balloon, and
// its shortcuts keep working.
TEST_F(DesktopBusTest, ChosenToStayInTheTrayItOutlivesItsStartWindowAndItsKeysKeepWorking) {
    QDBusConnection hostBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake tray"));
    FakeTrayHost host;
    FakeNotifications notifications;
    ASSERT_TRUE(hostBus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    ASSERT_TRUE(hostBus.registerObject(
        QStringLiteral("/StatusNotifierWatcher"), &host,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(hostBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(hostBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                       &notifications, QDBusConnection::ExportAllSlots));
    const test::TempDir home;
    fs::create_directories(home.path() / "lumoset");
    test::writeFile(home.path() / "lumoset" / "lumoset.conf", "[tray]\nkeepRunning=true\n");
    environment_["XDG_CONFIG_HOME"] = home.path().string();
    // Under AddressSanitizer the tray's menu items that Qt leaks are told by their whole stack
    // (tests/support/lsan.supp), which the fast unwinder can't walk through Qt.
    if (const auto asan = environment_.find("ASAN_OPTIONS"); asan != environment_.end()) {
        asan->second += ":fast_unwind_on_malloc=0";
    }

    test::ChildProcess running(program().string(), {}, environment_, fs::current_path());
    ASSERT_TRUE(test::waitUntil([&] { return !host.items.isEmpty() && windowShown("Lumoset"); },
                                std::chrono::seconds(60)))
        << "the tray icon registered and the start window shown";
    closeWindowsNamed("Lumoset");
    ASSERT_TRUE(test::waitUntil([&] { return !notifications.bodies.isEmpty(); }));
    EXPECT_TRUE(notifications.bodies.front().contains(QStringLiteral("托盘")))
        << notifications.bodies.front().toStdString();
    EXPECT_FALSE(windowShown("Lumoset"));
    EXPECT_EQ(programsRunning(), 1);

    select(QStringLiteral("还在托盘里。"));
    const std::size_t before = deviceBytes();
    pressKeys("ctrl+alt+s");
    EXPECT_TRUE(heardAfter(before));
    EXPECT_EQ(notifications.bodies.size(), 1);

    running.terminate();
    const test::Finished finished = running.finish(std::chrono::seconds(60));
    EXPECT_EQ(finished.status, 0) << finished.err;
    hostBus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    hostBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake tray"));
}

}  // namespace
}  // namespace lumoset

#include "desktop_bus_test.moc"
