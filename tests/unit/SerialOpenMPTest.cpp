/*
 * Checks that once a thread calls SerialOpenMP::keepOnThisThread, it runs each OpenMP parallel
 * loop and sections region itself, one step after another in source order, and no team is made.
 * Threads that never call it still get real teams.
 */
#include "platform/linux/SerialOpenMP.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {
// What the bodies of the regions below saw.
struct Seen {
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::vector<int> levels;

    // The critical section lets team members append at the same time and keeps the three vectors
    // the same length, so one index names the same step in each.
    void add(int step)
    {
#pragma omp critical
        {
            order.push_back(step);
            threads.push_back(std::this_thread::get_id());
            levels.push_back(omp_get_level());
        }
    }
};

// A loop and sections (some nested in a section), the kinds of region the recognition library opens.
Seen runRegions()
{
    Seen seen;
#pragma omp parallel for num_threads(4)
    for (int i = 0; i < 8; ++i)
        seen.add(i);
#pragma omp parallel sections num_threads(3)
    {
#pragma omp section
        seen.add(100);
#pragma omp section
        {
            // When run serially, the nested sections finish before 102, giving 101, 200, 201, 102.
            seen.add(101);
#pragma omp parallel sections num_threads(2)
            {
#pragma omp section
                seen.add(200);
#pragma omp section
                seen.add(201);
            }
            seen.add(102);
        }
#pragma omp section
        seen.add(103);
    }
#pragma omp parallel sections
    {
#pragma omp section
        seen.add(300);
    }
    return seen;
}

TEST(SerialOpenMPTest, AKeptThreadRunsEveryRegionItselfOnceInOrder)
{
    Seen seen;
    std::thread::id kept;
    bool isKept = false;
    std::thread thread([&] {
        kept = std::this_thread::get_id();
        SerialOpenMP::keepOnThisThread();
        isKept = SerialOpenMP::isKeptOnThisThread();
        seen = runRegions();
    });
    // The join makes kept, isKept and seen, all written by the thread, safe to read here.
    thread.join();

    EXPECT_TRUE(isKept);
    EXPECT_EQ(seen.order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 100, 101, 200, 201, 102, 103, 300}));
    for (size_t i = 0; i < seen.order.size(); ++i) {
        EXPECT_EQ(seen.threads[i], kept) << "step " << seen.order[i];
        // Run directly, outside any region of the runtime: no team was made for it.
        EXPECT_EQ(seen.levels[i], 0) << "step " << seen.order[i];
    }
}

TEST(SerialOpenMPTest, OtherThreadsKeepTheRuntimesRegions)
{
    Seen seen;
    bool isKept = true;
    std::thread thread([&] {
        isKept = SerialOpenMP::isKeptOnThisThread();
        seen = runRegions();
    });
    thread.join();

    EXPECT_FALSE(isKept);
    std::vector<int> order = seen.order;
    // A real team runs steps concurrently, so only the set of steps is compared, not their order.
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 100, 101, 102, 103, 200, 201, 300}));
    for (size_t i = 0; i < seen.order.size(); ++i)
        EXPECT_GE(seen.levels[i], 1) << "step " << seen.order[i];
}
}
