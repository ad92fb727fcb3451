// The "模型…" dialog: the catalogue of speech models with what is installed, downloading one
// with its progress (bytes, speed, time left) and a way to cancel, and removing one.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <atomic>
#include <thread>
#include <vector>

#include "models/installer.h"
#include "platform/ui_thread.h"

namespace lumoset {

class ModelsDialog : public QDialog {
    Q_OBJECT

  public:
    // Lists the catalogue of the program's settings, dictation models first when `voices` is
    // false, voices first otherwise.
    ModelsDialog(QWidget* owner, bool voices);
    ~ModelsDialog() override;

    QTableWidget* 列表1;     // 名称, 用途, 语言, 大小, 许可, 状态
    QPushButton* 按钮_下载;  // 下载
    QPushButton* 按钮_删除;  // 删除
    QPushButton* 按钮_取消;  // 取消: ends the download at work
    QProgressBar* 进度条1;   // the download's bytes
    QLabel* 标签_进度;       // bytes, speed and time left; then what became of it
    QPushButton* 按钮_关闭;  // 关闭

    // Whether a download is at work.
    bool busy() const { return installing_.load(); }

  signals:
    // A model was installed or removed (its id).
    void modelsChanged(const QString& id);

  protected:
    void reject() override;

  private:
    void fill();
    void download();
    void remove();
    void cancel();
    void showProgress(const models::InstallProgress& progress);
    void finish(const QString& id, bool ok, const QString& message);
    void updateButtons();
    const models::CatalogueModel* selected() const;

    std::vector<models::CatalogueModel> catalogue_;
    // The download at work; it shows its progress and its end through runOnUiThread.
    WorkerThread worker_;
    std::atomic<bool> installing_{false};
    std::atomic<bool> cancelled_{false};
    QElapsedTimer clock_;
};

// "163.0 MB", as the dialog writes sizes.
QString megabytesText(std::uint64_t bytes);

}  // namespace lumoset
