/*
 * Tests the main-thread RunLoop: work posted from other threads with dispatchMain, one-shot calls
 * from performAfter, repeating Timer::scheduled timers, and run with quit. The tests spin the loop
 * with runUntil and runFor so that queued work and timers get the chance to run.
 */
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace tdl;

TEST(RunLoop, DispatchMainFromAnotherThreadRunsOnMainThreadInOrder) {
    ASSERT_TRUE(isMainThread());
    std::vector<int> seen;
    bool allOnMain = true;
    std::thread t([&] {
        EXPECT_FALSE(isMainThread());
        for (int i = 0; i < 50; ++i)
            dispatchMain([&, i] {
                allOnMain = allOnMain && isMainThread();
                seen.push_back(i);
            });
    });
    // The thread is joined before the loop spins, so all 50 calls are queued first, and they must
    // still run in the order they were posted.
    t.join();
    ASSERT_TRUE(RunLoop::runUntil([&] { return seen.size() == 50; }, 5));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
}

TEST(RunLoop, DelayedCallsFireInDeadlineOrderAndCancelCleanly) {
    std::vector<std::string> order;
    auto late = performAfter(0.06, [&] { order.push_back("late"); });
    auto early = performAfter(0.01, [&] { order.push_back("early"); });
    auto cancelled = performAfter(0.03, [&] { order.push_back("cancelled"); });
    cancelled->invalidate();
    EXPECT_FALSE(cancelled->isValid());
    ASSERT_TRUE(RunLoop::runUntil([&] { return order.size() == 2; }, 5));
    // Spinning a further 50 ms gives any stray call time to fire before the order is checked.
    RunLoop::runFor(0.05);
    EXPECT_EQ(order, (std::vector<std::string>{"early", "late"}));
    EXPECT_FALSE(late->isValid());
}

TEST(RunLoop, RepeatingTimerFiresUntilInvalidatedFromItsOwnCallback) {
    int fired = 0;
    auto t = Timer::scheduled(0.005, true, [&](Timer& self) {
        // Invalidating the timer inside its own callback must stop any further firing, and the
        // later runFor shows the count stays at 3.
        if (++fired == 3) self.invalidate();
    });
    ASSERT_TRUE(RunLoop::runUntil([&] { return fired == 3; }, 5));
    RunLoop::runFor(0.05);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(t->isValid());
}

TEST(RunLoop, TimerWithoutOwnerStillFiresOnce) {
    int fired = 0;
    // The returned handle is thrown away at once, yet the call must still fire exactly once.
    performAfter(0, [&] { ++fired; });  // handle dropped at once
    ASSERT_TRUE(RunLoop::runUntil([&] { return fired == 1; }, 5));
    RunLoop::runFor(0.02);
    EXPECT_EQ(fired, 1);
}

TEST(RunLoop, RunAndQuit) {
    // Only this quit from the timer callback lets run return.
    performAfter(0.01, [] { RunLoop::quit(); });
    RunLoop::run();
    SUCCEED();
}
