#include "app/desktop/desktop_presence.h"

#include <QApplication>
#include <cstdio>

#include "app/desktop/desktop_actions.h"
#include "app/main_window.h"
#include "app/user_choices.h"

namespace lumoset {

DesktopPresence::DesktopPresence(DesktopActions& actions, MainWindow& start)
    : actions_(actions),
      start_(start),
      shortcuts_([&actions](const QString& action) { actions.run(action); }) {
    setObjectName(QStringLiteral("DesktopPresence"));
    actions_.openSettings = [this] { openSettings(); };
    connect(&shortcuts_, &GlobalShortcuts::refused, this, &DesktopPresence::tell);
    tell(shortcuts_.bind(userChoices().shortcuts));
    // A headless run has no desktop to take keys from, and nothing to say about it.
    const QString platform = QGuiApplication::platformName();
    if (shortcuts_.way() == GlobalShortcuts::Way::none && platform != QLatin1String("offscreen") &&
        platform != QLatin1String("minimal")) {
        std::fputs(
            "lumoset: this desktop lets no program take global shortcuts; bind keys to the "
            "desktop entry's actions (lumoset --action speak-selection, ...) in its keyboard "
            "settings\n",
            stderr);
    }

    menu_ = std::make_unique<QMenu>();
    menu_->setObjectName(QStringLiteral("托盘菜单"));
    const std::pair<const char*, const char*> windows[] = {{"文字转语音", "speak"},
                                                           {"语音转文字", "listen"},
                                                           {"图片转文字", "picture"},
                                                           {"有道翻译", "translate"}};
    for (const auto& [caption, feature] : windows) {
        menu_->addAction(QString::fromUtf8(caption), this,
                         [this, name = QString::fromLatin1(feature)] { actions_.open(name); });
    }
    menu_->addSeparator();
    for (const ShortcutAction& action : shortcutActions) {
        menu_->addAction(QString::fromUtf8(action.caption), this,
                         [this, name = QString::fromLatin1(action.name)] { actions_.run(name); });
    }
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("设置…"), this, [this] { openSettings(); });
    menu_->addAction(QStringLiteral("退出"), qApp, &QCoreApplication::quit);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = std::make_unique<QSystemTrayIcon>(QApplication::windowIcon());
        tray_->setToolTip(QStringLiteral("Lumoset"));
        tray_->setContextMenu(menu_.get());
        connect(tray_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger) {
                        actions_.open({});
                    }
                });
        tray_->show();
    }
    QApplication::setQuitOnLastWindowClosed(!staysInTray());
    start_.installEventFilter(this);
}

// The start window closed while Lumoset stays in the tray: said once.
bool DesktopPresence::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &start_ && event->type() == QEvent::Close && staysInTray() && !balloonShown_) {
        balloonShown_ = true;
        tray_->showMessage(QStringLiteral("Lumoset"),
                           QStringLiteral("Lumoset 仍在托盘中运行，快捷键照常可用；"
                                          "从托盘菜单的“退出”结束它。"));
    }
    return QObject::eventFilter(watched, event);
}

DesktopPresence::~DesktopPresence() {
    actions_.openSettings = nullptr;
    delete settings_.data();
}

void DesktopPresence::tell(const QStringList& complaints) {
    for (const QString& complaint : complaints) {
        std::fprintf(stderr, "lumoset: global shortcut %s\n", qUtf8Printable(complaint));
    }
    if (settings_ && !complaints.isEmpty()) {
        settings_->标签_提示->setText(complaints.join(QLatin1Char('\n')));
    }
}

SettingsDialog* DesktopPresence::openSettings() {
    if (!settings_) {
        settings_ = new SettingsDialog(shortcuts_);
        settings_->setAttribute(Qt::WA_DeleteOnClose);
        settings_->setAttribute(Qt::WA_QuitOnClose, false);
        connect(settings_, &QDialog::accepted, this,
                [this] { QApplication::setQuitOnLastWindowClosed(!staysInTray()); });
    }
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
    return settings_;
}

bool DesktopPresence::staysInTray() {
    return tray_ != nullptr && userChoices().keepInTray;
}

}  // namespace lumoset
