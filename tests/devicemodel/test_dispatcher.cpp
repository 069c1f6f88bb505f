// The main-thread dispatcher the reports of a read pass go through: order of posted and sent
// calls, giving up on abort, and calls that arrive while a handler runs its own event loop.

#include "TMainThreadDispatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {
// Runs the main thread's event loop (bounded) until Condition holds.
bool PumpUntil(const std::function<bool()>& Condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}
} // namespace

TEST(MainThreadDispatcher, PostedAndSentCallsOfSeveralWorkersRunOnTheMainThreadInTheirOrder) {
    TQtMainThreadDispatcher dispatcher;
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::vector<int>> seen(3);
    std::atomic<bool> offMain{false};
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 300; ++i) {
                auto call = [&, w, i] {
                    offMain = offMain || std::this_thread::get_id() != mainThread;
                    seen[w].push_back(i);
                };
                if (i % 3 == 0)
                    dispatcher.Post(call);
                else
                    EXPECT_TRUE(dispatcher.Send(call));
            }
            ++finished;
        });
    ASSERT_TRUE(PumpUntil([&] {
        return finished == 3 && seen[0].size() == 300 && seen[1].size() == 300 && seen[2].size() == 300;
    }));
    for (auto& t : workers)
        t.join();
    EXPECT_FALSE(offMain);
    for (const auto& s : seen)
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(s[i], i);
}

TEST(MainThreadDispatcher, SendGivesUpOnAbortAndTheCallNeverRuns) {
    TQtMainThreadDispatcher dispatcher;
    std::atomic<bool> abort{false};
    std::atomic<bool> ran{false};
    std::atomic<int> result{-1};
    std::thread worker([&] { result = dispatcher.Send([&] { ran = true; }, &abort) ? 1 : 0; });
    // The main thread does not run its loop; it sets the flag as before waiting for a worker.
    QThread::msleep(50);
    abort = true;
    worker.join();
    EXPECT_EQ(result.load(), 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST(MainThreadDispatcher, ASenderStillWaitingWhenTheDispatcherGoesReturnsOnAbort) {
    auto dispatcher = std::make_unique<TQtMainThreadDispatcher>();
    std::atomic<bool> abort{false};
    std::atomic<bool> ran{false};
    std::atomic<int> result{-1};
    std::atomic<bool> sending{false};
    std::thread worker([&] {
        sending = true;
        result = dispatcher->Send([&] { ran = true; }, &abort) ? 1 : 0;
    });
    while (!sending)
        QThread::usleep(100);
    QThread::msleep(20);
    dispatcher.reset();
    abort = true;
    worker.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(ran);
}

TEST(MainThreadDispatcher, CallsOfOtherWorkersRunWhileAHandlerRunsItsOwnEventLoop) {
    TQtMainThreadDispatcher dispatcher;
    std::atomic<bool> innerRan{false};
    std::atomic<bool> outerDone{false};
    std::thread first([&] {
        dispatcher.Send([&] {
            // A modal window, say: the second worker's call must not wait for it to close.
            std::thread second([&] { dispatcher.Send([&] { innerRan = true; }); });
            QEventLoop loop;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!innerRan && std::chrono::steady_clock::now() < deadline)
                loop.processEvents(QEventLoop::AllEvents, 5);
            second.join();
        });
        outerDone = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return outerDone.load(); }));
    first.join();
    EXPECT_TRUE(innerRan);
}
