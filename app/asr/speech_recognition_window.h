// The speech-to-text window: hold the talk button while speaking, release it, and the recording
// goes to the recognizer; the text it hears is added to the result box.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "app/widgets/feature_window.h"

namespace lumoset {

class SpeechRecognitionWindow : public FeatureWindow {
    Q_OBJECT

  public:
    explicit SpeechRecognitionWindow(QWidget* owner);

    QPlainTextEdit* 编辑框1;   // recognized text
    QPushButton* 按钮1;        // 按住说话/放开识别
    QComboBox* 组合框1;        // the language asked for: 普通话, 粤语, English
    QPushButton* 按钮2;        // 模型文件夹…: the folder of speech models
    QCheckBox* 选择框1;        // 每次清空
    QCheckBox* 选择框2;        // 是否复制文本
    QLabel* 标签3;             // 设置上传流量：          KB
    QSpinBox* 编辑框2;         // upload size in KB per chunk
    QLabel* 标签1;             // 本次音频：
    QLabel* 标签2;             // 预计用时：
    QFileDialog* 通用对话框1;  // asks for the folder of speech models
    QLabel* 标签_引擎;         // 识别引擎：the engine and model that heard the last recording
    QPushButton* 按钮_模型;    // 模型…: the catalogue of models, to download or remove one

    // The upload size as 编辑框2 reads: its text taken as a whole number, 1 to 1000.
    int uploadKb() const;

    // Appends recognized text at the very end of the result box, with nothing before it, and
    // copies the whole box to the clipboard when 选择框2 is checked.
    void appendResult(const QString& text);

    // Shows the engine and model that heard the last recording (UTF-8), or nothing when none
    // did; a long name is cut in its middle, and its tooltip holds it whole.
    void showEngine(const std::string& engine);

    // Tells that the language asked for has no model and where one goes, or, given the
    // library's `problem`, why the model it has can't be used; the result box gets back what
    // it held before the release.
    void explainMissingModel(const std::string& problem = {});

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void beforeClose() override;

  private:
    void startTalking();
    void stopTalking();
    void chooseModelFolder();
    void openModels();
    void prepareRecognizer();
    void fitNumberBoxIntoCaption();

    // Whether the press in progress started a recording; its release then ends it.
    bool talking_ = false;
    // The result box as it was before the release emptied it.
    QString resultBeforeRelease_;
    // The entry of windowLanguages the last release asked for.
    int askedLanguage_ = 0;
};

// The languages of the window: caption and the recognizer's name for it.
struct WindowLanguage {
    const char* caption;
    const char* name;
};
inline constexpr WindowLanguage windowLanguages[] = {
    {"普通话", "zh_cn"}, {"粤语", "zh_cn-cantonese"}, {"English", "en_us"}};

// The size figure (KB, 1024 bytes each) and the time estimate (seconds) of `bytes` of
// recording sent in chunks of `kb` KB; fractions are cut off.
long long recordingSizeFigure(std::size_t bytes);
long long recognitionEstimate(std::size_t bytes, int kb);

}  // namespace lumoset
