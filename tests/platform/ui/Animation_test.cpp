// Animations: applied at once when off, moving presentation values on the
// main loop when on, completions, and newer animations taking over.
#include "platform/ui/Animation.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

using namespace tdl;

namespace {
// Turns animations off and cancels any still running after each test, so a test that enables them
// or starts long animations leaves nothing behind for the next.
class AnimationTest : public ::testing::Test {
  protected:
    void TearDown() override {
        View::setAnimationsEnabled(false);
        AnimationEngine::cancelAll();
    }
};
}  // namespace

// Animations are off by default: animate applies the changes before returning, the presentation
// frame equals the model frame, and the completion has already run once with true.
TEST_F(AnimationTest, OffByDefaultAppliesAtOnceAndCompletesBeforeReturning) {
    ASSERT_FALSE(View::areAnimationsEnabled());
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    std::vector<bool> done;
    View::animate(
        0.3,
        [&] {
            v->setFrameX(100);
            v->setAlpha(0);
        },
        [&](bool finished) { done.push_back(finished); });
    EXPECT_EQ(v->frameX(), 100);
    EXPECT_EQ(v->alpha(), 0);
    EXPECT_EQ(v->presentationFrame(), v->frame());
    EXPECT_EQ(done, (std::vector<bool>{true}));
    EXPECT_FALSE(v->isAnimating());

    // The old begin/commit form too.
    int stopped = 0;
    // The begin/commit form behaves the same when off: the did-stop callback has run once by the
    // time commit returns.
    View::beginAnimations("toolsOff");
    View::setAnimationDuration(0.5);
    View::setAnimationDidStop([&] { ++stopped; });
    v->setAlpha(1);
    View::commitAnimations();
    EXPECT_EQ(v->alpha(), 1);
    EXPECT_EQ(stopped, 1);
}

// With animations on the model takes the final value at once while the presentation starts at the
// old one. The 60-second linear animation gives the loop up to 10 seconds to show an x strictly
// between 0 and 100.
TEST_F(AnimationTest, OnTheModelChangesAtOnceWhileThePresentationMoves) {
    View::setAnimationsEnabled(true);
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    bool finished = false;
    int completions = 0;
    // Long enough that the loop surely shows a step on the way, however slow the machine.
    View::animate(
        60.0, 0, AnimationOptions::CurveLinear, [&] { v->setFrameX(100); },
        [&](bool f) {
            finished = f;
            ++completions;
        });
    // Code reading the frame right away sees the final value.
    EXPECT_EQ(v->frameX(), 100);
    EXPECT_TRUE(v->isAnimating());
    EXPECT_EQ(v->presentationFrame().x(), 0);
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            double x = v->presentationFrame().x();
            return x > 0 && x < 100;
        },
        10.0));
    // The long animation is still running, so its completion has not been called.
    EXPECT_EQ(completions, 0);

    // A short one runs to its end and says so.
    auto w = std::make_shared<View>(Rect(0, 0, 10, 10));
    bool shortDone = false;
    // A 0.05-second animation finishes within the wait, reports true, and leaves the presentation
    // alpha at its target 0.5.
    View::animate(
        0.05, [&] { w->setAlpha(0.5); }, [&](bool f) { shortDone = f; });
    ASSERT_TRUE(RunLoop::runUntil([&] { return shortDone; }, 10.0));
    EXPECT_FALSE(w->isAnimating());
    EXPECT_EQ(w->presentationAlpha(), 0.5);

    // Cancelling ends the long animation: its completion runs once with false, its presentation
    // snaps to the model, and the engine counts none running.
    AnimationEngine::cancelAll();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(finished);
    EXPECT_FALSE(v->isAnimating());
    EXPECT_EQ(v->presentationFrame(), v->frame());
    EXPECT_EQ(AnimationEngine::runningCount(), 0u);
}

// A second animation of alpha replaces the first: the first completes with false, the second with
// true, and both model and presentation end at 1.
TEST_F(AnimationTest, NewerAnimationOfTheSamePropertyTakesOver) {
    View::setAnimationsEnabled(true);
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    std::vector<bool> first, second;
    View::animate(
        5.0, [&] { v->setAlpha(0); }, [&](bool f) { first.push_back(f); });
    View::animate(
        0.05, [&] { v->setAlpha(1); }, [&](bool f) { second.push_back(f); });
    ASSERT_TRUE(RunLoop::runUntil([&] { return !first.empty() && !second.empty(); }, 5.0));
    EXPECT_EQ(first, (std::vector<bool>{false}));
    EXPECT_EQ(second, (std::vector<bool>{true}));
    EXPECT_EQ(v->alpha(), 1);
    EXPECT_EQ(v->presentationAlpha(), 1);
}

// The view is destroyed while its animation runs; the completion is still called once within the
// wait.
TEST_F(AnimationTest, ViewGoingAwayMidAnimationIsHarmless) {
    View::setAnimationsEnabled(true);
    int completions = 0;
    {
        auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
        View::animate(
            0.1, [&] { v->setFrameY(50); }, [&](bool) { ++completions; });
    }
    ASSERT_TRUE(RunLoop::runUntil([&] { return completions == 1; }, 5.0));
}

// Turning animations off finishes running ones at once with false and snaps the presentation to
// the model. Changes made inside performWithoutAnimation, even within an animate block, record no
// animation.
TEST_F(AnimationTest, TurningAnimationsOffFinishesRunningOnes) {
    View::setAnimationsEnabled(true);
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    std::vector<bool> done;
    View::animate(
        10.0, [&] { v->setFrameWidth(99); }, [&](bool f) { done.push_back(f); });
    View::setAnimationsEnabled(false);
    EXPECT_EQ(done, (std::vector<bool>{false}));
    EXPECT_EQ(v->presentationFrame(), v->frame());
    // Nothing recorded inside performWithoutAnimation either.
    View::setAnimationsEnabled(true);
    View::animate(10.0, [&] { View::performWithoutAnimation([&] { v->setFrameWidth(5); }); });
    EXPECT_FALSE(v->isAnimating());
}

// The transition swaps from for to at from's place, index 0, before top, and removes from; with
// animations off the completion has run before it returns.
TEST_F(AnimationTest, TransitionReplacesTheViewInItsSuperview) {
    auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto from = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto to = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto top = std::make_shared<View>(Rect());
    parent->addSubview(from);
    parent->addSubview(top);
    bool done = false;
    View::transition(from, to, 0.3, AnimationOptions::TransitionFlipFromLeft, [&](bool) { done = true; });
    ASSERT_EQ(parent->subviews().size(), 2u);
    EXPECT_EQ(parent->subviews()[0], to);  // takes the old place in the order
    EXPECT_EQ(from->superview(), nullptr);
    EXPECT_TRUE(done);
}

// Each of the four curves maps 0 to 0 and 1 to 1 and keeps its midpoint strictly between them.
TEST(AnimationCurves, EaseEndsAtZeroAndOne) {
    for (int curve = 0; curve < 4; ++curve) {
        EXPECT_DOUBLE_EQ(AnimationEngine::ease(curve, 0), 0) << curve;
        EXPECT_DOUBLE_EQ(AnimationEngine::ease(curve, 1), 1) << curve;
        EXPECT_GT(AnimationEngine::ease(curve, 0.5), 0) << curve;
        EXPECT_LT(AnimationEngine::ease(curve, 0.5), 1) << curve;
    }
}
