#include "platform/ui_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>

#include "platform/pump.h"

namespace lumoset {

namespace {

// One call waiting for the UI thread; it lives on the waiting worker's stack.
struct UiCall {
    const std::function<void()>* work;
    QPointer<QObject> window;
    bool ran = false;
    bool done = false;
};

// The calls are handed over under a lock of our own rather than inside the queued event, so that
// ThreadSanitizer, which can't see Qt's own synchronisation, sees what each side did before.
std::mutex uiCallsMutex;
std::condition_variable uiCallDone;
std::deque<UiCall*> uiCalls;

// Runs every waiting call, in the order they came; each posted event runs at least its own.
void runWaitingUiCalls() {
    for (;;) {
        UiCall* call = nullptr;
        {
            std::lock_guard lock(uiCallsMutex);
            if (uiCalls.empty()) {
                return;
            }
            call = uiCalls.front();
            uiCalls.pop_front();
        }
        // The window is read only here, on the UI thread where windows are deleted, so the
        // check and the work can't race with the window's end.
        const bool ran = !call->window.isNull();
        if (ran) {
            (*call->work)();
        }
        std::lock_guard lock(uiCallsMutex);
        call->ran = ran;
        call->done = true;
        uiCallDone.notify_all();
    }
}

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
    UiCall call{&work, window};
    {
        std::lock_guard lock(uiCallsMutex);
        uiCalls.push_back(&call);
    }
    // Once the event has been handled the call has run, or runs on in an event loop that its own
    // work started, or was never taken: should the application go first, Qt drops the event and
    // wakes this thread, and the call is taken back unrun.
    QMetaObject::invokeMethod(
        application, [] { runWaitingUiCalls(); }, Qt::BlockingQueuedConnection);
    std::unique_lock lock(uiCallsMutex);
    if (std::erase(uiCalls, &call) == 0) {
        uiCallDone.wait(lock, [&] { return call.done; });
    }
    return call.ran;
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
