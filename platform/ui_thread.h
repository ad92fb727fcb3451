// Worker threads and the UI thread: a worker touches a window only through runOnUiThread, and
// the UI thread waits for a worker only while it keeps dispatching events.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>

namespace lumoset {

// Runs `work` on the UI thread while the calling worker waits; calls from one worker run in the
// order they were made. On the UI thread itself it runs directly. When `window` has gone by the
// time its turn comes, `work` does not run and the result is false.
bool runOnUiThread(const QPointer<QObject>& window, const std::function<void()>& work);

// Reads a value of a window on the UI thread; `fallback` when the window has gone.
template <typename Read>
auto readOnUiThread(const QPointer<QObject>& window, Read read,
                    std::invoke_result_t<Read> fallback = {}) {
    std::invoke_result_t<Read> result = fallback;
    runOnUiThread(window, [&] { result = read(); });
    return result;
}

// One thread of the program. The UI thread never joins it blindly: finish() dispatches events
// while it waits, so a worker blocked in runOnUiThread still gets its answer. start() and
// finish() may be called from different threads.
class WorkerThread {
  public:
    WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    // Waits for the thread without a bound.
    ~WorkerThread();

    // Starts `body` on a new thread; a thread still running is waited for first.
    void start(std::function<void()> body);

    // Whether a started thread has not yet returned from its body.
    bool running() const { return running_.load(); }

    // Waits up to `milliseconds` (negative: without a bound) for the thread to end, dispatching
    // the calling thread's events meanwhile when that is the UI thread; true when no thread is
    // left running.
    bool finish(int milliseconds = -1);

  private:
    bool waitAndJoin(int milliseconds);

    std::mutex mutex_;
    std::thread thread_;
    std::atomic<bool> running_{false};
};

}  // namespace lumoset
