#include "platform/linux/ThreadPoolTaskQueue.h"
#include "support/EarlierTimers.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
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
    // The dropped queue's timer would have handed its work to the pool by now.
    ASSERT_TRUE(waitForEarlierTimers(20));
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

// At quit the wait for work under way is bounded: work that outlasts the deadline is left
// running and the end says so; work that has not started, delayed work included, is dropped
// either way, and so is work handed in after the end.
TEST(ThreadPoolTaskQueueTest, EndWaitsForWorkUnderWayOnlyUntilItsDeadline)
{
    // Work that outlasts the deadline is held until the end has returned: a wait for it would
    // last the whole hold.
    constexpr int kHoldMs = 30000;
    struct Case {
        const char* name;
        int workMs;
        int deadlineMs;
        bool ended;
    };
    for (const Case& c : {Case {"ends in time", 100, 5000, true}, Case {"outlasts the deadline", kHoldMs, 100, false}}) {
        SCOPED_TRACE(c.name);
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        std::atomic<bool> started{false};
        std::atomic<bool> droppedRan{false};
        std::atomic<bool> endReturned{false};
        ThreadPoolTaskQueue queue(&pool, QThread::NormalPriority);
        queue.runAfter(0, [&, workMs = c.workMs] {
            started = true;
            QDeadlineTimer work(workMs);
            while (!endReturned && !work.hasExpired())
                QThread::msleep(5);
        });
        queue.runAfter(0, [&] { droppedRan = true; });
        queue.runAfter(10, [&] { droppedRan = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 2000));

        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(queue.end(QDeadlineTimer(c.deadlineMs)), c.ended);
        EXPECT_LT(clock.elapsed(), c.ended ? c.deadlineMs : c.workMs / 2);
        endReturned = true;
        queue.runAfter(0, [&] { droppedRan = true; });
        ASSERT_TRUE(waitForEarlierTimers(10));
        pool.waitForDone();
        EXPECT_FALSE(droppedRan);
    }
}
