#include "shell/ui_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "shell/pump.h"

namespace lumoset {

namespace {

// What a worker and the UI thread share for one call. The worker holds the mutex while it posts
// the call and the UI thread takes it before the work, so everything the worker wrote before is
// seen by the work, and everything the work wrote is seen by the worker once it wakes.
struct Handoff {
    std::mutex mutex;
    std::condition_variable over;
    bool finished = false;
    bool ran = false;
};

// Wakes the worker when the posted call is destroyed: after it ran, or unrun when the
// application went first and dropped it.
struct HandoffEnd {
    std::shared_ptr<Handoff> handoff;

    explicit HandoffEnd(std::shared_ptr<Handoff> shared) : handoff(std::move(shared)) {}
    HandoffEnd(HandoffEnd&&) = default;
    HandoffEnd(const HandoffEnd&) = delete;
    HandoffEnd& operator=(const HandoffEnd&) = delete;
    HandoffEnd& operator=(HandoffEnd&&) = delete;
    ~HandoffEnd() {
        if (handoff) {
            std::lock_guard lock(handoff->mutex);
            handoff->finished = true;
            handoff->over.notify_all();
        }
    }
};

}  // namespace

bool runOnUiThread(const QPointer<QObject>& window, const std::function<void()>& work) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() == application->thread()) {
        if (window.isNull()) {
            return false;
        }
        work();
        return true;
    }
    // The pointer is copied here and read only on the UI thread, where windows are deleted, so
    // the check and the work can't race with the window's end.
    auto handoff = std::make_shared<Handoff>();
    std::unique_lock lock(handoff->mutex);
    QMetaObject::invokeMethod(
        application,
        [end = HandoffEnd(handoff), &work, window] {
            Handoff& shared = *end.handoff;
            { std::lock_guard ordered(shared.mutex); }
            if (!window.isNull()) {
                work();
                std::lock_guard done(shared.mutex);
                shared.ran = true;
            }
        },
        Qt::QueuedConnection);
    handoff->over.wait(lock, [&] { return handoff->finished; });
    return handoff->ran;
}

WorkerThread::~WorkerThread() {
    finish();
}

void WorkerThread::start(std::function<void()> body) {
    std::lock_guard lock(mutex_);
    waitAndJoin(-1);
    running_ = true;
    thread_ = std::thread([this, body = std::move(body)] {
        body();
        running_ = false;
    });
}

bool WorkerThread::finish(int milliseconds) {
    std::lock_guard lock(mutex_);
    return waitAndJoin(milliseconds);
}

bool WorkerThread::waitAndJoin(int milliseconds) {
    if (!thread_.joinable()) {
        return true;
    }
    const bool onUiThread = QCoreApplication::instance() != nullptr &&
                            QThread::currentThread() == QCoreApplication::instance()->thread();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (running_.load()) {
        if (milliseconds >= 0 && std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (onUiThread) {
            waitPumping(2);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    thread_.join();
    return true;
}

}  // namespace lumoset
