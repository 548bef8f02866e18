#include "platform/linux/ThreadPoolTaskQueue.h"

#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

// Delayed work refers to the queue's owner; once the queue is gone that owner may be too, so
// work still waiting must not run.
TEST(ThreadPoolTaskQueueTest, DelayedWorkRunsUnlessTheQueueWentFirst)
{
    QThreadPool pool;
    std::atomic<int> ran{0};
    {
        ThreadPoolTaskQueue kept(&pool, QThread::NormalPriority);
        kept.runAfter(0, [&] { ran += 1; });
        kept.runAfter(20, [&] { ran += 10; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return ran == 11; }, 2000));
    }
    {
        auto dropped = std::make_unique<ThreadPoolTaskQueue>(&pool, QThread::NormalPriority);
        dropped->runAfter(20, [&] { ran += 100; });
        dropped.reset();
    }
    QTest::qWait(100);
    pool.waitForDone();
    EXPECT_EQ(ran, 11);
}

// Work under way uses services owned beside the queue (the recogniser of a running
// recognition); the queue's end waits for it, and work that has not started is dropped.
TEST(ThreadPoolTaskQueueTest, EndWaitsForWorkUnderWayAndDropsWorkNotStarted)
{
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> queuedRan{false};
    std::atomic<bool> handedOnRan{false};
    auto queue = std::make_unique<ThreadPoolTaskQueue>(&pool, QThread::NormalPriority);
    ThreadPoolTaskQueue* const raw = queue.get();
    queue->runAfter(0, [&] {
        started = true;
        QThread::msleep(300);
        finished = true;
        // As a recognition ending starts the next copy of a backlog.
        raw->runAfter(0, [&] { handedOnRan = true; });
    });
    queue->runAfter(0, [&] { queuedRan = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 2000));
    queue.reset();
    EXPECT_TRUE(finished);
    pool.waitForDone();
    EXPECT_FALSE(queuedRan);
    EXPECT_FALSE(handedOnRan) << "the end would have waited for the whole backlog";
}
