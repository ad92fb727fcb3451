// The text-to-speech window: text, voice settings and a save name in; speech out, played
// sentence by sentence and saved as one WAV file.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <functional>

#include "app/tts/voice_prompt_button.h"
#include "app/widgets/feature_window.h"
#include "tts/synthesis_run.h"

namespace lumoset {

class SpeechSynthesisWindow : public FeatureWindow {
    Q_OBJECT

  public:
    explicit SpeechSynthesisWindow(QWidget* owner);

    // Opens a folder in the desktop's file manager; tests put their own in its place.
    static std::function<void(const QString& folder)> folderOpener;

    QPlainTextEdit* 编辑框1;  // the text to speak
    QLabel* 标签6;            // 保存名称：
    QLineEdit* 编辑框2;       // the save name
    QGroupBox* 分组框1;       // 语音设置
    QLabel* 标签1;            // 发音人列表：
    QComboBox* 组合框1;       // voice
    QLabel* 标签5;            // 编码格式：
    QComboBox* 组合框2;       // text encoding
    QLabel* 标签2;            // 语速：
    QSpinBox* 编辑框_语速;    // speed
    QLabel* 标签3;            // 语调：
    QSpinBox* 编辑框_语调;    // pitch
    QLabel* 标签4;            // 音量：
    QSlider* 滑块条1;         // volume
    QPushButton* 按钮_模型;   // 模型…: the catalogue of voice models, to download or remove one
    QCheckBox* 选择框2;       // 使用语音提示
    VoicePromptButton* 超级按钮6;  // 不使用语音提示
    VoicePromptButton* 超级按钮1;  // 播放/保存
    VoicePromptButton* 超级按钮2;  // 暂停
    VoicePromptButton* 超级按钮3;  // 停止
    VoicePromptButton* 超级按钮4;  // 找到保存文件
    QPushButton* 按钮1;            // 播放/保存
    QPushButton* 按钮3;            // 暂停
    QPushButton* 按钮2;            // 停止
    QPushButton* 按钮4;            // 找到保存文件
    QStatusBar* 状态条1;
    QLabel*
        标签_引擎;  // at the status bar's right: the engine and model the last sentence spoke with

    // The voice and settings the controls show.
    void readVoice(VoiceSettings& settings) const;

    // Whether the greeting has been spoken to its end.
    bool greeted() const { return greeted_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void beforeClose() override;

  private:
    void layOutVoiceSettings();
    void showKeptVoice();
    void keepVoice();
    void greet();
    void applyVoicePromptSetting();
    void togglePromptSetting();
    // Play/save; `disableFind` is set for the push button, which also disables 超级按钮4.
    void playOrSave(bool disableFind);
    void startRun();
    void pausePlayback();
    void stopPlayback();
    void findSavedFile();
    void setStatus(const QString& text);
    void showEngine(const std::string& engine);

    bool greetingStarted_ = false;
    bool greeted_ = false;
    bool closing_ = false;
};

}  // namespace lumoset
