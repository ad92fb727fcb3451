#include "tests/fakes/fake_libraries.h"

#include "tests/fakes/audio_library/fake_audio.h"
#include "tests/fakes/speech_library/fake_speech_library.h"

namespace lumoset::test {

void installFakeLibrariesOnce() {
    static const bool installed = [] {
        installFakeAudioLibrary();
        fakeSpeech::install();
        return true;
    }();
    (void)installed;
}

}  // namespace lumoset::test
