#include "speech/wav_header.h"

#include "audio/wav.h"

namespace lumoset {

Bytes wrapWav(const Bytes& audio) {
    Bytes wav = wavHeader(static_cast<std::uint32_t>(audio.size()));
    wav.insert(wav.end(), audio.begin(), audio.end());
    return wav;
}

}  // namespace lumoset
