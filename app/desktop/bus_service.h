// Lumoset on the session bus: one Lumoset at a time, and what the desktop may ask of it.
// Name and interface org.lumoset.Lumoset, object /org/lumoset/Lumoset.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace lumoset {

class DesktopActions;
struct StartRequest;

inline constexpr char busName[] = "org.lumoset.Lumoset";
inline constexpr char busPath[] = "/org/lumoset/Lumoset";

// The bus object. Each call is answered at once and carried out from the event loop, so that a
// caller never waits for speech or a window; calls before serve() wait for the event loop too.
class BusService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.lumoset.Lumoset")

  public:
    BusService();

    // From now on the calls reach `actions`.
    void serve(DesktopActions& actions);

  public slots:
    void SpeakText(const QString& text);
    void SpeakSelection();
    void SpeakClipboard();
    // `target`: a language as the translation window names it (zh, en, ja, ...); empty picks
    // English for Chinese text and Chinese for any other.
    void TranslateSelection(const QString& target);
    void ReadScreenArea();
    void StopSpeaking();
    // "" for the start window, or speak, listen, picture, translate, screen, settings.
    void Open(const QString& feature);

  private:
    void later(std::function<void(DesktopActions&)> work);

    QPointer<DesktopActions> actions_;
};

// The session bus to use: the one DBUS_SESSION_BUS_ADDRESS names, or the desktop's usual one at
// $XDG_RUNTIME_DIR/bus; none otherwise (no bus is started on the program's behalf).
std::optional<QDBusConnection> sessionBus();

// What claiming the name came to.
enum class BusClaim {
    alone,    // no session bus: this Lumoset stands alone
    claimed,  // this Lumoset holds the name and serves `service`
    taken,    // another Lumoset holds it
};

// Offers `service` on the session bus under the program's name.
BusClaim claimBusName(BusService& service);

// Hands what the command line asks for to the Lumoset that holds the name. Empty when it took
// it; otherwise why not.
QString handToRunningLumoset(const StartRequest& request);

}  // namespace lumoset
