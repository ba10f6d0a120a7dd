// The desktop's life-cycle events: the window hidden, and the termination
// signals delivered on the main loop once.
#include "platform/gtk/WindowLifecycle.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include "MirrorFixture.h"

namespace tdl::testing {
namespace {

using WindowLifecycleTest = MirrorFixture;

TEST_F(WindowLifecycleTest, HidingTheWindowIsReported) {
    int hidden = 0;
    WindowLifecycle::observe(
        *shell, [](bool) {}, [&] { ++hidden; });
    gtk_widget_set_visible(GTK_WIDGET(shell->window()), FALSE);
    EXPECT_TRUE(RunLoop::runUntil([&] { return hidden == 1; }, 5));
    // Showing it again is no hiding.
    gtk_widget_set_visible(GTK_WIDGET(shell->window()), TRUE);
    RunLoop::runFor(0.1);
    EXPECT_EQ(hidden, 1);
}

TEST(TerminationSignals, EachSignalIsHandledOnceOnTheMainLoop) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        int calls = 0;
        bool onMainThread = false;
        WindowLifecycle::onTerminationSignals([&] {
            ++calls;
            onMainThread = isMainThread();
        });
        RunLoop::drain();
        ASSERT_EQ(raise(sig), 0);
        EXPECT_TRUE(RunLoop::runUntil([&] { return calls > 0; }, 5));
        RunLoop::runFor(0.2);
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(onMainThread);
    }
}

}  // namespace
}  // namespace tdl::testing
