// The settings of Lumoset on the desktop: the keys of the global shortcuts and whether closing the
// start window leaves Lumoset in the tray.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <map>
#include <string>

namespace lumoset {

class GlobalShortcuts;

class SettingsDialog : public QDialog {
    Q_OBJECT

  public:
    // Shows the kept choices; OK keeps the changed ones and binds the keys on `shortcuts`. A key
    // that can't be bound is said in the dialog, which then stays open.
    SettingsDialog(GlobalShortcuts& shortcuts, QWidget* parent = nullptr);

    // The key of each action, by action name.
    std::map<std::string, QKeySequenceEdit*> 快捷键;
    QCheckBox* 选择框_托盘;  // 在托盘中保持运行
    QLabel* 标签_提示;       // what could not be bound, or how the keys reach Lumoset here
    QDialogButtonBox* 按钮组;

    void accept() override;

  private:
    GlobalShortcuts& shortcuts_;
};

// The actions that take a shortcut, in the order the dialog lists them, with their captions.
struct ShortcutAction {
    const char* name;
    const char* caption;
};
inline constexpr ShortcutAction shortcutActions[] = {
    {"speak-selection", "朗读选中的文字"},
    {"speak-clipboard", "朗读剪贴板"},
    {"translate-selection", "翻译选中的文字"},
    {"read-screen", "识别屏幕区域"},
    {"stop", "停止朗读"},
};

}  // namespace lumoset
