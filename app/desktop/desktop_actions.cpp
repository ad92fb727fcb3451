#include "app/desktop/desktop_actions.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>

#include "app/asr/speech_recognition_window.h"
#include "app/desktop/text_popup.h"
#include "app/globals.h"
#include "app/main_window.h"
#include "app/ocr/clipboard_picture.h"
#include "app/ocr/picture_window.h"
#include "app/ocr/screen_capture.h"
#include "app/translate/translation_window.h"
#include "app/tts/speech_synthesis_window.h"
#include "app/user_choices.h"
#include "app/widgets/qt_text.h"
#include "ocr/recognition_client.h"
#include "platform/run_directory.h"
#include "text/convert.h"
#include "translate/translation_client.h"

namespace lumoset {

namespace {

// How long a new speech waits for the synthesis of a stopped one to give up.
constexpr int stoppedRunWait = 5000;

template <typename Window>
Window* openWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Window*>(widget); window != nullptr) {
            return window;
        }
    }
    return nullptr;
}

}  // namespace

DesktopActions::DesktopActions(MainWindow& start) : start_(start) {
    setObjectName(QStringLiteral("DesktopActions"));
}

// A translation or recognition still under way is waited for; its popup may be gone by then.
DesktopActions::~DesktopActions() {
    popupWorker_.finish();
    delete popup_.data();
}

void DesktopActions::speakText(const QString& text) {
    stopSpeaking();
    // A stopped run may still be making its sentences: it gives up after the one in hand.
    if (synthesisRunBusy() && !finishSpeechSynthesis(stoppedRunWait)) {
        return;
    }
    if (text.trimmed().isEmpty()) {
        return;
    }
    VoiceSettings settings = userChoices().voice;
    if (const SpeechSynthesisWindow* window = openWindow<SpeechSynthesisWindow>();
        window != nullptr) {
        window->readVoice(settings);
    }
    openSoundOutput();
    synthesisEngine->login(speechApplicationId);
    SpeechRun run;
    run.engine = synthesisEngine.get();
    run.player = speechPlayer.get();
    run.cacheFolder = downloadFolder();
    run.saveFolder = audioFolder();
    run.text = [utf8 = utf8FromQString(text)] { return utf8; };
    run.settings = [settings](VoiceSettings& next) { next = settings; };
    startSynthesisRun(std::move(run));
}

void DesktopActions::speakOrStop(const QString& text) {
    if (synthesisThread.load() != 0) {
        stopSpeaking();
        return;
    }
    speakText(text);
}

namespace {

// The X11 PRIMARY selection, or the clipboard where there is none or it holds no text.
QString selectedText() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    QString text;
    if (clipboard->supportsSelection()) {
        text = clipboard->text(QClipboard::Selection);
    }
    if (text.trimmed().isEmpty()) {
        text = clipboard->text(QClipboard::Clipboard);
    }
    return text;
}

bool holdsChinese(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

}  // namespace

void DesktopActions::speakSelection() {
    speakOrStop(selectedText());
}

TextPopup* DesktopActions::newPopup() {
    if (popup_) {
        popup_->close();
    }
    popup_ = new TextPopup([this](const QString& text) { speakText(text); });
    return popup_;
}

void DesktopActions::translateSelection(const QString& target) {
    const QString text = selectedText().trimmed();
    TextPopup* popup = newPopup();
    if (text.isEmpty()) {
        popup->showNearPointer(QStringLiteral("没有选中的文字"), {});
        return;
    }
    const std::string name =
        target.isEmpty() ? (holdsChinese(text) ? "en" : "zh") : target.toStdString();
    const TargetLanguage* language = findTargetLanguage(name);
    if (language == nullptr) {
        popup->showNearPointer(QStringLiteral("不能翻译成“%1”").arg(target), {});
        return;
    }
    popup->showNearPointer(QStringLiteral("正在翻译……"), {});
    const QPointer<QObject> link(popup);
    popupWorker_.start(
        [link, settings = programSettings(), utf8 = utf8FromQString(text), code = language->code] {
            const Outcome<Text> translation = translate(settings, utf8, code);
            runOnUiThread(link, [&] {
                auto* shown = static_cast<TextPopup*>(link.data());
                if (translation) {
                    shown->showText(QStringLiteral("翻译"), qStringFromUtf8(translation.value()));
                } else {
                    shown->showText(QStringLiteral("翻译失败：%1")
                                        .arg(qStringFromUtf8(translation.failure().message)),
                                    {});
                }
            });
        });
}

