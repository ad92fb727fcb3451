#include "app/asr/speech_recognition_window.h"
#include "app/widgets/accessible.h"

#include <QKeyEvent>

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextCursor>
#include <QTimer>
#include <cmath>

#include "app/asr/model_folder.h"
#include "app/asr/recognition_job.h"
#include "app/globals.h"
#include "app/models/models_dialog.h"
#include "app/user_choices.h"
#include "app/widgets/form_geometry.h"
#include "app/widgets/qt_text.h"
#include "platform/files.h"
#include "platform/run_directory.h"

namespace lumoset {

namespace {

// A caption with room for a control inside it: what stands before its run of spaces is drawn at
// its left edge, what follows at its right edge, so the room grows with the caption's width.
class GapCaption : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        for (const auto& [part, alignment] :
             {std::pair(text().section(u' ', 0, 0), Qt::AlignLeft),
              std::pair(text().section(u' ', -1), Qt::AlignRight)}) {
            style()->drawItemText(&painter, contentsRect(), alignment | Qt::AlignVCenter, palette(),
                                  isEnabled(), part, foregroundRole());
        }
    }
};

// The language chosen last; it stays from one opening of the window to the next, and from one
// run to the next.
// -1 until the first opening reads it from the user's choices.
int chosenLanguage = -1;

