#include "engines/audio/mixer.h"

#include <cstdlib>
#include <vector>

namespace lumoset::audio {

void Mixer::render(float* out, std::size_t frames) {
    std::lock_guard lock(state);
    if (exiting) {
        return;
    }
    bool wanted = false;
    for (auto& [handle, stream] : streams) {
        wanted = stream->mixInto(out, frames) || wanted;
    }
    if (volume != 1.0f) {
        for (std::size_t i = 0; i < frames * 2; ++i) {
            out[i] *= volume;
        }
    }
    if (wanted) {
        wakeReadAhead();
    }
}

std::uint32_t Mixer::add(std::unique_ptr<Stream> stream) {
    do {
        ++lastHandle_;
    } while (lastHandle_ == 0 || streams.count(lastHandle_) != 0);
    streams.emplace(lastHandle_, std::move(stream));
    wakeReadAhead();
    return lastHandle_;
}

Stream* Mixer::find(std::uint32_t handle) {
    auto found = streams.find(handle);
    return found == streams.end() ? nullptr : found->second.get();
}

void Mixer::startReadAhead() {
    readAhead = std::make_unique<ReadAhead>(
        [this](bool& waitingForBytes) { return loadAhead(waitingForBytes); });
}

bool Mixer::loadAhead(bool& waitingForBytes) {
    std::lock_guard loading(loadMutex);
    Stream* target = nullptr;
    std::uint64_t index = 0;
    {
        std::lock_guard lock(state);
        waitingForBytes = false;
        if (exiting) {
            return false;
        }
        for (auto& [handle, stream] : streams) {
            waitingForBytes = waitingForBytes || stream->waitingForBytes();
            if (target == nullptr && stream->readsAhead()) {
                if (const auto missing = stream->missingChunk()) {
                    target = stream.get();
                    index = *missing;
                }
            }
        }
    }
    if (target == nullptr) {
        return false;
    }
    load(*target, index);
    return true;
}

void Mixer::fill(std::uint32_t handle) {
    for (;;) {
        Stream* stream = nullptr;
        std::optional<std::uint64_t> index;
        {
            std::lock_guard lock(state);
            stream = find(handle);
            if (stream != nullptr) {
                index = stream->missingChunk();
            }
        }
        if (!index) {
            return;
        }
        load(*stream, *index);
    }
}

void Mixer::wakeReadAhead() {
    if (readAhead) {
        readAhead->wake();
    }
}

void Mixer::load(Stream& stream, std::uint64_t index) {
    LoadedChunk chunk = stream.load(index);
    std::vector<std::vector<float>> dropped;  // freed after the lock is let go
    std::lock_guard lock(state);
    stream.takeIn(std::move(chunk), dropped);
}

Mixer& mixer() {
    // Never destroyed: the device's thread may still run while the process ends.
    static Mixer* instance = [] {
        auto* made = new Mixer;
        std::atexit([] {
            {
                std::lock_guard lock(mixer().state);
                mixer().exiting = true;
            }
            // A chunk being read from memory the program is about to release is finished first.
            std::lock_guard loading(mixer().loadMutex);
        });
        return made;
    }();
    return *instance;
}

}  // namespace lumoset::audio
