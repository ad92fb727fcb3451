// Keys that reach Lumoset whichever program has the keyboard: on X11 grabbed on the root window,
// elsewhere asked of the desktop through its GlobalShortcuts portal.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace lumoset {

class GlobalShortcuts : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

  public:
    // `pressed` is told the action name of every shortcut pressed.
    explicit GlobalShortcuts(std::function<void(const QString& action)> pressed);
    ~GlobalShortcuts() override;

    // How the keys reach the program.
    enum class Way {
        none,    // neither: the desktop's own key bindings can start the desktop actions
        x11,     // keys grabbed on the X server
        portal,  // the desktop's GlobalShortcuts portal
    };
    Way way() const { return way_; }

    // Binds each action to its key ("Ctrl+Alt+S"; empty: none), in place of the keys bound so far.
    // One line for each key that could not be bound, naming it and why (taken by another
    // program, not a key this keyboard has, ...); empty when every key is bound. On the portal
    // the desktop answers later, through `refused`.
    QStringList bind(const std::map<std::string, QString>& keys);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  signals:
    // What the desktop refused of the last bind, one line for each key, for the portal.
    void refused(const QStringList& complaints);

  private slots:
    void portalResponse(uint code, const QVariantMap& results);
    void portalActivated(const QDBusMessage& signal);

  private:
    struct X11;
    struct Portal;

    void unbind();
    void bindOnPortal(const std::map<std::string, QString>& keys);
    // Calls `method` of the portal with `arguments`, whose options (last) get a handle token;
    // its answer comes to portalResponse.
    void askPortal(const QString& method, QVariantList arguments);

    std::function<void(const QString&)> pressed_;
    Way way_ = Way::none;
    std::unique_ptr<X11> x11_;
    std::unique_ptr<Portal> portal_;
};

}  // namespace lumoset
