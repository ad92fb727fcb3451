// The microphone of the speech-to-text tests: SDL's disk driver reads a file of ours as the
// input device, and an audio system that can't start stands for a machine without one.
#pragma once

#include <filesystem>
#include <string>

namespace lumoset::test {

// The file the disk driver's capture reads.
std::filesystem::path microphoneFile();

// Makes the disk driver the audio system, capturing `sound` (16-bit mono at 16 kHz) followed by
// silence. The audio system reads this when it starts.
void useMicrophone(const std::string& sound);

// Makes the next start of the audio system fail: no input device at all.
void useNoAudioSystem();

// `bytes` of noise that never repeats a stretch, so that a part lost or recorded twice shows.
std::string noiseSound(std::size_t bytes);

}  // namespace lumoset::test
