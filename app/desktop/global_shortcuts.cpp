#include "app/desktop/global_shortcuts.h"

#include <xcb/xcb.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QKeySequence>
#include <vector>

#include "app/desktop/bus_service.h"

namespace lumoset {

namespace {

// A shortcut as the portal takes and gives them: its id and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

}  // namespace

}  // namespace lumoset

Q_DECLARE_METATYPE(lumoset::PortalShortcut)

namespace lumoset {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// What the actions are called where the desktop lists the shortcuts.
QString describe(const std::string& action) {
    static const std::map<std::string, QString> descriptions = {
        {"speak-selection", QStringLiteral("朗读选中的文字")},
        {"speak-clipboard", QStringLiteral("朗读剪贴板")},
        {"translate-selection", QStringLiteral("翻译选中的文字")},
        {"read-screen", QStringLiteral("识别屏幕区域")},
        {"stop", QStringLiteral("停止朗读")},
    };
    const auto found = descriptions.find(action);
    return found == descriptions.end() ? QString::fromStdString(action) : found->second;
}

// The X keysym of a key Qt names: letters, digits, F1 to F35 and the space bar.
xcb_keysym_t keysymOf(Qt::Key key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return static_cast<xcb_keysym_t>('a' + (key - Qt::Key_A));
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        return static_cast<xcb_keysym_t>('0' + (key - Qt::Key_0));
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        return static_cast<xcb_keysym_t>(0xffbe + (key - Qt::Key_F1));
    }
    return key == Qt::Key_Space ? 0x20 : 0;
}

std::uint16_t x11Modifiers(Qt::KeyboardModifiers modifiers) {
    std::uint16_t mask = 0;
    mask |= modifiers.testFlag(Qt::ShiftModifier) ? XCB_MOD_MASK_SHIFT : 0;
    mask |= modifiers.testFlag(Qt::ControlModifier) ? XCB_MOD_MASK_CONTROL : 0;
    mask |= modifiers.testFlag(Qt::AltModifier) ? XCB_MOD_MASK_1 : 0;
    mask |= modifiers.testFlag(Qt::MetaModifier) ? XCB_MOD_MASK_4 : 0;
    return mask;
}

// Caps Lock and Num Lock don't change a shortcut: each key is grabbed with all four of them.
constexpr std::uint16_t lockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                          XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// The trigger as the desktop portal takes it: "CTRL+ALT+s".
QString portalTrigger(const QKeySequence& sequence) {
    const QKeyCombination combination = sequence[0];
    QStringList parts;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers.testFlag(Qt::ControlModifier)) {
        parts << QStringLiteral("CTRL");
    }
    if (modifiers.testFlag(Qt::AltModifier)) {
        parts << QStringLiteral("ALT");
    }
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        parts << QStringLiteral("SHIFT");
    }
    if (modifiers.testFlag(Qt::MetaModifier)) {
        parts << QStringLiteral("LOGO");
    }
    parts << QKeySequence(combination.key()).toString(QKeySequence::PortableText).toLower();
    return parts.join(QLatin1Char('+'));
}

}  // namespace

struct GlobalShortcuts::X11 {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    struct Grab {
        xcb_keycode_t code;
        std::uint16_t modifiers;
        QString action;
    };
    std::vector<Grab> grabs;
    // The time of the last release of a grabbed key: a press at the same time is the keyboard
    // repeating a held key, not a new press.
    xcb_timestamp_t lastRelease = 0;

    // The key code that gives `keysym` without a shift level; 0 when the keyboard has none.
    xcb_keycode_t codeOf(xcb_keysym_t keysym) const {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
            connection,
            xcb_get_keyboard_mapping(connection, setup->min_keycode,
                                     static_cast<std::uint8_t>(count)),
            nullptr);
        if (mapping == nullptr) {
            return 0;
        }
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
        const int perCode = mapping->keysyms_per_keycode;
        xcb_keycode_t found = 0;
        for (int code = 0; code < count && found == 0; ++code) {
            for (int level = 0; level < std::min(perCode, 2); ++level) {
                if (keysyms[code * perCode + level] == keysym) {
                    found = static_cast<xcb_keycode_t>(setup->min_keycode + code);
                    break;
                }
            }
        }
        std::free(mapping);
        return found;
    }
};

