#include "tests/asr/microphone.h"

#include <cstdlib>
#include <random>

#include "tests/support/test_support.h"

namespace lumoset::test {

std::filesystem::path microphoneFile() {
    return std::filesystem::path(std::getenv("TMPDIR")) / "microphone.raw";
}

void useMicrophone(const std::string& sound) {
    writeFile(microphoneFile(), sound);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILEIN", microphoneFile().c_str(), 1);
    ::setenv("SDL_DISKAUDIOFILE", (microphoneFile().string() + ".out").c_str(), 1);
}

void useNoAudioSystem() {
    // A sound server that is not there: the audio system refuses to start.
    ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    ::setenv("PULSE_SERVER", "unix:/nonexistent/lumoset-no-sound-server", 1);
}

std::string noiseSound(std::size_t bytes) {
    std::mt19937 random(20261212);
    std::string sound(bytes, '\0');
    for (char& byte : sound) {
        byte = static_cast<char>(random() & 0xFF);
    }
    return sound;
}

}  // namespace lumoset::test
