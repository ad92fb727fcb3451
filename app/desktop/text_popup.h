// A small frameless window beside the pointer with a text the desktop asked for (a translation,
// the text read off the screen), with "复制" and "朗读"; Esc or a click elsewhere closes it.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>

namespace lumoset {

class TextPopup : public QFrame {
    Q_OBJECT

  public:
    // `speak` is what "朗读" does with the text. The popup deletes itself when closed.
    explicit TextPopup(std::function<void(const QString&)> speak);

    // Shows the popup near the pointer, inside the screen, with `caption` over `text`.
    void showNearPointer(const QString& caption, const QString& text);
    // Replaces what it shows.
    void showText(const QString& caption, const QString& text);

    QLabel* 标签1;            // what the text is: "翻译" or why there is none
    QPlainTextEdit* 编辑框1;  // the text
    QPushButton* 按钮1;       // 复制
    QPushButton* 按钮2;       // 朗读

  private:
    std::function<void(const QString&)> speak_;
};

}  // namespace lumoset
