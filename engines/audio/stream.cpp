#include "engines/audio/stream.h"

#include <algorithm>
#include <cmath>

#include "engines/audio/audio_library.h"

namespace lumoset::audio {

Stream::Stream(std::unique_ptr<ByteSource> source, WavLayout layout, int deviceRate)
    : source_(std::move(source)),
      layout_(std::move(layout)),
      converter_(layout_.format, deviceRate) {}

Stream::~Stream() = default;

std::optional<std::uint64_t> Stream::totalFrames() const {
    const bool finished = source_->finished();
    return totalFrames(finished, source_->available());
}

std::optional<std::uint64_t> Stream::totalFrames(bool finished, std::uint64_t available) const {
    const auto frame = static_cast<std::uint64_t>(layout_.format.frameBytes);
    const std::uint64_t arrived = arrivedFrames(available);
    if (finished) {
        return layout_.dataBytes ? std::min(*layout_.dataBytes / frame, arrived) : arrived;
    }
    if (layout_.dataBytes) {
        return *layout_.dataBytes / frame;
    }
    return std::nullopt;
}

void Stream::moveToStart(bool restart) {
    const auto total = totalFrames();
    if (restart || (total && playFrame_ >= converter_.toDeviceFrames(*total))) {
        playFrame_ = 0;
    }
}

void Stream::play(bool restart) {
    moveToStart(restart);
    state_ = State::playing;
}

bool Stream::pause() {
    if (state_ != State::playing && state_ != State::stalled) {
        return false;
    }
    state_ = State::paused;
    return true;
}

void Stream::stop() {
    state_ = State::stopped;
}

std::uint32_t Stream::activity() const {
    switch (state_) {
        case State::stopped:
            return LUMOSET_AUDIO_STOPPED;
        case State::playing:
            return LUMOSET_AUDIO_PLAYING;
        case State::stalled:
            return LUMOSET_AUDIO_STALLED;
        case State::paused:
            return LUMOSET_AUDIO_PAUSED;
    }
    return LUMOSET_AUDIO_STOPPED;
}

std::int64_t Stream::position() const {
    std::uint64_t frames = converter_.toSourceFrames(playFrame_);
    if (const auto total = totalFrames()) {
        frames = std::min(frames, *total);
    }
    return static_cast<std::int64_t>(frames) * layout_.format.frameBytes;
}

bool Stream::setPosition(std::int64_t bytes) {
    if (bytes < 0) {
        return false;
    }
    const std::uint64_t frames = static_cast<std::uint64_t>(bytes) / layout_.format.frameBytes;
    if (const auto total = totalFrames(); total && frames > *total) {
        return false;
    }
    // The first device frame at or after the source frame, so the position reads back as set.
    std::uint64_t device = converter_.toDeviceFrames(frames);
    while (converter_.toSourceFrames(device) < frames) {
        ++device;
    }
    playFrame_ = device;
    return true;
}

std::optional<std::int64_t> Stream::length() const {
    const auto total = totalFrames();
    if (!total) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*total) * layout_.format.frameBytes;
}

double Stream::bytesToSeconds(std::int64_t bytes) const {
    return static_cast<double>(bytes) /
           (static_cast<double>(layout_.format.rate) * layout_.format.frameBytes);
}

std::int64_t Stream::secondsToBytes(double seconds) const {
    const double frames = std::floor(seconds * layout_.format.rate);
    return static_cast<std::int64_t>(frames) * layout_.format.frameBytes;
}

std::uint64_t Stream::arrivedFrames(std::uint64_t available) const {
    return available > layout_.dataOffset
               ? (available - layout_.dataOffset) /
                     static_cast<std::uint64_t>(layout_.format.frameBytes)
               : 0;
}

bool Stream::readsAhead() const {
    return state_ == State::playing || state_ == State::stalled;
}

std::optional<std::uint64_t> Stream::missingChunk() const {
    const std::uint64_t first = currentChunk();
    std::uint64_t end = first + readAheadChunks;
    if (const auto total = totalFrames()) {
        const std::uint64_t chunk = converter_.chunkDeviceFrames();
        end = std::min(end, (converter_.toDeviceFrames(*total) + chunk - 1) / chunk);
    }
    for (std::uint64_t index = first; index < end; ++index) {
        if (ready_.count(index) != 0) {
            continue;
        }
        const bool finished = source_->finished();
        if (unloadable_ && unloadable_->index == index && unloadable_->finished == finished &&
            unloadable_->available == source_->available()) {
            return std::nullopt;  // nothing changed since it failed; later chunks need even more
        }
        return index;
    }
    return std::nullopt;
}