struct GlobalShortcuts::Portal {
    QDBusConnection bus;
    QString session;                       // the session's object path once the portal has made it
    std::map<std::string, QString> asked;  // the keys of the bind the portal answers next
    QString request;                       // the request whose answer is awaited
    int tokens = 0;
};

GlobalShortcuts::GlobalShortcuts(std::function<void(const QString&)> pressed)
    : pressed_(std::move(pressed)) {
    setObjectName(QStringLiteral("GlobalShortcuts"));
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        x11 != nullptr && x11->connection() != nullptr) {
        x11_ = std::make_unique<X11>();
        x11_->connection = x11->connection();
        x11_->root = xcb_setup_roots_iterator(xcb_get_setup(x11_->connection)).data->root;
        way_ = Way::x11;
        qApp->installNativeEventFilter(this);
        return;
    }
    std::optional<QDBusConnection> bus = sessionBus();
    if (bus && bus->interface()->isServiceRegistered(portalService).value()) {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        portal_ = std::make_unique<Portal>(Portal{*bus, {}, {}, {}, 0});
        portal_->bus.connect(portalService, portalPath, portalInterface,
                             QStringLiteral("Activated"), this,
                             SLOT(portalActivated(QDBusMessage)));
        way_ = Way::portal;
    }
}

GlobalShortcuts::~GlobalShortcuts() {
    if (x11_) {
        unbind();
        qApp->removeNativeEventFilter(this);
    }
}

void GlobalShortcuts::unbind() {
    if (!x11_) {
        return;
    }
    for (const X11::Grab& grab : x11_->grabs) {
        for (const std::uint16_t lock : lockVariants) {
            xcb_ungrab_key(x11_->connection, grab.code, x11_->root, grab.modifiers | lock);
        }
    }
    xcb_flush(x11_->connection);
    x11_->grabs.clear();
}

QStringList GlobalShortcuts::bind(const std::map<std::string, QString>& keys) {
    QStringList complaints;
    if (way_ == Way::portal) {
        bindOnPortal(keys);
        return complaints;
    }
    if (way_ != Way::x11) {
        return complaints;
    }
    unbind();
    for (const auto& [action, key] : keys) {
        if (key.isEmpty()) {
            continue;
        }
        const QKeySequence sequence = QKeySequence::fromString(key, QKeySequence::PortableText);
        const xcb_keysym_t keysym = sequence.isEmpty() ? 0 : keysymOf(sequence[0].key());
        const xcb_keycode_t code = keysym == 0 ? 0 : x11_->codeOf(keysym);
        if (code == 0) {
            complaints
                << QStringLiteral("%1（%2）：这个键不能用作全局快捷键").arg(key, describe(action));
            continue;
        }
        const std::uint16_t modifiers = x11Modifiers(sequence[0].keyboardModifiers());
        bool taken = false;
        std::vector<std::uint16_t> grabbed;
        for (const std::uint16_t lock : lockVariants) {
            xcb_generic_error_t* error = xcb_request_check(
                x11_->connection,
                xcb_grab_key_checked(x11_->connection, 1, x11_->root, modifiers | lock, code,
                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            if (error != nullptr) {
                taken = true;
                std::free(error);
                break;
            }
            grabbed.push_back(lock);
        }
        if (taken) {
            for (const std::uint16_t lock : grabbed) {
                xcb_ungrab_key(x11_->connection, code, x11_->root, modifiers | lock);
            }
            complaints << QStringLiteral("%1（%2）：已被别的程序占用").arg(key, describe(action));
            continue;
        }
        x11_->grabs.push_back({code, modifiers, QString::fromStdString(action)});
    }
    xcb_flush(x11_->connection);
    return complaints;
}

bool GlobalShortcuts::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!x11_ || eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
        return false;
    }
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    if (key->event != x11_->root) {
        return false;
    }
    const std::uint16_t modifiers =
        key->state & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2) &
        (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
    for (const X11::Grab& grab : x11_->grabs) {
        if (grab.code != key->detail || grab.modifiers != modifiers) {
            continue;
        }
        if (type == XCB_KEY_RELEASE) {
            x11_->lastRelease = key->time;
        } else if (key->time != x11_->lastRelease) {
            pressed_(grab.action);
        }
        return true;
    }
    return false;
}

