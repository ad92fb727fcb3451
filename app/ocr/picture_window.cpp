#include "app/ocr/picture_window.h"
#include "app/widgets/accessible.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <vector>

#include "app/globals.h"
#include "app/ocr/clipboard_picture.h"
#include "app/user_choices.h"
#include "app/widgets/form_geometry.h"
#include "app/widgets/qt_text.h"
#include "ocr/picture_download.h"
#include "ocr/recognition_client.h"
#include "platform/files.h"

namespace lumoset {

PictureChoice& keptPictureChoice() {
    static PictureChoice choice;
    return choice;
}

namespace {

constexpr int statusHeight = 20;

QToolButton* statusButton(const QString& caption, const char* name, QStatusBar* bar) {
    auto* button = nameControl(new QToolButton(bar), name);
    button->setText(caption);
    button->setAutoRaise(true);
    bar->addPermanentWidget(button);
    return button;
}

}  // namespace

PictureTextWindow::PictureTextWindow(QWidget* owner, PictureChoice& choice)
    : FeatureWindow(owner, QStringLiteral("图片转文字"), 507, 315), choice_(choice) {
    setObjectName(QStringLiteral("PictureTextWindow"));
    标签1 =
        placeControl(new QLabel(QStringLiteral("本地图片地址："), this), "标签1", 232, 8, 88, 32);
    编辑框1 = placeControl(new QLineEdit(this), "编辑框1", 232, 40, 208, 32);
    按钮1 = placeControl(new QPushButton(QStringLiteral("打开"), this), "按钮1", 448, 40, 48, 32);
    标签2 =
        placeControl(new QLabel(QStringLiteral("网络图片地址："), this), "标签2", 232, 72, 88, 32);
    编辑框2 = placeControl(new QLineEdit(this), "编辑框2", 232, 104, 208, 32);
    按钮2 = placeControl(new QPushButton(QStringLiteral("打开"), this), "按钮2", 448, 104, 48, 32);
    编辑框3 = placeControl(new QPlainTextEdit(this), "编辑框3", 232, 144, 176, 120);
    编辑框3->setLineWrapMode(QPlainTextEdit::NoWrap);
    编辑框3->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    编辑框3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    按钮3 = placeControl(new QPushButton(QStringLiteral("识别"), this), "按钮3", 416, 169, 80, 72);
    图片框1 = placeControl(new PictureBox(this), "图片框1", 8, 8, 216, 256);
    状态条1 = nameControl(new QStatusBar(this), "状态条1");
    状态条1->setSizeGripEnabled(false);
    状态条1->showMessage(QStringLiteral("图片识别1.00"));

    通用对话框1 = new QFileDialog(this);
    通用对话框1->setObjectName(QStringLiteral("通用对话框1"));
    通用对话框1->setOption(QFileDialog::DontUseNativeDialog);
    通用对话框1->setFileMode(QFileDialog::ExistingFile);
    通用对话框1->setAcceptMode(QFileDialog::AcceptOpen);

    connect(按钮1, &QPushButton::clicked, this, &PictureTextWindow::openLocalPicture);
    connect(按钮2, &QPushButton::clicked, this, &PictureTextWindow::openWebPicture);
    connect(按钮3, &QPushButton::clicked, this, &PictureTextWindow::recognise);

    // Created: the whole window becomes the drop area.
    拖放对象1 = new FileDropReceiver(this);
    拖放对象1->setObjectName(QStringLiteral("拖放对象1"));
    connect(拖放对象1, &FileDropReceiver::fileDropped, this, &PictureTextWindow::takeDroppedFile);
    拖放对象1->registerArea(this);

    按钮4 = statusButton(QStringLiteral("粘贴"), "按钮4", 状态条1);
    按钮5 = statusButton(QStringLiteral("截图识别"), "按钮5", 状态条1);
    按钮6 = statusButton(QStringLiteral("同一区域"), "按钮6", 状态条1);
    复选框1 = nameControl(new QCheckBox(QStringLiteral("截图后识别"), 状态条1), "复选框1");
    复选框1->setChecked(choice_.recogniseGrabbedArea);
    状态条1->addPermanentWidget(复选框1);
    // Pictures stay on this machine unless the person picks the online service.
    按钮_引擎 = statusButton(QString(), "按钮_引擎", 状态条1);
    按钮_引擎->setToolTip(QStringLiteral("识别引擎：本机（图片不离开这台电脑）或在线服务"));
    按钮_引擎->setPopupMode(QToolButton::InstantPopup);
    auto* engines = new QMenu(按钮_引擎);
    auto* choices = new QActionGroup(engines);
    for (const QString& engine : {QStringLiteral("本机"), QStringLiteral("在线")}) {
        QAction* action = engines->addAction(engine);
        action->setCheckable(true);
        choices->addAction(action);
    }
    // On this machine PP-OCR reads unless the person picks Tesseract; the choice is there while
    // this machine reads.
    auto* local = new QActionGroup(engines);
    engines->addSection(QStringLiteral("本机引擎"));
    for (const QString& engine : {QStringLiteral("PP-OCR"), QStringLiteral("Tesseract")}) {
        QAction* action = engines->addAction(engine);
        action->setCheckable(true);
        local->addAction(action);
    }
    local->actions()
        .at(programSettings().recognitionEngine == tesseractEngine ? 1 : 0)
        ->setChecked(true);
    按钮_引擎->setMenu(engines);
    const int chosen = programSettings().recognitionEndpoint == localEndpointChoice ? 0 : 1;
    engines->actions().at(chosen)->setChecked(true);
    按钮_引擎->setText(engines->actions().at(chosen)->text());
    local->setEnabled(chosen == 0);
    connect(engines, &QMenu::triggered, this, [this, engines, local](QAction* action) {
        if (action->actionGroup() == local) {
            const bool tesseract = local->actions().indexOf(action) == 1;
            changeProgramSettings([tesseract](Settings& settings) {
                settings.recognitionEngine = tesseract ? tesseractEngine : ppocrEngine;
            });
            return;
        }
        chooseEngine(engines->actions().indexOf(action));
        local->setEnabled(engines->actions().indexOf(action) == 0);
    });
    按钮5->setToolTip(QStringLiteral("选择屏幕上的一块区域来识别；按住 Shift 则识别上次的区域"));
    connect(按钮4, &QToolButton::clicked, this, &PictureTextWindow::pastePicture);
    connect(按钮5, &QToolButton::clicked, this, &PictureTextWindow::grabScreenArea);
    截图1 = new ScreenCapture(this);
    connect(按钮6, &QToolButton::clicked, 截图1, &ScreenCapture::readLastArea);
    connect(截图1, &ScreenCapture::taken, this, &PictureTextWindow::takeGrabbedPicture);
    connect(截图1, &ScreenCapture::told, this, &PictureTextWindow::setStatus);
    connect(复选框1, &QCheckBox::toggled, this,
            [this](bool on) { choice_.recogniseGrabbedArea = on; });

    auto* paste = new QAction(QStringLiteral("粘贴\tCtrl+V"), 图片框1);
    connect(paste, &QAction::triggered, this, &PictureTextWindow::pastePicture);
    图片框1->addAction(paste);
    图片框1->setContextMenuPolicy(Qt::ActionsContextMenu);

    describeControls(
        *this, {{"编辑框1", "本地图片地址", "要识别的图片文件的位置"},
                {"按钮1", "打开本地图片", "选择一个图片文件并显示出来"},
                {"编辑框2", "网络图片地址", "要识别的网上图片的网址"},
                {"按钮2", "打开网络图片", "下载这个网址的图片并显示出来"},
                {"编辑框3", "识别结果", "从图片里识别出来的文字"},
                {"按钮3", nullptr, "识别显示的图片里的文字"},
                {"图片框1", "图片", "要识别的图片；可以把图片文件拖到这里，或按 Ctrl+V 粘贴"},
                {"按钮4", nullptr, "粘贴剪贴板里的图片（Ctrl+V）"},
                {"按钮5", nullptr, "选择屏幕上的一块区域来识别；按住 Shift 则识别上次的区域"},
                {"按钮6", nullptr, "再读一次上次选的屏幕区域"},
                {"复选框1", nullptr, "截图后马上识别"},
                {"组合框_引擎", "识别引擎", "本机：图片不离开这台电脑；在线：送到在线服务识别"}});
    // Ctrl+V anywhere in the window pastes a picture; in a text box it pastes text as usual
    // unless the clipboard holds a picture.
    installEventFilter(this);
    for (QWidget* control : findChildren<QWidget*>()) {
        if (control->window() == this) {
            control->installEventFilter(this);
        }
    }
    // The recognition service loads its engine while the person picks a picture; the modules the
    // first request needs are opened once the window is up.
    QTimer::singleShot(0, this, [] { prepareRecognition(programSettings()); });
}

bool PictureTextWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress ||
        !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
        return FeatureWindow::eventFilter(watched, event);
    }
    const bool intoText = qobject_cast<QLineEdit*>(watched) != nullptr ||
                          qobject_cast<QPlainTextEdit*>(watched) != nullptr;
    if (intoText && pictureOnClipboard(QApplication::clipboard()->mimeData()).empty()) {
        return false;
    }
    pastePicture();
    return true;
}