bool Stream::waitingForBytes() const {
    return readsAhead() && unloadable_ && !unloadable_->failed && !source_->finished();
}

LoadedChunk Stream::load(std::uint64_t index) {
    LoadedChunk loaded;
    loaded.index = index;
    const bool finished = source_->finished();
    loaded.finished = finished;
    loaded.available = source_->available();
    const std::uint64_t arrived = arrivedFrames(loaded.available);
    const std::uint64_t known = totalFrames(finished, loaded.available).value_or(UINT64_MAX);
    const std::uint64_t first = converter_.inputFirst(index);
    const std::uint64_t end = converter_.inputEnd(index, known);
    // While bytes arrive, a chunk waits for all of its context unless it is the last one.
    if (!finished && arrived < end) {
        loaded.outcome = LoadedChunk::Outcome::waiting;
        return loaded;
    }
    const bool last = known != UINT64_MAX && end >= known;
    const std::size_t frameBytes = static_cast<std::size_t>(layout_.format.frameBytes);
    input_.resize(static_cast<std::size_t>(end > first ? end - first : 0) * frameBytes);
    const std::size_t got =
        source_->read(layout_.dataOffset + first * frameBytes, input_.data(), input_.size());
    input_.resize(got / frameBytes * frameBytes);
    const bool converted = converter_.convert(index, known == UINT64_MAX ? end : known,
                                              last || finished, input_, loaded.samples);
    loaded.outcome = converted ? LoadedChunk::Outcome::ready : LoadedChunk::Outcome::failed;
    return loaded;
}

void Stream::takeIn(LoadedChunk chunk, std::vector<std::vector<float>>& dropped) {
    if (chunk.outcome == LoadedChunk::Outcome::ready) {
        if (unloadable_ && unloadable_->index == chunk.index) {
            unloadable_.reset();
        }
        ready_.try_emplace(chunk.index, std::move(chunk.samples));
    } else {
        unloadable_ = Unloadable{chunk.index, chunk.available, chunk.finished,
                                 chunk.outcome == LoadedChunk::Outcome::failed};
    }
    const std::uint64_t first = currentChunk();
    for (auto it = ready_.begin(); it != ready_.end();) {
        if (it->first < first || it->first >= first + readAheadChunks) {
            dropped.push_back(std::move(it->second));
            it = ready_.erase(it);
        } else {
            ++it;
        }
    }
}

void Stream::fill() {
    std::vector<std::vector<float>> dropped;
    while (const auto index = missingChunk()) {
        takeIn(load(*index), dropped);
    }
}

bool Stream::mixInto(float* mix, std::size_t frames) {
    if (state_ != State::playing && state_ != State::stalled) {
        return false;
    }
    const std::uint64_t chunkFrames = converter_.chunkDeviceFrames();
    bool moved = false;
    std::size_t done = 0;
    while (done < frames) {
        const auto total = totalFrames();
        if (total && playFrame_ >= converter_.toDeviceFrames(*total)) {
            state_ = State::stopped;
            return moved;
        }
        const std::uint64_t index = currentChunk();
        const auto found = ready_.find(index);
        if (found == ready_.end()) {
            // Not converted yet. A complete source plays on as soon as it is (a short gap), one
            // still arriving stalls; a chunk that would not convert ends the stream.
            const bool finished = source_->finished();
            if (unloadable_ && unloadable_->index == index && unloadable_->failed && finished) {
                state_ = State::stopped;
            } else if (!finished) {
                state_ = State::stalled;
            }
            return true;
        }
        const std::vector<float>& chunk = found->second;
        const std::size_t at = static_cast<std::size_t>(playFrame_ - index * chunkFrames);
        const std::size_t inChunk = chunk.size() / 2;
        if (at >= inChunk) {
            state_ = State::stopped;
            return moved;
        }
        const std::size_t n = std::min(frames - done, inChunk - at);
        const float* from = chunk.data() + at * 2;
        float* to = mix + done * 2;
        for (std::size_t i = 0; i < n; ++i) {
            to[2 * i] += from[2 * i];
            to[2 * i + 1] += from[2 * i + 1];
            history_[historyNext_] = 0.5f * (from[2 * i] + from[2 * i + 1]);
            historyNext_ = (historyNext_ + 1) % historyFrames;
        }
        playFrame_ += n;
        done += n;
        state_ = State::playing;
        moved = moved || playFrame_ % chunkFrames == 0;
    }
    return moved;
}

std::array<float, historyFrames> Stream::history() const {
    std::array<float, historyFrames> ordered;
    for (std::size_t i = 0; i < historyFrames; ++i) {
        ordered[i] = history_[(historyNext_ + i) % historyFrames];
    }
    return ordered;
}

}  // namespace lumoset::audio
