// Global shortcuts where the program can't grab keys itself: asked of the desktop's
// GlobalShortcuts portal, here a fake one on a session bus of the test's own, which answers as a
// desktop does: a session, the keys it accepts, and a signal for each key pressed.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QTimer>
#include <memory>

#include "app/desktop/global_shortcuts.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

// Named outside any anonymous namespace: the bus finds a slot's types by their names.
namespace lumoset::portal_test {

struct Shortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

}  // namespace lumoset::portal_test

Q_DECLARE_METATYPE(lumoset::portal_test::Shortcut)

namespace lumoset {
namespace {

using portal_test::Shortcut;

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The portal's GlobalShortcuts interface, answering as a desktop does. Its types are named in
// full: the bus finds them by the names the slots give.
class FakeShortcutsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")

  public:
    explicit FakeShortcutsPortal(QDBusConnection bus) : bus_(std::move(bus)) {}

    QString session;
    QStringList refuse;                   // ids the desktop won't bind
    std::map<QString, QString> triggers;  // of the last bind: id to preferred trigger

    void press(const QString& id) {
        QDBusMessage activated = QDBusMessage::createSignal(
            portalPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
            QStringLiteral("Activated"));
        activated << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(0)
                  << QVariantMap();
        bus_.send(activated);
    }

  public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& call) {
        session = portalPath + "/session/" + senderPart(call) + "/" +
                  options.value(QStringLiteral("session_handle_token")).toString();
        return respond(
            call, options,
            {{QStringLiteral("session_handle"), QVariant::fromValue(QDBusObjectPath(session))}});
    }

    QDBusObjectPath BindShortcuts(const QDBusObjectPath& asked,
                                  const QList<lumoset::portal_test::Shortcut>& shortcuts,
                                  const QString&, const QVariantMap& options,
                                  const QDBusMessage& call) {
        EXPECT_EQ(asked.path(), session);
        triggers.clear();
        QList<Shortcut> bound;
        for (const Shortcut& shortcut : shortcuts) {
            triggers[shortcut.id] =
                shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
            if (!refuse.contains(shortcut.id)) {
                bound << shortcut;
            }
        }
        return respond(call, options, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}});
    }

  private:
    static QString senderPart(const QDBusMessage& call) {
        return call.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    }

    // The request's object path; its Response follows once the call is answered.
    QDBusObjectPath respond(const QDBusMessage& call, const QVariantMap& options,
                            const QVariantMap& results) {
        const QString path = portalPath + "/request/" + senderPart(call) + "/" +
                             options.value(QStringLiteral("handle_token")).toString();
        QTimer::singleShot(0, this, [this, path, results] {
            QDBusMessage response = QDBusMessage::createSignal(
                path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            response << 0u << results;
            bus_.send(response);
        });
        return QDBusObjectPath(path);
    }

    QDBusConnection bus_;
};

class ShortcutPortalTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { sessionBus_ = new test::PrivateSessionBus; }
    static void TearDownTestSuite() {
        delete sessionBus_;
        sessionBus_ = nullptr;
    }

    void SetUp() override {
        qDBusRegisterMetaType<Shortcut>();
        qDBusRegisterMetaType<QList<Shortcut>>();
        portalBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("fake portal")));
        ASSERT_TRUE(portalBus->isConnected());
        portal = std::make_unique<FakeShortcutsPortal>(*portalBus);
        ASSERT_TRUE(portalBus->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        ASSERT_TRUE(
            portalBus->registerObject(portalPath, portal.get(), QDBusConnection::ExportAllSlots));
    }
    void TearDown() override {
        portalBus->unregisterObject(portalPath);
        portalBus->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake portal"));
    }

    static test::PrivateSessionBus* sessionBus_;
    std::unique_ptr<QDBusConnection> portalBus;
    std::unique_ptr<FakeShortcutsPortal> portal;
};

test::PrivateSessionBus* ShortcutPortalTest::sessionBus_ = nullptr;

TEST_F(ShortcutPortalTest, TheDesktopBindsTheKeysTellsWhatItRefusedAndPassesOnThePresses) {
    QStringList pressed;
    GlobalShortcuts shortcuts([&](const QString& action) { pressed << action; });
    ASSERT_EQ(shortcuts.way(), GlobalShortcuts::Way::portal);
    QStringList refused;
    QObject::connect(&shortcuts, &GlobalShortcuts::refused,
                     [&](const QStringList& complaints) { refused = complaints; });
    portal->refuse = {QStringLiteral("stop")};

    EXPECT_TRUE(shortcuts
                    .bind({{"speak-selection", QStringLiteral("Ctrl+Alt+S")},
                           {"speak-clipboard", QString()},
                           {"translate-selection", QStringLiteral("Ctrl+Alt+E")},
                           {"stop", QStringLiteral("Meta+Shift+F5")}})
                    .isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return !refused.isEmpty(); }));
    EXPECT_EQ(refused, QStringList{QStringLiteral("Meta+Shift+F5（停止朗读）：桌面没有接受")})
        << refused.join(QLatin1Char(10)).toStdString();
    const std::map<QString, QString> triggers = {
        {QStringLiteral("speak-selection"), QStringLiteral("CTRL+ALT+s")},
        {QStringLiteral("translate-selection"), QStringLiteral("CTRL+ALT+e")},
        {QStringLiteral("stop"), QStringLiteral("SHIFT+LOGO+f5")},
    };
    EXPECT_EQ(portal->triggers, triggers);

    for (const QString& id :
         {QStringLiteral("translate-selection"), QStringLiteral("speak-selection")}) {
        portal->press(id);
    }
    ASSERT_TRUE(test::waitUntil([&] { return pressed.size() == 2; }));
    EXPECT_EQ(pressed, (QStringList{QStringLiteral("translate-selection"),
                                    QStringLiteral("speak-selection")}));
}

}  // namespace
}  // namespace lumoset

#include "shortcut_portal_test.moc"