// The status bar stays docked at the bottom edge, whatever frame the window system adds.
void PictureTextWindow::resizeEvent(QResizeEvent* event) {
    FeatureWindow::resizeEvent(event);
    状态条1->setGeometry(0, height() - formPixels(statusHeight), width(), formPixels(statusHeight));
}

// The source counts as a file from the moment the button is pressed, even when the dialog is
// then cancelled.
void PictureTextWindow::openLocalPicture() {
    choice_.pictureIsUrl = false;
    通用对话框1->setNameFilter(QStringLiteral("图片文件 (*)"));
    if (通用对话框1->exec() != QDialog::Accepted || 通用对话框1->selectedFiles().isEmpty()) {
        return;
    }
    showLocalPicture(通用对话框1->selectedFiles().constFirst());
}

void PictureTextWindow::takeDroppedFile(const QString& file) {
    showLocalPicture(file);
    choice_.pictureIsUrl = false;
}

void PictureTextWindow::showLocalPicture(const QString& file) {
    choice_.pictureHeld.clear();
    编辑框1->setText(file);
    choice_.pictureSource = 编辑框1->text();
    图片框1->showFile(readWholeFile(pathFromQString(choice_.pictureSource)));
    setStatus(choice_.pictureSource);
}

// The download only shows the picture; recognition sends the address and the service fetches
// the picture itself.
void PictureTextWindow::openWebPicture() {
    choice_.pictureIsUrl = true;
    choice_.pictureHeld.clear();
    choice_.pictureSource = 编辑框2->text();
    图片框1->showFile(downloadDisplayPicture(fromQString(choice_.pictureSource)));
    setStatus(choice_.pictureSource);
}

