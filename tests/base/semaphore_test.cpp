#include "base/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using tarsin::Semaphore;

// A waiter sleeps until a unit is released, and takes it.
TEST(Semaphore, AWaiterTakesTheUnitReleased)
{
    Semaphore units(0);
    std::atomic<bool> taken{false};
    std::thread waiter([&] { taken = units.acquireUnless([] { return false; }); });
    units.release();
    waiter.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(units.available(), 0);
}

// A waiter whose reason to stop comes while no unit is free leaves at once,
// taking nothing; with its reason set it takes no free unit either.
TEST(Semaphore, AWaiterGivesUpWhenWokenWithItsReasonSet)
{
    Semaphore units(0);
    std::atomic<bool> cancelled{false};
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = units.acquireUnless([&] { return cancelled.load(); }) ? 1 : 0; });
    cancelled = true;
    units.wakeWaiters();
    waiter.join();
    EXPECT_EQ(result, 0);

    units.release();
    EXPECT_FALSE(units.acquireUnless([] { return true; }));
    EXPECT_EQ(units.available(), 1);
}