int keptLanguage() {
    const std::string& kept = userChoices().dictationLanguage;
    for (std::size_t i = 0; i < std::size(windowLanguages); ++i) {
        if (kept == windowLanguages[i].name) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

constexpr int bitsPerSample = 16;
constexpr int samplesPerSecond = 16000;

std::filesystem::path recordingFile() {
    return uploadFolder() / "1";
}

// Leading spaces, an optional sign and the digits that follow; full-width forms count as their
// ASCII ones.
long long wholeNumber(const QString& text) {
    const QString ascii = text.normalized(QString::NormalizationForm_KC);
    qsizetype at = 0;
    while (at < ascii.size() && ascii[at].isSpace()) {
        ++at;
    }
    bool negative = false;
    if (at < ascii.size() && (ascii[at] == u'+' || ascii[at] == u'-')) {
        negative = ascii[at] == u'-';
        ++at;
    }
    long long value = 0;
    for (; at < ascii.size() && ascii[at] >= u'0' && ascii[at] <= u'9' && value < 1000000; ++at) {
        value = value * 10 + (ascii[at].unicode() - u'0');
    }
    return negative ? -value : value;
}

}  // namespace

long long recordingSizeFigure(std::size_t bytes) {
    return static_cast<long long>(std::trunc(static_cast<double>(bytes) / 1024));
}

long long recognitionEstimate(std::size_t bytes, int kb) {
    return static_cast<long long>(std::trunc(static_cast<double>(bytes) / kb / 6250)) + 1;
}

SpeechRecognitionWindow::SpeechRecognitionWindow(QWidget* owner)
    : FeatureWindow(owner, QStringLiteral("语音转文字"), 388, 230) {
    setObjectName(QStringLiteral("SpeechRecognitionWindow"));
    编辑框1 = placeControl(new QPlainTextEdit(this), "编辑框1", 8, 8, 200, 192);
    编辑框1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    按钮1 = placeControl(new QPushButton(QStringLiteral("按住说话/放开识别"), this), "按钮1", 216,
                         16, 160, 48);
    组合框1 = placeControl(new QComboBox(this), "组合框1", 216, 68, 76, 24);
    for (const WindowLanguage& language : windowLanguages) {
        组合框1->addItem(QString::fromUtf8(language.caption));
    }
    if (chosenLanguage < 0) {
        chosenLanguage = keptLanguage();
    }
    组合框1->setCurrentIndex(chosenLanguage);
    connect(组合框1, &QComboBox::currentIndexChanged, this, [this](int index) {
        chosenLanguage = index;
        UserChoices choices = userChoices();
        choices.dictationLanguage = windowLanguages[index].name;
        keepUserChoices(choices);
        prepareRecognizer();
    });
    按钮2 = placeControl(new QPushButton(QStringLiteral("模型文件夹…"), this), "按钮2", 296, 68, 80,
                         24);
    按钮2->setToolTip(qStringFromPath(chosenModelFolder()));
    connect(按钮2, &QPushButton::clicked, this, &SpeechRecognitionWindow::chooseModelFolder);
    选择框1 =
        placeControl(new QCheckBox(QStringLiteral("每次清空"), this), "选择框1", 216, 101, 144, 24);
    选择框1->setChecked(true);
    选择框2 = placeControl(new QCheckBox(QStringLiteral("是否复制文本"), this), "选择框2", 288, 101,
                           96, 24);
    标签3 = placeControl(new GapCaption(QStringLiteral("设置上传流量：          KB"), this),
                         "标签3", 216, 133, 160, 16);
    编辑框2 = placeControl(arrowOnlyNumberBox(this, 1, 1000, 150), "编辑框2", 296, 129, 40, 24);
    fitNumberBoxIntoCaption();
    标签1 =
        placeControl(new QLabel(QStringLiteral("本次音频："), this), "标签1", 216, 156, 144, 16);
    标签2 =
        placeControl(new QLabel(QStringLiteral("预计用时："), this), "标签2", 216, 176, 144, 16);

    标签_引擎 = placeControl(new QLabel(this), "标签_引擎", 8, 206, 316, 16);
    按钮_模型 =
        placeControl(new QPushButton(QStringLiteral("模型…"), this), "按钮_模型", 328, 203, 52, 22);
    按钮_模型->setToolTip(QStringLiteral("下载或删除语音识别模型"));
    connect(按钮_模型, &QPushButton::clicked, this, &SpeechRecognitionWindow::openModels);

    通用对话框1 = nameControl(new QFileDialog(this, QStringLiteral("模型文件夹")), "通用对话框1");
    通用对话框1->setOption(QFileDialog::DontUseNativeDialog);
    通用对话框1->setOption(QFileDialog::ShowDirsOnly);
    通用对话框1->setFileMode(QFileDialog::Directory);
    通用对话框1->setAcceptMode(QFileDialog::AcceptOpen);

    describeControls(*this, {{"编辑框1", "识别结果", "识别出来的文字"},
                             {"按钮1", nullptr, "按住（鼠标或空格键）说话，松开后识别"},
                             {"组合框1", "识别语言", "说话用的语言"},
                             {"按钮2", nullptr, "选择放语音识别模型的文件夹"},
                             {"选择框1", nullptr, "每次识别前清空识别结果"},
                             {"选择框2", nullptr, "识别后把文字复制到剪贴板"},
                             {"编辑框2", "上传流量", "每次送给识别引擎的录音大小，单位 KB"}});
    // Press and release of the left button or the Space key, seen directly: the button's own
    // pressed and released signals also come and go as the pointer leaves and re-enters it while
    // held.
    按钮1->installEventFilter(this);
    useThemedDrawing();
    // The model is loaded while the person finds the button.
    prepareRecognizer();
}

// The upload size box stands in the gap its caption leaves between "设置上传流量：" and "KB"; the
// caption widens so that the box with its arrows fits the gap.
void SpeechRecognitionWindow::fitNumberBoxIntoCaption() {
    const QString caption = 标签3->text();
    const QFontMetrics metrics(标签3->font());
    const int boxLeft =
        标签3->x() + metrics.horizontalAdvance(caption.section(u' ', 0, 0)) + formPixels(2);
    const int boxWidth = std::max(编辑框2->width(), 编辑框2->sizeHint().width());
    编辑框2->setGeometry(boxLeft, 编辑框2->y(), boxWidth, 编辑框2->height());
    const int captionRight =
        boxLeft + boxWidth + formPixels(2) + metrics.horizontalAdvance(caption.section(u' ', -1));
    标签3->resize(std::max(标签3->width(), captionRight - 标签3->x()), 标签3->height());
}

int SpeechRecognitionWindow::uploadKb() const {
    return static_cast<int>(std::clamp(wholeNumber(编辑框2->text()), 1LL, 1000LL));
}

void SpeechRecognitionWindow::appendResult(const QString& text) {
    QTextCursor cursor(编辑框1->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    if (选择框2->isChecked()) {
        QGuiApplication::clipboard()->setText(编辑框1->toPlainText());
    }
}

bool SpeechRecognitionWindow::eventFilter(QObject* watched, QEvent* event) {
    // Held with the Space key as with the mouse; the keyboard's repeats while it is held are
    // no new press.
    if (watched == 按钮1 &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && !key->isAutoRepeat()) {
            if (event->type() == QEvent::KeyPress) {
                startTalking();
            } else {
                stopTalking();
            }
        }
    }
    if (watched == 按钮1 && (event->type() == QEvent::MouseButtonPress ||
                             event->type() == QEvent::MouseButtonRelease)) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (event->type() == QEvent::MouseButtonPress) {
                startTalking();
            } else {
                stopTalking();
            }
        }
    }
    return FeatureWindow::eventFilter(watched, event);
}

