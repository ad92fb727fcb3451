// What start-up costs with nothing but the toolkit: a window of the start window's size with its
// four buttons and captions.
#include <QApplication>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Lumoset"));
    window.setGeometry(50, 50, 361, 207);
    const struct {
        const char* caption;
        int x;
        int y;
    } buttons[] = {{"文字转语音", 34, 16},
                   {"语音转文字", 202, 16},
                   {"图片转文字", 34, 112},
                   {"有道翻译", 202, 112}};
    for (const auto& button : buttons) {
        (new QPushButton(QString::fromUtf8(button.caption), &window))
            ->setGeometry(button.x, button.y, 112, 56);
    }
    window.show();
    return application.exec();
}