void DesktopActions::readScreenArea() {
    TextPopup* popup = newPopup();
    // The popup stays hidden while the area is chosen; a cancelled choice leaves it hidden, and
    // the next popup takes its place.
    auto* capture = new ScreenCapture(popup);
    connect(capture, &ScreenCapture::told, popup,
            [popup](const QString& text) { popup->showNearPointer(text, {}); });
    connect(capture, &ScreenCapture::taken, popup, [this, popup](const QImage& picture) {
        popup->showNearPointer(QStringLiteral("正在识别……"), {});
        const QPointer<QObject> link(popup);
        popupWorker_.start([link, settings = programSettings(), file = pictureFileOf(picture)] {
            const Outcome<std::vector<Text>> lines = recognizePictureFileLines(settings, file);
            runOnUiThread(link, [&] {
                auto* shown = static_cast<TextPopup*>(link.data());
                if (!lines) {
                    shown->showText(QStringLiteral("识别失败：%1")
                                        .arg(qStringFromUtf8(lines.failure().message)),
                                    {});
                    return;
                }
                QStringList text;
                for (const Text& line : lines.value()) {
                    text << qStringFromUtf8(line);
                }
                shown->showText(QStringLiteral("识别结果（已复制）"), text.join(u'\n'));
                QGuiApplication::clipboard()->setText(text.join(u'\n'));
            });
        });
    });
    capture->selectArea();
}

void DesktopActions::speakClipboard() {
    speakOrStop(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
}

void DesktopActions::stopSpeaking() {
    stopSpeech();
}

bool DesktopActions::busy() const {
    const ScreenCapture* capture = popup_ ? popup_->findChild<ScreenCapture*>() : nullptr;
    return synthesisRunBusy() || popupWorker_.running() ||
           (capture != nullptr && capture->running());
}

bool DesktopActions::open(const QString& feature) {
    static const QStringList features = {QString(),
                                         QStringLiteral("speak"),
                                         QStringLiteral("listen"),
                                         QStringLiteral("picture"),
                                         QStringLiteral("translate"),
                                         QStringLiteral("screen")};
    if (feature == QLatin1String("settings") && openSettings) {
        openSettings();
        return true;
    }
    const int button = static_cast<int>(features.indexOf(feature));
    if (button < 0) {
        return false;
    }
    QWidget* shown = nullptr;
    switch (button) {
        case 1:
            shown = openWindow<SpeechSynthesisWindow>();
            break;
        case 2:
            shown = openWindow<SpeechRecognitionWindow>();
            break;
        case 3:
        case 5:
            shown = openWindow<PictureTextWindow>();
            break;
        case 4:
            shown = openWindow<TranslationWindow>();
            break;
        default:
            break;
    }
    if (button == 0) {
        // The start window is hidden while a feature window is open: that one comes forward.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget != &start_ && widget->parentWidget() == &start_ && widget->isVisible()) {
                shown = widget;
            }
        }
        if (shown == nullptr) {
            start_.show();
            shown = &start_;
        }
    } else if (shown == nullptr) {
        shown = start_.openFeature(button == 5 ? 3 : button);
    }
    if (auto* picture = qobject_cast<PictureTextWindow*>(shown);
        picture != nullptr && button == 5) {
        picture->selectScreenArea();
    }
    if (shown != nullptr) {
        shown->setWindowState(shown->windowState() & ~Qt::WindowMinimized);
        shown->raise();
        shown->activateWindow();
    }
    return shown != nullptr;
}

void DesktopActions::run(const QString& action) {
    if (action == QLatin1String("speak-selection")) {
        speakSelection();
    } else if (action == QLatin1String("speak-clipboard")) {
        speakClipboard();
    } else if (action == QLatin1String("translate-selection")) {
        translateSelection({});
    } else if (action == QLatin1String("read-screen")) {
        readScreenArea();
    } else if (action == QLatin1String("stop")) {
        stopSpeaking();
    }
}

}  // namespace lumoset
