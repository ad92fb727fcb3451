#include "app/main_window.h"
#include "app/widgets/accessible.h"

#include <QApplication>
#include <QCloseEvent>
#include <QStyleFactory>
#include <system_error>

#include "app/asr/recognition_job.h"
#include "app/feature_windows.h"
#include "app/widgets/feature_window.h"
#include "app/widgets/form_geometry.h"
#include "platform/files.h"
#include "platform/run_directory.h"
#include "tts/synthesis_run.h"

namespace lumoset {

namespace fs = std::filesystem;

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Lumoset"));
    setOuterGeometry(*this, 50, 50, 361, 207);
    按钮1 = addButton(1, QStringLiteral("文字转语音"), 34, 16);
    按钮2 = addButton(2, QStringLiteral("语音转文字"), 202, 16);
    按钮3 = addButton(3, QStringLiteral("图片转文字"), 34, 112);
    按钮4 = addButton(4, QStringLiteral("有道翻译"), 202, 112);

    describeControls(*this,
                     {{"按钮1", nullptr, "打开文字转语音窗口：把文字读出来并保存成声音文件"},
                      {"按钮2", nullptr, "打开语音转文字窗口：按住按钮说话，松开后识别成文字"},
                      {"按钮3", nullptr, "打开图片转文字窗口：识别图片或屏幕上的文字"},
                      {"按钮4", nullptr, "打开翻译窗口：把文字翻译成别的语言"}});
    setTabOrder(按钮1, 按钮2);
    setTabOrder(按钮2, 按钮3);
    setTabOrder(按钮3, 按钮4);
    // Creation: themed drawing for every window of the UI thread, then the cache root.
    useThemedDrawing();
    ensureFolder(cacheFolder());
}

QPushButton* MainWindow::addButton(int number, const QString& text, int x, int y) {
    auto* button =
        placeControl(new QPushButton(text, this),
                     QStringLiteral("按钮%1").arg(number).toUtf8().constData(), x, y, 112, 56);
    connect(button, &QPushButton::clicked, this, [this, number] { openFeature(number); });
    return button;
}

QWidget* MainWindow::openFeature(int button) {
    hide();
    QWidget* window = createFeatureWindow(button, this);
    if (window != nullptr) {
        window->show();
    }
    return window;
}

// Speech still being made, played, recorded or recognized is stopped and waited for before its
// folders and engines go.
void MainWindow::closeEvent(QCloseEvent* event) {
    finishWorkers();
    event->accept();
}

void MainWindow::finishWorkers() {
    const bool synthesisFinished = finishSpeechSynthesis(workerWait);
    workersFinished_ = finishSpeechRecognition(workerWait) && synthesisFinished;
    removeFolderTree(cacheFolder());
}

}  // namespace lumoset
