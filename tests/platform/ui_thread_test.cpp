// Worker threads reaching windows through the UI thread.
#include "platform/ui_thread.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QLineEdit>
#include <QThread>
#include <atomic>
#include <vector>

#include "tests/support/test_support.h"

using namespace lumoset;

TEST(UiThread, AWorkersCallsRunOnTheUiThreadInOrderWhileItWaits) {
    auto* box = new QLineEdit(QStringLiteral("start"));
    QPointer<QObject> window(box);
    std::vector<int> order;
    std::vector<bool> onUi;
    QString read;
    WorkerThread worker;
    worker.start([&] {
        for (int i = 0; i < 50; ++i) {
            runOnUiThread(window, [&, i] {
                order.push_back(i);
                onUi.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
            });
        }
        read = readOnUiThread(window, [&] { return box->text(); });
        runOnUiThread(window, [&] { box->setText(QStringLiteral("from worker")); });
    });
    ASSERT_TRUE(worker.finish(10000));
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
        EXPECT_TRUE(onUi[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(read, QStringLiteral("start"));
    EXPECT_EQ(box->text(), QStringLiteral("from worker"));
    delete box;
}

TEST(UiThread, OnTheUiThreadItRunsDirectlyAndNotForAGoneWindow) {
    auto* box = new QLineEdit;
    QPointer<QObject> window(box);
    bool ran = false;
    EXPECT_TRUE(runOnUiThread(window, [&] { ran = true; }));
    EXPECT_TRUE(ran);
    delete box;
    ran = false;
    EXPECT_FALSE(runOnUiThread(window, [&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(readOnUiThread(
                  window, [] { return 5; }, -1),
              -1);
}

TEST(UiThread, AWindowDeletedWhileAWorkerWaitsIsNeverTouched) {
    auto* box = new QLineEdit;
    QPointer<QObject> window(box);
    std::atomic<int> touched{0};
    std::atomic<bool> refused{false};
    WorkerThread worker;
    // The worker keeps touching the window until a call is refused.
    worker.start([&] {
        for (int i = 0; i < 1000000 && !refused.load(); ++i) {
            refused = !runOnUiThread(window, [&] {
                box->setText(QString::number(i));
                ++touched;
            });
        }
    });
    ASSERT_TRUE(test::waitUntil([&] { return touched.load() >= 3; }));
    delete box;
    const int touchedBeforeDeletion = touched.load();
    // The UI thread waits for the worker without ever blocking its calls.
    ASSERT_TRUE(worker.finish(10000));
    EXPECT_TRUE(refused.load());
    EXPECT_EQ(touched.load(), touchedBeforeDeletion);
}

TEST(UiThread, AWorkerWaitsForWorkThatRunsItsOwnEventLoop) {
    QObject object;
    QPointer<QObject> window(&object);
    // The first worker's work waits while dispatching events; the second worker's call comes in
    // meanwhile and runs inside that wait. Each worker goes on only once its own work is over.
    std::atomic<bool> slowWorkOver{false};
    bool slowSawItsEnd = false;
    bool quickRan = false;
    WorkerThread slow;
    WorkerThread quick;
    slow.start([&] {
        const bool ran = runOnUiThread(window, [&] {
            quick.start([&] { quickRan = runOnUiThread(window, [] {}); });
            test::waitUntil([&] { return !quick.running(); }, std::chrono::seconds(10));
            slowWorkOver = true;
        });
        slowSawItsEnd = ran && slowWorkOver.load();
    });
    ASSERT_TRUE(slow.finish(20000));
    EXPECT_TRUE(quickRan);
    EXPECT_TRUE(slowSawItsEnd);
}

TEST(UiThread, FinishIsBoundedAndReportsAThreadStillRunning) {
    std::atomic<bool> release{false};
    WorkerThread worker;
    EXPECT_TRUE(worker.finish(0));  // never started
    worker.start([&] {
        while (!release.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_TRUE(worker.running());
    EXPECT_FALSE(worker.finish(50));
    release = true;
    EXPECT_TRUE(worker.finish(10000));
    EXPECT_FALSE(worker.running());
}