// A press while the last job still runs is ignored, and so is its release: one job at a time
// owns the engine and the recording.
void SpeechRecognitionWindow::startTalking() {
    if (talking_ || recognitionJobBusy()) {
        return;
    }
    // Without its folder nothing can be recorded: the press only says so.
    if (!ensureFolder(uploadFolder())) {
        const QString folder = qStringFromPath(uploadFolder());
        QTimer::singleShot(0, this, [this, folder] {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("提示"),
                            QStringLiteral("无法创建录音文件夹：%1").arg(folder), QMessageBox::Ok,
                            this);
            box.exec();
        });
        return;
    }
    talking_ = true;
    Text deviceName;
    Text message;
    micRecorder().startRecording(1, bitsPerSample, samplesPerSecond, recordingFile(), deviceName,
                                 message);
}

void SpeechRecognitionWindow::stopTalking() {
    if (!talking_) {
        return;
    }
    talking_ = false;
    micRecorder().stopRecording();
    resultBeforeRelease_ = 编辑框1->toPlainText();
    if (选择框1->isChecked()) {
        编辑框1->clear();
    }
    recordingAudio = readWholeFile(recordingFile());
    const std::size_t bytes = recordingAudio.size();
    标签1->setText(QStringLiteral("本次音频：%1KB").arg(recordingSizeFigure(bytes)));
    const int kb = uploadKb();
    标签2->setText(QStringLiteral("预计用时：%1秒").arg(recognitionEstimate(bytes, kb)));
    askedLanguage_ = chosenLanguage;
    startRecognitionJob(this, kb, windowLanguages[askedLanguage_].name, chosenModelFolder());
}

void SpeechRecognitionWindow::showEngine(const std::string& engine) {
    const QString whole =
        engine.empty() ? QString() : QStringLiteral("识别引擎：") + QString::fromStdString(engine);
    标签_引擎->setText(
        标签_引擎->fontMetrics().elidedText(whole, Qt::ElideMiddle, 标签_引擎->width()));
    标签_引擎->setToolTip(whole);
}

// Loads the recognizer of the chosen language and model folder in the background.
void SpeechRecognitionWindow::prepareRecognizer() {
    prepareRecognitionJob(windowLanguages[chosenLanguage].name, chosenModelFolder());
}

// The message waits for the job's call to return, so the job never waits for the person.
void SpeechRecognitionWindow::explainMissingModel(const std::string& problem) {
    编辑框1->setPlainText(resultBeforeRelease_);
    const WindowLanguage& language = windowLanguages[askedLanguage_];
    const QString caption = QString::fromUtf8(language.caption);
    const QString message = problem.empty()
                                ? missingModelMessage(caption, language.name)
                                : unusableModelMessage(caption, QString::fromStdString(problem));
    QTimer::singleShot(0, this, [this, message] {
        QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), message, QMessageBox::Ok,
                        this);
        box.exec();
    });
}

void SpeechRecognitionWindow::chooseModelFolder() {
    const std::filesystem::path current = chosenModelFolder();
    if (!current.empty()) {
        通用对话框1->setDirectory(qStringFromPath(current));
    }
    if (通用对话框1->exec() != QDialog::Accepted || 通用对话框1->selectedFiles().isEmpty()) {
        return;
    }
    setChosenModelFolder(pathFromQString(通用对话框1->selectedFiles().constFirst()));
    按钮2->setToolTip(qStringFromPath(chosenModelFolder()));
    prepareRecognizer();
}

// A dictation model installed or removed there is taken at once: the recognizer is loaded anew.
void SpeechRecognitionWindow::openModels() {
    ModelsDialog dialog(this, false);
    connect(&dialog, &ModelsDialog::modelsChanged, this, [this] { prepareRecognizer(); });
    dialog.exec();
}

// A recording still held when the window closes is finished; no job starts for it.
void SpeechRecognitionWindow::beforeClose() {
    if (talking_) {
        talking_ = false;
        micRecorder().stopRecording();
    }
}

}  // namespace lumoset
