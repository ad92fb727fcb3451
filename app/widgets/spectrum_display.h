// A bar spectrum of a playing stream, drawn frame by frame onto a drawing board.
#pragma once

#include <QPointer>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/widgets/drawing_board.h"
#include "audio/audio_player.h"

namespace lumoset {

class SpectrumDisplay {
  public:
    // Draws what `player` plays; the player outlives the display.
    explicit SpectrumDisplay(AudioPlayer& player);

    // Draws one frame of the spectrum of `handle` onto `target`: 128 bars `step` pixels apart
    // in `barColour`, over a gradient from `gradient1` to `gradient2` unless the board has a
    // background picture. Bars fall 3 pixels and peak marks 1 pixel a frame.
    void draw(DrawingBoard& target, StreamHandle handle,
              std::optional<std::uint32_t> gradient1 = std::nullopt,
              std::optional<std::uint32_t> gradient2 = std::nullopt,
              std::optional<std::uint32_t> barColour = std::nullopt,
              std::optional<int> step = std::nullopt);

    // Part of colour = blue * 65536 + green * 256 + red: code 1 red, 2 green, 3 blue, else 0.
    static int colourComponent(std::int64_t colour, int code);

  private:
    AudioPlayer* player_;
    QPointer<DrawingBoard> canvas;  // the hidden board each frame is drawn on first
    std::int32_t spectrumReady = 0;
    std::int32_t hasBackground = 0;
    std::vector<float> barHeights;   // pixels above the bottom edge, per bar
    std::vector<float> peakHeights;  // likewise, per peak mark
};

}  // namespace lumoset
