// One playing stream: its WAV bytes, its converter, where it stands and what it played last.
//
// A stream has two sides. Its playing side (state, position, the chunks converted and ready) is
// used under the mixer's `state` lock, which the device's thread takes for every block. Its
// loading side (reading the bytes and converting them into a chunk) is used under the mixer's
// `loadMutex` and never under `state`, so the device's thread never waits on a disk or a
// conversion: it only mixes chunks that are ready.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "engines/audio/byte_source.h"
#include "engines/audio/pcm_converter.h"
#include "engines/audio/wav_format.h"

namespace lumoset::audio {

inline constexpr std::size_t historyFrames = 256;

// Chunks converted ahead of the play position: about half a second at common rates.
inline constexpr std::uint64_t readAheadChunks = 6;

// A chunk read and converted by the loading side, for the playing side to take in.
struct LoadedChunk {
    enum class Outcome { ready, waiting, failed };
    std::uint64_t index = 0;
    Outcome outcome = Outcome::waiting;
    bool finished = false;  // the source's state when it was read
    std::uint64_t available = 0;
    std::vector<float> samples;  // device frames, two floats each
};

class Stream {
  public:
    Stream(std::unique_ptr<ByteSource> source, WavLayout layout, int deviceRate);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // False when the format can't be converted to the device's.
    bool valid() const { return converter_.valid(); }

    // Playing starts from the beginning when `restart` is set or the stream has ended, else
    // where it stands; `moveToStart` only moves there.
    void play(bool restart);
    void moveToStart(bool restart);
    bool pause();
    void stop();
    std::uint32_t activity() const;

    // Positions and lengths in bytes of the stream's own format.
    std::int64_t position() const;
    bool setPosition(std::int64_t bytes);
    std::optional<std::int64_t> length() const;

    double bytesToSeconds(std::int64_t bytes) const;
    std::int64_t secondsToBytes(double seconds) const;

    const std::string& tags() const { return layout_.tags; }

    // Adds the next `frames` device frames of a playing stream to `mix` (two floats a frame)
    // from the chunks that are ready. True when the stream moved into a new chunk or found its
    // chunk missing, so that the loading side should look at it.
    bool mixInto(float* mix, std::size_t frames);

    // Whether the stream plays or waits to, so that its next chunks are wanted. Needs `state`.
    bool readsAhead() const;

    // The next chunk to load: the one at the play position and then those after it, up to
    // `readAheadChunks`; none while the one that could not be loaded last still lacks its
    // bytes. Needs `state`.
    std::optional<std::uint64_t> missingChunk() const;

    // Whether a chunk waits for bytes that have not arrived yet. Needs `state`.
    bool waitingForBytes() const;

    // Reads and converts chunk `index`. Needs `loadMutex` and not `state`.
    LoadedChunk load(std::uint64_t index);

    // Takes in a loaded chunk, and moves the chunks no longer in reach of the play position to
    // `dropped`, to be freed after `state` is let go. Needs `state`.
    void takeIn(LoadedChunk chunk, std::vector<std::vector<float>>& dropped);

    // Loads and takes in every missing chunk within reach, for a stream nobody else reaches yet.
    void fill();

    // The last frames that went to the device, oldest first, as mono samples.
    std::array<float, historyFrames> history() const;

  private:
    enum class State { stopped, playing, stalled, paused };

    // Total source frames, when known: now, or for a source in the state given.
    std::optional<std::uint64_t> totalFrames() const;
    std::optional<std::uint64_t> totalFrames(bool finished, std::uint64_t available) const;
    // Source frames whose bytes have arrived.
    std::uint64_t arrivedFrames(std::uint64_t available) const;
    std::uint64_t currentChunk() const { return playFrame_ / converter_.chunkDeviceFrames(); }

    // Immutable after construction, or safe from any thread.
    std::unique_ptr<ByteSource> source_;
    WavLayout layout_;
    // Its conversions belong to the loading side; its frame arithmetic is read by both.
    PcmConverter converter_;

    // The loading side.
    std::vector<unsigned char> input_;

    // The playing side.
    State state_ = State::stopped;
    std::uint64_t playFrame_ = 0;  // in device frames
    std::map<std::uint64_t, std::vector<float>> ready_;
    // The last chunk that could not be loaded, and the source's bytes at that time.
    struct Unloadable {
        std::uint64_t index;
        std::uint64_t available;
        bool finished;
        bool failed;  // its bytes were there but would not convert
    };
    std::optional<Unloadable> unloadable_;
    std::array<float, historyFrames> history_{};
    std::size_t historyNext_ = 0;
};

}  // namespace lumoset::audio
