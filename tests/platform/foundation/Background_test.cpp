/*
 * Tests runInBackground. The work callback runs off the main thread. The completion then runs on
 * the main thread, but only while the run loop is turned. When a worker cannot start,
 * runInBackground returns false and logs to stderr. The failure callback then runs on the main
 * thread, and neither the work nor the completion runs.
 */
#include "platform/foundation/Background.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/foundation/RunLoop.h"

using namespace tdl;

TEST(Background, WorkRunsOffTheMainThreadAndThenComesBackToIt) {
    ASSERT_TRUE(isMainThread());
    // Atomic because the worker thread writes it while the main thread may read it.
    std::atomic<bool> workOnMain{true};
    int result = 0;  // written by the worker, read on the main thread after it
    bool thenOnMain = false;
    int seenByThen = -1;
    bool failed = false;
    bool started = runInBackground(
        [&] {
            workOnMain = isMainThread();
            result = 42;
        },
        [&] {
            thenOnMain = isMainThread();
            seenByThen = result;
        },
        [&](const std::string&) { failed = true; });
    EXPECT_TRUE(started);
    // The completion only runs while the run loop turns here, so this waits until it has stored a
    // value, with 5 as the limit.
    ASSERT_TRUE(RunLoop::runUntil([&] { return seenByThen != -1; }, 5));
    EXPECT_FALSE(workOnMain);
    EXPECT_TRUE(thenOnMain);
    EXPECT_EQ(seenByThen, 42);
    // Runs anything still queued, so a failure callback posted late would show up in the check
    // below.
    RunLoop::drain();
    EXPECT_FALSE(failed);
}

TEST(Background, AWorkerThatCannotStartIsReportedOnTheMainThreadInsteadOfRunning) {
    failBackgroundStartsForTesting(true);
    std::atomic<bool> worked{false};
    bool thenRan = false;
    std::string why;
    bool failedOnMain = false;
    ::testing::internal::CaptureStderr();
    bool started = runInBackground([&] { worked = true; }, [&] { thenRan = true; },
                                   [&](const std::string& reason) {
                                       failedOnMain = isMainThread();
                                       why = reason;
                                   });
    std::string log = ::testing::internal::GetCapturedStderr();
    // Switched back off at once, so later tests start workers normally.
    failBackgroundStartsForTesting(false);
    EXPECT_FALSE(started);
    EXPECT_NE(log.find("Could not start a background worker"), std::string::npos) << log;
    ASSERT_TRUE(RunLoop::runUntil([&] { return !why.empty(); }, 5));
    EXPECT_TRUE(failedOnMain);
    // Turns the loop a little longer, so that if the work or the completion had been scheduled, it
    // would have run before these checks.
    RunLoop::runFor(0.05);
    EXPECT_FALSE(worked);
    EXPECT_FALSE(thenRan);
}
