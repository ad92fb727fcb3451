// The sounds the text-to-speech window's buttons speak, made by the build with the program's own
// speech synthesis and carried inside the program.
#pragma once

#include "text/types.h"

namespace lumoset {

// The spoken caption of 超级按钮 1, 2, 3, 4 or 6: a WAV clip of 16 kHz 16-bit mono PCM.
Bytes promptClip(int button);

// The standard click cue: a WAV of 16-bit stereo PCM at 22,050 Hz.
Bytes clickCue();

}  // namespace lumoset
