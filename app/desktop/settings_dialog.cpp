#include "app/desktop/settings_dialog.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/desktop/global_shortcuts.h"
#include "app/user_choices.h"
#include "app/widgets/form_geometry.h"

namespace lumoset {

SettingsDialog::SettingsDialog(GlobalShortcuts& shortcuts, QWidget* parent)
    : QDialog(parent), shortcuts_(shortcuts) {
    setObjectName(QStringLiteral("SettingsDialog"));
    setWindowTitle(QStringLiteral("Lumoset 设置"));
    const UserChoices choices = userChoices();
    auto* form = new QFormLayout;
    for (const ShortcutAction& action : shortcutActions) {
        const auto kept = choices.shortcuts.find(action.name);
        auto* edit = new QKeySequenceEdit(
            QKeySequence::fromString(kept == choices.shortcuts.end() ? QString() : kept->second,
                                     QKeySequence::PortableText),
            this);
        edit->setObjectName(QStringLiteral("快捷键_%1").arg(QString::fromLatin1(action.name)));
        // A shortcut is one key with its modifiers: the edit ends at the first.
        connect(edit, &QKeySequenceEdit::keySequenceChanged, edit,
                [edit](const QKeySequence& sequence) {
                    if (sequence.count() > 1) {
                        edit->setKeySequence(QKeySequence(sequence[0]));
                    }
                });
        edit->setClearButtonEnabled(true);
        if (auto* line = edit->findChild<QLineEdit*>(); line != nullptr) {
            line->setPlaceholderText(QStringLiteral("按下快捷键"));
        }
        const QString caption = QString::fromUtf8(action.caption);
        edit->setAccessibleName(caption);
        edit->setAccessibleDescription(
            QStringLiteral("在任何程序里按下这个键就%1；按 Delete 清除").arg(caption));
        form->addRow(caption + QStringLiteral("："), edit);
        快捷键[action.name] = edit;
    }
    选择框_托盘 = new QCheckBox(QStringLiteral("在托盘中保持运行"), this);
    选择框_托盘->setObjectName(QStringLiteral("选择框_托盘"));
    选择框_托盘->setChecked(choices.keepInTray);
    选择框_托盘->setAccessibleDescription(
        QStringLiteral("关闭主窗口后 Lumoset 留在托盘里，快捷键照常可用"));
    标签_提示 = new QLabel(this);
    标签_提示->setObjectName(QStringLiteral("标签_提示"));
    标签_提示->setWordWrap(true);
    switch (shortcuts.way()) {
        case GlobalShortcuts::Way::x11:
            标签_提示->setText(QStringLiteral("快捷键由 Lumoset 直接向 X 服务器注册。"));
            break;
        case GlobalShortcuts::Way::portal:
            标签_提示->setText(
                QStringLiteral("快捷键由桌面的全局快捷键服务注册，桌面可能会请你确认。"));
            break;
        case GlobalShortcuts::Way::none:
            标签_提示->setText(
                QStringLiteral("这个桌面不让程序注册全局快捷键：请在桌面的键盘设置里把按键绑定到"
                               "“lumoset --action speak-selection”等命令（菜单项里的动作）。"));
            break;
    }
    按钮组 = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    按钮组->setObjectName(QStringLiteral("按钮组"));
    按钮组->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    按钮组->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    按钮组->button(QDialogButtonBox::Ok)
        ->setAccessibleDescription(QStringLiteral("保存设置并注册快捷键"));
    按钮组->button(QDialogButtonBox::Cancel)
        ->setAccessibleDescription(QStringLiteral("不改设置，关闭对话框"));
    connect(按钮组, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(按钮组, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    标签_提示->setMinimumWidth(formPixels(320));
    auto* rows = new QVBoxLayout(this);
    rows->addLayout(form);
    rows->addWidget(选择框_托盘);
    rows->addWidget(标签_提示);
    rows->addWidget(按钮组);
}

void SettingsDialog::accept() {
    UserChoices choices = userChoices();
    for (const auto& [action, edit] : 快捷键) {
        choices.shortcuts[action] = edit->keySequence().toString(QKeySequence::PortableText);
    }
    choices.keepInTray = 选择框_托盘->isChecked();
    keepUserChoices(choices);
    const QStringList complaints = shortcuts_.bind(choices.shortcuts);
    if (!complaints.isEmpty()) {
        标签_提示->setText(complaints.join(QLatin1Char('\n')));
        return;
    }
    QDialog::accept();
}

}  // namespace lumoset
