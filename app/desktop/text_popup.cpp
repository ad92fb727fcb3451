#include "app/desktop/text_popup.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QCursor>
#include <QScreen>

#include "app/widgets/form_geometry.h"

namespace lumoset {

namespace {

// How far from the pointer the popup's corner stands, in form pixels.
constexpr int pointerGap = 12;

}  // namespace

TextPopup::TextPopup(std::function<void(const QString&)> speak) : speak_(std::move(speak)) {
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    setObjectName(QStringLiteral("TextPopup"));
    setFrameShape(QFrame::StyledPanel);
    setAccessibleName(QStringLiteral("Lumoset"));

    标签1 = new QLabel(this);
    标签1->setObjectName(QStringLiteral("标签1"));
    编辑框1 = new QPlainTextEdit(this);
    编辑框1->setObjectName(QStringLiteral("编辑框1"));
    编辑框1->setReadOnly(true);
    编辑框1->setAccessibleName(QStringLiteral("文本"));
    编辑框1->setAccessibleDescription(QStringLiteral("翻译或识别出来的文字；按 Esc 关闭"));
    按钮1 = new QPushButton(QStringLiteral("复制"), this);
    按钮1->setObjectName(QStringLiteral("按钮1"));
    按钮1->setAccessibleDescription(QStringLiteral("把文本复制到剪贴板"));
    按钮2 = new QPushButton(QStringLiteral("朗读"), this);
    按钮2->setObjectName(QStringLiteral("按钮2"));
    按钮2->setAccessibleDescription(QStringLiteral("朗读文本"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(按钮1);
    buttons->addWidget(按钮2);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(formPixels(6), formPixels(4), formPixels(6), formPixels(6));
    rows->setSpacing(formPixels(4));
    rows->addWidget(标签1);
    rows->addWidget(编辑框1, 1);
    rows->addLayout(buttons);
    resize(formPixels(320), formPixels(150));

    connect(按钮1, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(编辑框1->toPlainText()); });
    connect(按钮2, &QPushButton::clicked, this, [this] {
        if (speak_) {
            speak_(编辑框1->toPlainText());
        }
    });
}

void TextPopup::showText(const QString& caption, const QString& text) {
    标签1->setText(caption);
    编辑框1->setPlainText(text);
    const bool any = !text.isEmpty();
    按钮1->setEnabled(any);
    按钮2->setEnabled(any);
}

void TextPopup::showNearPointer(const QString& caption, const QString& text) {
    showText(caption, text);
    const QPoint pointer = QCursor::pos();
    QPoint corner = pointer + QPoint(formPixels(pointerGap), formPixels(pointerGap));
    if (const QScreen* screen = QGuiApplication::screenAt(pointer); screen != nullptr) {
        const QRect room = screen->availableGeometry();
        corner.setX(
            std::clamp(corner.x(), room.left(), std::max(room.left(), room.right() - width())));
        if (corner.y() + height() > room.bottom()) {
            corner.setY(pointer.y() - formPixels(pointerGap) - height());
        }
        corner.setY(std::max(corner.y(), room.top()));
    }
    move(corner);
    show();
    activateWindow();
    编辑框1->setFocus();
}

}  // namespace lumoset
