// The picture-to-text window: a picture from a file, a drop or the web, and its text lines.
#pragma once

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

#include "app/ocr/file_drop_receiver.h"
#include "app/ocr/picture_box.h"
#include "app/ocr/screen_capture.h"
#include "app/widgets/feature_window.h"
#include "text/types.h"

namespace lumoset {

// What the picture window chose last. The program keeps one (keptPictureChoice) from one opening
// of the window to the next until it ends.
struct PictureChoice {
    // The picture to recognise: a path or a web address, as the window shows it. A path becomes
    // a file-system path only where the file is read, so a name of any script opens.
    QString pictureSource;
    bool pictureIsUrl = false;
    // A pasted picture or one read off the screen, as the bytes of its file; empty when the
    // picture is a file or a web address.
    Bytes pictureHeld;
    // Whether an area read off the screen is recognised at once.
    bool recogniseGrabbedArea = true;
};

// The program's choice.
PictureChoice& keptPictureChoice();

class PictureTextWindow : public FeatureWindow {
    Q_OBJECT

  public:
    // The window works on `choice`, the program's unless told otherwise.
    explicit PictureTextWindow(QWidget* owner, PictureChoice& choice = keptPictureChoice());

    QLabel* 标签1;                // 本地图片地址：
    QLineEdit* 编辑框1;           // path of the local picture
    QPushButton* 按钮1;           // 打开: a local picture through the dialog
    QLabel* 标签2;                // 网络图片地址：
    QLineEdit* 编辑框2;           // web address typed by the user
    QPushButton* 按钮2;           // 打开: the web picture
    QPlainTextEdit* 编辑框3;      // recognised lines
    QPushButton* 按钮3;           // 识别
    PictureBox* 图片框1;          // the chosen picture
    QStatusBar* 状态条1;          // progress and the chosen source
    QFileDialog* 通用对话框1;     // asks for a local file
    FileDropReceiver* 拖放对象1;  // files dropped anywhere on the window
    QToolButton* 按钮4;           // 粘贴: a picture from the clipboard (also Ctrl+V)
    QToolButton* 按钮5;           // 截图识别: an area of the screen (with Shift: the last area)
    QToolButton* 按钮6;           // 同一区域: the last area again
    QCheckBox* 复选框1;           // 截图后识别: recognise a screen area at once
    ScreenCapture* 截图1;         // reads the screen while the window steps aside
    QToolButton* 按钮_引擎;  // 识别引擎: 本机 (this machine) or 在线 (the online service), and
                             // the engine on this machine: PP-OCR or Tesseract

    // Hides the window and lets the user select an area of the screen; the window comes back
    // with the area as its picture, or unchanged when the selection is cancelled.
    void selectScreenArea();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void openLocalPicture();
    void takeDroppedFile(const QString& file);
    void openWebPicture();
    void recognise();
    void showLocalPicture(const QString& file);
    void setStatus(const QString& text);
    void pastePicture();
    void grabScreenArea();
    void takeGrabbedPicture(const QImage& picture, const QString& description);
    void showHeldPicture(Bytes file, const QString& description);
    void chooseEngine(int choice);

    PictureChoice& choice_;
};

}  // namespace lumoset
