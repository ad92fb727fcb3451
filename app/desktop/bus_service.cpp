#include "app/desktop/bus_service.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>
#include <filesystem>

#include "app/desktop/desktop_actions.h"
#include "app/startup.h"

namespace lumoset {

namespace {

// How long a second start waits for the running Lumoset to take its request.
constexpr int handOverWait = 5000;

}  // namespace

BusService::BusService() {
    setObjectName(QStringLiteral("BusService"));
}

void BusService::serve(DesktopActions& actions) {
    actions_ = &actions;
}

void BusService::later(std::function<void(DesktopActions&)> work) {
    QTimer::singleShot(0, this, [this, work = std::move(work)] {
        if (actions_) {
            work(*actions_);
        }
    });
}

void BusService::SpeakText(const QString& text) {
    later([text](DesktopActions& actions) { actions.speakText(text); });
}

void BusService::SpeakSelection() {
    later(&DesktopActions::speakSelection);
}

void BusService::SpeakClipboard() {
    later(&DesktopActions::speakClipboard);
}

void BusService::TranslateSelection(const QString& target) {
    later([target](DesktopActions& actions) { actions.translateSelection(target); });
}

void BusService::ReadScreenArea() {
    later(&DesktopActions::readScreenArea);
}

void BusService::StopSpeaking() {
    later(&DesktopActions::stopSpeaking);
}

void BusService::Open(const QString& feature) {
    later([feature](DesktopActions& actions) { actions.open(feature); });
}

std::optional<QDBusConnection> sessionBus() {
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        std::error_code error;
        if (runtime.isEmpty() || !std::filesystem::is_socket(
                                     std::filesystem::path(runtime.constData()) / "bus", error)) {
            return std::nullopt;
        }
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    return bus;
}

BusClaim claimBusName(BusService& service) {
    std::optional<QDBusConnection> bus = sessionBus();
    if (!bus) {
        return BusClaim::alone;
    }
    // The object first, so that whoever sees the name finds it.
    bus->registerObject(QString::fromLatin1(busPath), &service, QDBusConnection::ExportAllSlots);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus->interface()->registerService(QString::fromLatin1(busName),
                                          QDBusConnectionInterface::DontQueueService,
                                          QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        return BusClaim::claimed;
    }
    bus->unregisterObject(QString::fromLatin1(busPath));
    return reply.isValid() ? BusClaim::taken : BusClaim::alone;
}

QString handToRunningLumoset(const StartRequest& request) {
    std::optional<QDBusConnection> bus = sessionBus();
    if (!bus) {
        return QStringLiteral("the session bus went away");
    }
    QString method = QStringLiteral("Open");
    QVariantList arguments;
    if (request.action == QLatin1String("speak-selection")) {
        method = QStringLiteral("SpeakSelection");
    } else if (request.action == QLatin1String("speak-clipboard")) {
        method = QStringLiteral("SpeakClipboard");
    } else if (request.action == QLatin1String("translate-selection")) {
        method = QStringLiteral("TranslateSelection");
        arguments << QString();
    } else if (request.action == QLatin1String("read-screen")) {
        method = QStringLiteral("ReadScreenArea");
    } else if (request.action == QLatin1String("stop")) {
        method = QStringLiteral("StopSpeaking");
    } else {
        static const QStringList features = {QString(), QStringLiteral("speak"),
                                             QStringLiteral("listen"), QStringLiteral("picture"),
                                             QStringLiteral("translate")};
        arguments << (request.screen ? QStringLiteral("screen") : features.value(request.feature));
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(busName), QString::fromLatin1(busPath),
                                       QString::fromLatin1(busName), method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus->call(call, QDBus::Block, handOverWait);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        return reply.errorMessage();
    }
    return {};
}

}  // namespace lumoset
