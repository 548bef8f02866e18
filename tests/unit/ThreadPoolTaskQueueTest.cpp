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