// Blocks the window until the service answers; every failure ends in the same message box. The
// answer is read and shown in UTF-8, so lines in any script arrive as the service sent them.
// The online service is the one the environment names, otherwise the public one.
void PictureTextWindow::chooseEngine(int choice) {
    按钮_引擎->setText(按钮_引擎->menu()->actions().at(choice)->text());
    const std::string named = settingsFromEnvironment().recognitionEndpoint;
    const std::string endpoint = choice == 0
                                     ? std::string(localEndpointChoice)
                                     : (named == localEndpointChoice ? std::string() : named);
    changeProgramSettings([&](Settings& settings) { settings.recognitionEndpoint = endpoint; });
    UserChoices choices = userChoices();
    choices.onlineRecognition = choice != 0;
    keepUserChoices(choices);
    prepareRecognition(programSettings());
}

void PictureTextWindow::recognise() {
    setStatus(QStringLiteral("正在识别图片......"));
    编辑框3->clear();
    状态条1->repaint();
    const Settings settings = programSettings();
    const Outcome<std::vector<Text>> lines =
        choice_.pictureIsUrl
            ? recognizeWebPictureLines(settings, fromQString(choice_.pictureSource))
        : !choice_.pictureHeld.empty()
            ? recognizePictureFileLines(settings, choice_.pictureHeld)
            : recognizePictureLines(settings, pathFromQString(choice_.pictureSource));
    if (!lines) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("提示"), QStringLiteral("信息错误！"),
                        QMessageBox::Ok, this);
        box.exec();
        return;
    }
    Text shown;
    for (const Text& line : lines.value()) {
        shown = shown.empty() ? line : shown + "\r\n" + line;
    }
    编辑框3->setPlainText(qStringFromUtf8(shown));
    // Said once: the local service could not load PP-OCRv4 and read with Tesseract. The status
    // bar has room for that much beside its buttons; why, the bar's tooltip tells.
    const Text notice = recognitionEngineNotice(settings);
    if (notice.empty()) {
        setStatus(QStringLiteral("识别图片完成！"));
        return;
    }
    状态条1->setToolTip(qStringFromUtf8(notice));
    setStatus(QStringLiteral("识别完成，已改用 Tesseract"));
}

void PictureTextWindow::setStatus(const QString& text) {
    状态条1->showMessage(text);
}

// A copied file opens as a dropped one; a copied picture is held in memory. A clipboard without
// a picture changes nothing but the status bar.
void PictureTextWindow::pastePicture() {
    ClipboardPicture pasted = pictureOnClipboard(QApplication::clipboard()->mimeData());
    if (pasted.empty()) {
        setStatus(QStringLiteral("剪贴板里没有图片"));
        return;
    }
    if (!pasted.localFile.isEmpty()) {
        takeDroppedFile(pasted.localFile);
        return;
    }
    showHeldPicture(std::move(pasted.file), QStringLiteral("剪贴板中的图片"));
}

void PictureTextWindow::showHeldPicture(Bytes file, const QString& description) {
    choice_.pictureIsUrl = false;
    choice_.pictureHeld = std::move(file);
    choice_.pictureSource.clear();
    编辑框1->clear();
    图片框1->showFile(choice_.pictureHeld);
    setStatus(description);
}

void PictureTextWindow::grabScreenArea() {
    if (QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier)) {
        截图1->readLastArea();
        return;
    }
    selectScreenArea();
}

void PictureTextWindow::selectScreenArea() {
    截图1->selectArea();
}

// Recognition starts at once unless turned off.
void PictureTextWindow::takeGrabbedPicture(const QImage& picture, const QString& description) {
    showHeldPicture(pictureFileOf(picture), description);
    if (choice_.recogniseGrabbedArea && !choice_.pictureHeld.empty()) {
        recognise();
    }
}

}  // namespace lumoset
