#include "shell/ui_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>

#include "shell/pump.h"

namespace lumoset {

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
    // the check and the work can't race with the window's end. Should the application go first,
    // Qt drops the call and wakes this thread.
    bool ran = false;
    QMetaObject::invokeMethod(
        application,
        [&ran, &work, window] {
            if (!window.isNull()) {
                work();
                ran = true;
            }
        },
        Qt::BlockingQueuedConnection);
    return ran;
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
