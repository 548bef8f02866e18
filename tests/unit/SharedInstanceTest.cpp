#include "core/SharedInstance.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>

namespace {

struct Counted {
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() { --alive; }
    int value = 7;
};

}

// A thread left running at the end of the process may still use a shared instance while the
// static objects are destroyed: destroying the holder leaves the instance whole. Ending it
// (for tests) destroys it, and the next use makes a new one.
TEST(SharedInstanceTest, InstanceOutlivesItsHolderAndEndsOnlyWhenEnded)
{
    alignas(SharedInstance<Counted>) unsigned char storage[sizeof(SharedInstance<Counted>)];
    auto* holder = new (storage) SharedInstance<Counted>([] { return std::make_unique<Counted>(); });
    Counted& instance = holder->get();
    EXPECT_EQ(&holder->get(), &instance);
    EXPECT_EQ(Counted::alive, 1);

    holder->end();
    EXPECT_EQ(Counted::alive, 0);
    Counted& remade = holder->get();
    EXPECT_EQ(Counted::alive, 1);

    // As the exit handlers would.
    holder->~SharedInstance();
    EXPECT_EQ(Counted::alive, 1);
    EXPECT_EQ(remade.value, 7);
    delete &remade;
}