void GlobalShortcuts::askPortal(const QString& method, QVariantList arguments) {
    const QString token = QStringLiteral("lumoset%1").arg(++portal_->tokens);
    QVariantMap options = arguments.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments << options;
    // The request's path is known before the call, so that no answer comes before it is heard.
    const QString sender =
        portal_->bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    if (!portal_->request.isEmpty()) {
        portal_->bus.disconnect(
            portalService, portal_->request, QStringLiteral("org.freedesktop.portal.Request"),
            QStringLiteral("Response"), this, SLOT(portalResponse(uint, QVariantMap)));
    }
    portal_->request = QStringLiteral("%1/request/%2/%3").arg(portalPath, sender, token);
    portal_->bus.connect(portalService, portal_->request,
                         QStringLiteral("org.freedesktop.portal.Request"),
                         QStringLiteral("Response"), this, SLOT(portalResponse(uint, QVariantMap)));
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(portal_->bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError()) {
            emit refused(
                {QStringLiteral("桌面的全局快捷键服务出错：%1").arg(w->error().message())});
        }
    });
}

void GlobalShortcuts::bindOnPortal(const std::map<std::string, QString>& keys) {
    portal_->asked = keys;
    if (portal_->session.isEmpty()) {
        askPortal(
            QStringLiteral("CreateSession"),
            {QVariantMap{{QStringLiteral("session_handle_token"), QStringLiteral("lumoset")}}});
        return;
    }
    QList<PortalShortcut> shortcuts;
    for (const auto& [action, key] : keys) {
        if (key.isEmpty()) {
            continue;
        }
        shortcuts.append(
            {QString::fromStdString(action),
             {{QStringLiteral("description"), describe(action)},
              {QStringLiteral("preferred_trigger"),
               portalTrigger(QKeySequence::fromString(key, QKeySequence::PortableText))}}});
    }
    askPortal(QStringLiteral("BindShortcuts"),
              {QVariant::fromValue(QDBusObjectPath(portal_->session)),
               QVariant::fromValue(shortcuts), QString(), QVariantMap()});
}

void GlobalShortcuts::portalResponse(uint code, const QVariantMap& results) {
    if (portal_->session.isEmpty()) {
        // An object path; older portals give it as a string.
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        portal_->session = handle.canConvert<QDBusObjectPath>()
                               ? handle.value<QDBusObjectPath>().path()
                               : handle.toString();
        if (code == 0 && !portal_->session.isEmpty()) {
            bindOnPortal(portal_->asked);
        } else {
            portal_->session.clear();
            emit refused({QStringLiteral("桌面没有同意注册全局快捷键")});
        }
        return;
    }
    QList<PortalShortcut> bound;
    if (code == 0) {
        results.value(QStringLiteral("shortcuts")).value<QDBusArgument>() >> bound;
    }
    QStringList complaints;
    for (const auto& [action, key] : portal_->asked) {
        const bool taken = std::any_of(bound.begin(), bound.end(), [&](const PortalShortcut& s) {
            return s.id == QString::fromStdString(action);
        });
        if (!key.isEmpty() && !taken) {
            complaints << QStringLiteral("%1（%2）：桌面没有接受").arg(key, describe(action));
        }
    }
    if (!complaints.isEmpty()) {
        emit refused(complaints);
    }
}

// Activated(o session_handle, s shortcut_id, t timestamp, a{sv} options)
void GlobalShortcuts::portalActivated(const QDBusMessage& signal) {
    const QVariantList arguments = signal.arguments();
    if (arguments.size() >= 2 && arguments[0].value<QDBusObjectPath>().path() == portal_->session) {
        pressed_(arguments[1].toString());
    }
}

}  // namespace lumoset
