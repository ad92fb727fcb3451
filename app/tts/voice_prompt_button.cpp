#include "app/tts/voice_prompt_button.h"

#include "app/globals.h"
#include "app/tts/prompt_sounds.h"

namespace lumoset {

namespace {

// The prompt channel: its stream, and the clip the stream plays from (kept alive until freed).
StreamHandle promptStream = 0;
Bytes promptPlaying;

}  // namespace

VoicePromptButton::VoicePromptButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {
    connect(this, &QPushButton::clicked, this, [this] { playSound(1); });
}

void VoicePromptButton::setSound(int slot, Bytes wav) {
    sounds_.at(static_cast<std::size_t>(slot)) = std::move(wav);
}

void VoicePromptButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    playSound(0);
}

void VoicePromptButton::playSound(int slot) {
    if (standardSound_) {
        playPromptSound(clickCue());
    } else if (!sounds_.at(static_cast<std::size_t>(slot)).empty()) {
        playPromptSound(sounds_.at(static_cast<std::size_t>(slot)));
    }
}

void playPromptSound(const Bytes& wav) {
    if (speechPlayer == nullptr) {
        return;
    }
    if (promptStream != 0) {
        speechPlayer->freeStream(promptStream);
        promptStream = 0;
    }
    promptPlaying = wav;
    if (promptPlaying.empty()) {
        return;
    }
    promptStream = speechPlayer->createStream({}, promptPlaying);
    speechPlayer->play(promptStream);
}

StreamHandle lastPromptStream() {
    return promptStream;
}

}  // namespace lumoset
