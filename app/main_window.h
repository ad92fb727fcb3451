// The start window: four buttons, each opening one feature window.
#pragma once

#include <QPushButton>
#include <QWidget>

namespace lumoset {

class MainWindow : public QWidget {
    Q_OBJECT

  public:
    explicit MainWindow(QWidget* parent = nullptr);

    QPushButton* 按钮1;  // 文字转语音
    QPushButton* 按钮2;  // 语音转文字
    QPushButton* 按钮3;  // 图片转文字
    QPushButton* 按钮4;  // 有道翻译

    // Whether every worker thread had ended when the window closed; only then may the globals
    // they use be released.
    bool workersFinished() const { return workersFinished_; }

    // Stops the speech being made, played, recorded or recognized and waits for its workers;
    // done by closing, and by the program's end when the window was never closed.
    void finishWorkers();

    // Hides this window and shows the feature window of start-window button 1 to 4; closing that
    // window brings this one back.
    QWidget* openFeature(int button);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QPushButton* addButton(int number, const QString& text, int x, int y);

    // How long the closing waits for worker threads, in milliseconds.
    static constexpr int workerWait = 10000;
    bool workersFinished_ = true;
};

}  // namespace lumoset
