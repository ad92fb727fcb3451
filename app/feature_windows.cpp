#include "app/feature_windows.h"

#include "app/asr/speech_recognition_window.h"
#include "app/ocr/picture_window.h"
#include "app/translate/translation_window.h"
#include "app/tts/speech_synthesis_window.h"

namespace lumoset {

QWidget* createFeatureWindow(int button, QWidget* owner) {
    switch (button) {
        case 1:
            return new SpeechSynthesisWindow(owner);
        case 2:
            return new SpeechRecognitionWindow(owner);
        case 3:
            return new PictureTextWindow(owner);
        case 4:
            return new TranslationWindow(owner);
        default:
            return nullptr;
    }
}

}  // namespace lumoset
