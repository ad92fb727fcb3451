// Lumoset on the desktop beyond its windows: the global shortcuts, the tray icon with the windows
// and the actions, and the settings dialog.
#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>

#include "app/desktop/global_shortcuts.h"
#include "app/desktop/settings_dialog.h"

namespace lumoset {

class DesktopActions;
class MainWindow;

class DesktopPresence : public QObject {
    Q_OBJECT

  public:
    // Binds the kept shortcuts (what can't be bound is said once on standard error) and shows
    // the tray icon where the desktop has a tray.
    DesktopPresence(DesktopActions& actions, MainWindow& start);
    ~DesktopPresence() override;

    GlobalShortcuts& shortcuts() { return shortcuts_; }
    // Null where the desktop has no tray.
    QSystemTrayIcon* tray() const { return tray_.get(); }
    QMenu* trayMenu() const { return menu_.get(); }

    // Shows the settings dialog, or brings it forward.
    SettingsDialog* openSettings();

    // Whether closing the start window leaves Lumoset running in the tray; said in a balloon the
    // first time it does.
    bool staysInTray();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void tell(const QStringList& complaints);

    DesktopActions& actions_;
    MainWindow& start_;
    GlobalShortcuts shortcuts_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QPointer<SettingsDialog> settings_;
    bool balloonShown_ = false;
};

}  // namespace lumoset
