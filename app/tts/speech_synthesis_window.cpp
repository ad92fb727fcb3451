#include "app/tts/speech_synthesis_window.h"
#include "app/widgets/accessible.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <system_error>

#include "app/globals.h"
#include "app/models/models_dialog.h"
#include "app/tts/prompt_sounds.h"
#include "app/user_choices.h"
#include "app/widgets/form_geometry.h"
#include "app/widgets/qt_text.h"
#include "platform/run_directory.h"
#include "platform/ui_thread.h"
#include "text/convert.h"
#include "tts/saved_speech.h"
#include "tts/synthesis_run.h"

namespace lumoset {

std::function<void(const QString&)> SpeechSynthesisWindow::folderOpener =
    [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };

namespace {

constexpr int statusHeight = 20;

}  // namespace

SpeechSynthesisWindow::SpeechSynthesisWindow(QWidget* owner)
    : FeatureWindow(owner, QStringLiteral("文本转语音"), 500, 430) {
    setObjectName(QStringLiteral("SpeechSynthesisWindow"));
    openSoundOutput();
    编辑框1 =
        placeControl(new QPlainTextEdit(QStringLiteral("欢迎使用Tavik编译的讯飞语音模块"), this),
                     "编辑框1", 3, 2, 352, 302);
    编辑框1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    标签6 = placeControl(new QLabel(QStringLiteral("保存名称："), this), "标签6", 364, 31, 56, 24);
    widenToText(标签6);
    编辑框2 =
        placeControl(new QLineEdit(QStringLiteral("音频文件"), this), "编辑框2", 418, 32, 62, 24);

    分组框1 =
        placeControl(new QGroupBox(QStringLiteral("语音设置"), this), "分组框1", 2, 304, 492, 80);
    标签1 = nameControl(new QLabel(QStringLiteral("发音人列表："), 分组框1), "标签1");
    组合框1 = nameControl(new QComboBox(分组框1), "组合框1");
    for (const SynthesisVoice& voice : synthesisVoices) {
        组合框1->addItem(QString::fromUtf8(voice.caption));
    }
    标签5 = nameControl(new QLabel(QStringLiteral("编码格式："), 分组框1), "标签5");
    组合框2 = nameControl(new QComboBox(分组框1), "组合框2");
    for (const char* encoding : textEncodings) {
        组合框2->addItem(QString::fromUtf8(encoding));
    }
    标签2 = nameControl(new QLabel(QStringLiteral("语速："), 分组框1), "标签2");
    编辑框_语速 = nameControl(arrowOnlyNumberBox(分组框1, 0, 100, 50), "编辑框_语速");
    标签3 = nameControl(new QLabel(QStringLiteral("语调："), 分组框1), "标签3");
    编辑框_语调 = nameControl(arrowOnlyNumberBox(分组框1, 0, 100, 50), "编辑框_语调");
    标签4 = nameControl(new QLabel(QStringLiteral("音量："), 分组框1), "标签4");
    滑块条1 = nameControl(new QSlider(Qt::Horizontal, 分组框1), "滑块条1");
    按钮_模型 = nameControl(new QPushButton(QStringLiteral("模型…"), 分组框1), "按钮_模型");
    按钮_模型->setToolTip(QStringLiteral("下载或删除普通话发音人的语音模型"));
    connect(按钮_模型, &QPushButton::clicked, this, [this] {
        ModelsDialog dialog(this, true);
        dialog.exec();
    });
    layOutVoiceSettings();
    滑块条1->setRange(1, 100);
    滑块条1->setValue(50);
    滑块条1->setPageStep(5);
    滑块条1->setSingleStep(1);
    滑块条1->setTickInterval(10);
    滑块条1->setTickPosition(QSlider::TicksBelow);
    showKeptVoice();

    选择框2 = placeControl(new QCheckBox(QStringLiteral("使用语音提示"), this), "选择框2", 376, 8,
                           104, 16);
    选择框2->setChecked(true);
    超级按钮6 = placeControl(new VoicePromptButton(QStringLiteral("不使用语音提示"), this),
                             "超级按钮6", 392, 6, 90, 20);

    // Both button sets are live; the voice-prompt buttons lie in front, so that the pointer
    // reaches them and they can speak.
    按钮1 =
        placeControl(new QPushButton(QStringLiteral("播放/保存"), this), "按钮1", 384, 67, 96, 40);
    按钮3 = placeControl(new QPushButton(QStringLiteral("暂停"), this), "按钮3", 384, 127, 96, 40);
    按钮2 = placeControl(new QPushButton(QStringLiteral("停止"), this), "按钮2", 384, 187, 96, 40);
    按钮4 = placeControl(new QPushButton(QStringLiteral("找到保存文件"), this), "按钮4", 384, 247,
                         96, 40);
    超级按钮1 = placeControl(new VoicePromptButton(QStringLiteral("播放/保存"), this), "超级按钮1",
                             384, 67, 96, 40);
    超级按钮2 = placeControl(new VoicePromptButton(QStringLiteral("暂停"), this), "超级按钮2", 384,
                             127, 96, 40);
    超级按钮3 = placeControl(new VoicePromptButton(QStringLiteral("停止"), this), "超级按钮3", 384,
                             187, 96, 40);
    超级按钮4 = placeControl(new VoicePromptButton(QStringLiteral("找到保存文件"), this),
                             "超级按钮4", 384, 247, 96, 40);
    const std::pair<VoicePromptButton*, int> prompts[] = {
        {超级按钮1, 1}, {超级按钮2, 2}, {超级按钮3, 3}, {超级按钮4, 4}, {超级按钮6, 6}};
    for (const auto& [button, number] : prompts) {
        button->setSound(0, promptClip(number));
    }

    状态条1 = nameControl(new QStatusBar(this), "状态条1");
    状态条1->setSizeGripEnabled(false);
    状态条1->showMessage(QStringLiteral("开发语音1.00"));
    标签_引擎 = nameControl(new QLabel(状态条1), "标签_引擎");
    状态条1->addPermanentWidget(标签_引擎);

    connect(按钮1, &QPushButton::clicked, this, [this] { playOrSave(true); });
    connect(超级按钮1, &QPushButton::clicked, this, [this] { playOrSave(false); });
    connect(按钮3, &QPushButton::clicked, this, &SpeechSynthesisWindow::pausePlayback);
    connect(超级按钮2, &QPushButton::clicked, this, [this] {
        pausePlayback();
        超级按钮1->setEnabled(true);
    });
    connect(按钮2, &QPushButton::clicked, this, &SpeechSynthesisWindow::stopPlayback);
    connect(超级按钮3, &QPushButton::clicked, this, [this] {
        stopPlayback();
        超级按钮1->setEnabled(true);
        超级按钮4->setEnabled(true);
        分组框1->setEnabled(true);
    });
    connect(按钮4, &QPushButton::clicked, this, &SpeechSynthesisWindow::findSavedFile);
    connect(超级按钮4, &QPushButton::clicked, this, &SpeechSynthesisWindow::findSavedFile);
    connect(选择框2, &QCheckBox::clicked, this, &SpeechSynthesisWindow::applyVoicePromptSetting);
    connect(组合框1, &QComboBox::currentIndexChanged, this, &SpeechSynthesisWindow::keepVoice);
    connect(组合框2, &QComboBox::currentIndexChanged, this, &SpeechSynthesisWindow::keepVoice);
    connect(编辑框_语速, &QSpinBox::valueChanged, this, &SpeechSynthesisWindow::keepVoice);
    connect(编辑框_语调, &QSpinBox::valueChanged, this, &SpeechSynthesisWindow::keepVoice);
    connect(滑块条1, &QSlider::valueChanged, this, [this] {
        if (!滑块条1->isSliderDown()) {
            keepVoice();
        }
    });
    connect(滑块条1, &QSlider::sliderReleased, this, &SpeechSynthesisWindow::keepVoice);
    connect(超级按钮6, &QPushButton::clicked, this, &SpeechSynthesisWindow::togglePromptSetting);

    describeControls(*this, {{"编辑框1", "要朗读的文字", "在这里输入或粘贴要读出来的文字"},
                             {"编辑框2", "保存名称", "朗读的声音保存成这个名字的 WAV 文件"},
                             {"组合框1", "发音人", "朗读用的声音"},
                             {"组合框2", "编码格式", "文字送给语音引擎时用的编码"},
                             {"编辑框_语速", "语速", "0 到 100，越大读得越快"},
                             {"编辑框_语调", "语调", "0 到 100，越大声调越高"},
                             {"滑块条1", "音量", "1 到 100，越大声音越响"},
                             {"选择框2", nullptr, "按钮被指到时读出按钮的名字"},
                             {"超级按钮6", nullptr, "打开或关闭语音提示"},
                             {"超级按钮1", nullptr, "朗读文字并保存成声音文件；暂停后继续朗读"},
                             {"超级按钮2", nullptr, "暂停朗读"},
                             {"超级按钮3", nullptr, "停止朗读"},
                             {"超级按钮4", nullptr, "在文件管理器里打开保存声音文件的文件夹"},
                             {"按钮1", nullptr, "朗读文字并保存成声音文件；暂停后继续朗读"},
                             {"按钮3", nullptr, "暂停朗读"},
                             {"按钮2", nullptr, "停止朗读"},
                             {"按钮4", nullptr, "在文件管理器里打开保存声音文件的文件夹"}});
    // The form's order: the text, the voice settings, the save name, then the buttons.
    const std::initializer_list<QWidget*> order = {
        编辑框1, 组合框1, 组合框2,   滑块条1,   编辑框_语速, 编辑框_语调, 按钮_模型,
        编辑框2, 选择框2, 超级按钮6, 超级按钮1, 超级按钮2,   超级按钮3,   超级按钮4};
    for (auto it = order.begin(); std::next(it) != order.end(); ++it) {
        setTabOrder(*it, *std::next(it));
    }
    // The push buttons lie behind the voice-prompt buttons: the keyboard reaches the front ones.
    for (QPushButton* behind : {按钮1, 按钮2, 按钮3, 按钮4}) {
        behind->setFocusPolicy(Qt::NoFocus);
    }
    // Created: themed drawing, then the voice prompts; the greeting follows once visible.
    useThemedDrawing();
    applyVoicePromptSetting();
}

// Each control of the group is as wide as its texts: the voice and encoding lists on the first
// line, the volume slider with speed and pitch on the second.
void SpeechSynthesisWindow::layOutVoiceSettings() {
    for (QComboBox* list : {组合框1, 组合框2}) {
        list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    auto* lists = new QHBoxLayout;
    for (QWidget* control : std::initializer_list<QWidget*>{标签1, 组合框1, 标签5, 组合框2}) {
        lists->addWidget(control);
    }
    lists->addStretch();
    auto* numbers = new QHBoxLayout;
    numbers->addWidget(标签4);
    numbers->addWidget(滑块条1, 1);
    for (QWidget* control :
         std::initializer_list<QWidget*>{标签2, 编辑框_语速, 标签3, 编辑框_语调, 按钮_模型}) {
        numbers->addWidget(control);
    }
    auto* rows = new QVBoxLayout(分组框1);
    rows->setContentsMargins(formPixels(6), formPixels(2), formPixels(6), formPixels(2));
    rows->setSpacing(formPixels(2));
    rows->addLayout(lists);
    rows->addLayout(numbers);
}

void SpeechSynthesisWindow::readVoice(VoiceSettings& settings) const {
    settings.voice = 组合框1->currentIndex();
    settings.volume = std::to_string(滑块条1->value());
    settings.speed = fromQString(编辑框_语速->text());
    settings.pitch = fromQString(编辑框_语调->text());
    settings.encoding = fromQString(组合框2->currentText());
}

void SpeechSynthesisWindow::showKeptVoice() {
    const VoiceSettings kept = userChoices().voice;
    组合框1->setCurrentIndex(kept.voice);
    组合框2->setCurrentText(QString::fromStdString(kept.encoding));
    编辑框_语速->setValue(std::stoi(kept.speed));
    编辑框_语调->setValue(std::stoi(kept.pitch));
    滑块条1->setValue(std::stoi(kept.volume));
}

// Every change of the voice settings is kept at once: the next opening and the next run of the
// program start with them.
void SpeechSynthesisWindow::keepVoice() {
    UserChoices choices = userChoices();
    readVoice(choices.voice);
    keepUserChoices(choices);
}

void SpeechSynthesisWindow::showEvent(QShowEvent* event) {
    FeatureWindow::showEvent(event);
    if (!greetingStarted_) {
        greetingStarted_ = true;
        QTimer::singleShot(0, this, &SpeechSynthesisWindow::greet);
    }
}

// Speaks while the window's events go on; a close during the greeting may delete the window
// before speakText returns, so nothing of the window is used after it.
void SpeechSynthesisWindow::greet() {
    QPointer<SpeechSynthesisWindow> self(this);
    synthesisEngine->login(speechApplicationId);
    synthesisEngine->speakText(toGbk("欢迎使用文字转语音软件"));
    if (self) {
        self->greeted_ = true;
    }
}

void SpeechSynthesisWindow::beforeClose() {
    synthesisEngine->speakText(toGbk("期待你的再次使用"));
    logoutSpeech();
}

void SpeechSynthesisWindow::resizeEvent(QResizeEvent* event) {
    FeatureWindow::resizeEvent(event);
    状态条1->setGeometry(0, height() - formPixels(statusHeight), width(), formPixels(statusHeight));
}

void SpeechSynthesisWindow::applyVoicePromptSetting() {
    const bool standard = !选择框2->isChecked();
    for (VoicePromptButton* button : {超级按钮1, 超级按钮2, 超级按钮3, 超级按钮4, 超级按钮6}) {
        button->setStandardSound(standard);
    }
}

void SpeechSynthesisWindow::togglePromptSetting() {
    选择框2->setChecked(!选择框2->isChecked());
    applyVoicePromptSetting();
}

// Resumes a paused sentence where it stopped, or starts a run. A run never starts while the
// last one is still busy: its workers would share the same numbered files.
void SpeechSynthesisWindow::playOrSave(bool disableFind) {
    if (!resumeSpeech(*speechPlayer)) {
        if (synthesisRunBusy()) {
            return;
        }
        startRun();
    }
    setStatus(QStringLiteral("正在工作中请稍后......"));
    超级按钮1->setEnabled(false);
    分组框1->setEnabled(false);
    if (disableFind) {
        超级按钮4->setEnabled(false);
    }
}

// The run reads the text and, before every sentence, the settings from the controls, and
// reports back to them; once the window has gone, the last settings read stay in force.
void SpeechSynthesisWindow::startRun() {
    const QPointer<QObject> link(this);
    SpeechRun run;
    run.engine = synthesisEngine.get();
    run.player = speechPlayer.get();
    run.cacheFolder = downloadFolder();
    run.saveFolder = audioFolder();
    run.text = [this, link] {
        return readOnUiThread(link, [this] { return utf8FromQString(编辑框1->toPlainText()); });
    };
    run.settings = [this, link](VoiceSettings& settings) {
        runOnUiThread(link, [&] { readVoice(settings); });
    };
    run.engineInUse = [this, link](const std::string& engine) {
        runOnUiThread(link, [this, &engine] { showEngine(engine); });
    };
    run.allCached = [this, link] {
        runOnUiThread(link, [this] { setStatus(QStringLiteral("已经全部缓存到本地了")); });
    };
    run.saveName = [this, link] {
        const QString name = readOnUiThread(
            link, [this] { return 编辑框2->text(); }, QStringLiteral("音频文件"));
        return pathFromQString(QString::fromStdString(savedSpeechFileName(name.toStdString())));
    };
    // A speech that could not be written whole (a full disk, a folder that can't be made) leaves
    // no file behind and an earlier file of that name as it was; playback goes on all the same.
    run.saved = [this, link, folder = run.saveFolder](bool written) {
        runOnUiThread(link, [this, written, &folder] {
            超级按钮4->setEnabled(true);
            if (!written) {
                setStatus(QStringLiteral("音频文件保存失败！保存文件夹：%1")
                              .arg(qStringFromPath(folder)));
            }
        });
    };
    run.playbackOver = [this, link] {
        runOnUiThread(link, [this] {
            超级按钮1->setEnabled(true);
            分组框1->setEnabled(true);
            超级按钮4->setEnabled(true);
        });
    };
    startSynthesisRun(std::move(run));
}

void SpeechSynthesisWindow::pausePlayback() {
    pauseSpeech(*speechPlayer);
    setStatus(QStringLiteral("暂停播放状态"));
}

void SpeechSynthesisWindow::stopPlayback() {
    stopSpeech();
    setStatus(QStringLiteral("已经停止播放"));
}

void SpeechSynthesisWindow::findSavedFile() {
    const std::filesystem::path folder = audioFolder();
    std::error_code error;
    if (std::filesystem::exists(folder, error)) {
        folderOpener(QString::fromStdString(folder.string()));
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("提示信息"),
                    QStringLiteral("没有音频文件！"), QMessageBox::Ok, this);
    box.exec();
}

void SpeechSynthesisWindow::setStatus(const QString& text) {
    状态条1->showMessage(text);
}

void SpeechSynthesisWindow::showEngine(const std::string& engine) {
    标签_引擎->setText(QString::fromStdString(engine));
    标签_引擎->setToolTip(标签_引擎->text());
}

}  // namespace lumoset
