// The capture module: SDL's audio capture and the ALSA library (sound_input.cpp) as a shared
// module of their own, which capture_device.cpp opens on first use instead of loading them at
// every start.
#pragma once

#include <cstdint>
#include <string>

namespace lumoset {

inline constexpr char captureModuleFile[] = "lumoset-capture.so";

// Called on the audio thread with each block of captured bytes.
using CaptureCallback = void (*)(void* context, std::uint8_t* bytes, int length);

// What the module's entry returns. Devices are numbered by the audio system, 0 meaning none.
struct SoundInput {
    // Starts the audio system for capture; false when it can't start.
    bool (*startAudio)();
    void (*stopAudio)();
    // The number of input devices; below 0 when the driver can't list them.
    int (*deviceCount)();
    // The default input device's name, or else the first device's; false when there is none.
    bool (*defaultDeviceName)(std::string& name);
    // Opens the default input device, paused, delivering exactly the format asked for (`bits`
    // 8, 16 or 32) in blocks of `blockSamples`; 0 when it can't be opened.
    std::uint32_t (*openDevice)(int rate, int bits, int channels, int blockSamples,
                                CaptureCallback callback, void* context);
    // Pauses or resumes the device; true when it then runs.
    bool (*runDevice)(std::uint32_t device, bool run);
    void (*closeDevice)(std::uint32_t device);
};

}  // namespace lumoset
