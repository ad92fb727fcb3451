#include "engines/audio/read_ahead.h"

#include <chrono>

namespace lumoset::audio {

namespace {
// How soon a stream waiting for downloaded bytes is looked at again.
constexpr auto pollForBytes = std::chrono::milliseconds(10);
}  // namespace

ReadAhead::ReadAhead(LoadOne loadOne) : loadOne_(std::move(loadOne)), thread_([this] { run(); }) {}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    woken_.notify_all();
    thread_.join();
}

void ReadAhead::wake() {
    {
        std::lock_guard lock(mutex_);
        ++wakeups_;
    }
    woken_.notify_one();
}

void ReadAhead::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const std::uint64_t seen = wakeups_;
        lock.unlock();
        bool waitingForBytes = false;
        while (!stopping_ && loadOne_(waitingForBytes)) {
        }
        lock.lock();
        const auto woken = [&] { return stopping_ || wakeups_ != seen; };
        if (waitingForBytes) {
            woken_.wait_for(lock, pollForBytes, woken);
        } else {
            woken_.wait(lock, woken);
        }
    }
}

}  // namespace lumoset::audio
