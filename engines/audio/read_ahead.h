// The thread that reads and converts the playing streams' next chunks ahead of the device, so
// the device's thread only ever mixes sound that is ready.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace lumoset::audio {

class ReadAhead {
  public:
    // Loads one missing chunk; false when none is missing. Sets its argument when a stream
    // waits for bytes still arriving, which are then looked for again shortly.
    using LoadOne = std::function<bool(bool& waitingForBytes)>;

    explicit ReadAhead(LoadOne loadOne);
    // Finishes the chunk in hand and ends the thread.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Asks for a look at the streams; cheap enough for the device's thread.
    void wake();

  private:
    void run();

    LoadOne loadOne_;
    std::mutex mutex_;
    std::condition_variable woken_;
    std::uint64_t wakeups_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace lumoset::audio
