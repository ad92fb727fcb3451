#include "app/feature_windows.h"

#include "ocr/picture_window.h"
#include "shell/feature_window.h"
#include "translate/translation_window.h"
#include "tts/speech_synthesis_window.h"

namespace lumoset {

QWidget* createFeatureWindow(int button, QWidget* owner) {
    switch (button) {
        case 1:
            return new SpeechSynthesisWindow(owner);
        case 2:
            return new FeatureWindow(owner, QStringLiteral("语音转文字"), 388, 230);
        case 3:
            return new PictureTextWindow(owner);
        case 4:
            return new TranslationWindow(owner);
        default:
            return nullptr;
    }
}

}  // namespace lumoset
