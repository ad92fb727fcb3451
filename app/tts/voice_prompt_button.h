// A push button that speaks: sound 0 when the pointer enters it, sound 1 when it is clicked, or
// the standard click cue for both while its standard-sound flag is set.
#pragma once

#include <QPushButton>
#include <array>
#include <cstdint>

#include "audio/audio_player.h"

#include "text/types.h"

namespace lumoset {

class VoicePromptButton : public QPushButton {
    Q_OBJECT

  public:
    VoicePromptButton(const QString& text, QWidget* parent);

    // A WAV clip for slot 0 (pointer entry) or 1 (click); empty for none.
    void setSound(int slot, Bytes wav);
    void setStandardSound(bool standard) { standardSound_ = standard; }
    bool standardSound() const { return standardSound_; }

  protected:
    void enterEvent(QEnterEvent* event) override;

  private:
    void playSound(int slot);

    std::array<Bytes, 2> sounds_;
    bool standardSound_ = false;
};

// Plays `wav` asynchronously through the program's audio output, stopping the prompt still
// playing; empty stops it and plays nothing. Prompts share one channel program-wide.
void playPromptSound(const Bytes& wav);

// The stream of the prompt last played, 0 when none is left.
StreamHandle lastPromptStream();

}  // namespace lumoset
