// The library's state: the open device and the streams that play on it, mixed together.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "engines/audio/output_device.h"
#include "engines/audio/read_ahead.h"
#include "engines/audio/stream.h"

namespace lumoset::audio {

class Mixer {
  public:
    // Serialises opening and closing the device; taken before the others, never inside them.
    std::mutex deviceMutex;
    // Held while a stream's chunk is read and converted, and while streams are added or freed,
    // so that a stream being loaded stays alive. Taken before `state`, never inside it.
    std::mutex loadMutex;
    // Guards everything below; the device's thread takes it for every block it renders, and
    // nobody holds it while reading or converting.
    std::mutex state;

    std::unique_ptr<OutputDevice> device;
    int rate = 0;
    float volume = 1.0f;
    std::map<std::uint32_t, std::unique_ptr<Stream>> streams;
    // Set as the process ends: the device may go on pulling while the program's memory, which
    // memory streams read, is being released, so from then on it gets silence.
    bool exiting = false;
    // Loads ahead while the device is open.
    std::unique_ptr<ReadAhead> readAhead;

    // Adds every playing stream to `out` and applies the master volume.
    void render(float* out, std::size_t frames);

    // Files a stream under a new handle (never 0, never one in use). Needs `state`.
    std::uint32_t add(std::unique_ptr<Stream> stream);

    // The stream of `handle`, or null. Needs `state`.
    Stream* find(std::uint32_t handle);

    // Starts loading ahead for the streams that play. Needs `state`.
    void startReadAhead();

    // Loads one chunk that a playing stream will soon need; false when none is missing.
    // `waitingForBytes` tells whether a stream waits for a download. Takes both locks itself.
    bool loadAhead(bool& waitingForBytes);

    // Loads the missing chunks within reach of `handle`'s stream on the calling thread. Needs
    // `loadMutex` and not `state`.
    void fill(std::uint32_t handle);

    // Has the read-ahead look at the streams again. Needs `state`.
    void wakeReadAhead();

  private:
    // Loads chunk `index` of `stream` and hands it over. Needs `loadMutex` and not `state`.
    void load(Stream& stream, std::uint64_t index);

    std::uint32_t lastHandle_ = 0;
};

Mixer& mixer();

}  // namespace lumoset::audio
