// The program's WAV reader on arbitrary bytes, as a file given to transcription may hold them: it
// never reads outside what it was given, and the sound it accepts is whole frames of samples
// from -1 to 1, which convert to 16-bit speech.
#include <cmath>
#include <cstdint>

#include "audio/wav.h"
#include "tests/fuzz/fuzz_check.h"

using lumoset::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const lumoset::Outcome<lumoset::Sound> sound =
        lumoset::readWav(lumoset::Bytes(data, data + size));
    if (!sound) {
        check(sound.failure().code == lumoset::notWav ||
              sound.failure().code == lumoset::unsupportedWav);
        return 0;
    }
    const lumoset::Sound& read = sound.value();
    check(read.channels >= 1 && read.channels <= 8);
    check(read.sampleRate >= 1000 && read.sampleRate <= 384000);
    check(read.samples.size() % read.channels == 0);
    for (const float sample : read.samples) {
        check(std::isfinite(sample) && sample >= -1.0f && sample <= 1.0f);
    }
    check(lumoset::speechPcm(read).size() % 2 == 0);
    return 0;
}
