// Drags arriving at the window: which pan recogniser takes them, the states
// it goes through, the translation and its reset, cancellation, and drags
// that no recogniser wants.
#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/UiDriver.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"

using namespace tdl;

namespace {

struct Step {
    GestureRecognizerState state;
    Point translation;
    Point location;  // in the recogniser's view
};

struct Fixture {
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    std::shared_ptr<View> panel = std::make_shared<View>(Rect(20, 40, 200, 200));
    std::shared_ptr<View> handle = std::make_shared<View>(Rect(10, 10, 40, 40));
    std::vector<Step> steps;
    std::shared_ptr<PanGestureRecognizer> pan;
    Fixture() {
        window->addSubview(panel);
        panel->addSubview(handle);
        pan = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& r) {
            auto& p = static_cast<PanGestureRecognizer&>(r);
            steps.push_back({p.state(), p.translationInView(panel.get()), p.locationInView(p.view().get())});
        });
    }
};

}  // namespace

TEST(PanRecognizer, DragGoesThroughBeganChangedEndedWithTheTranslationFromTheStart) {
    Fixture f;
    f.handle->addGestureRecognizer(f.pan);
    // Down at the handle's centre (50, 70 in the window), then three moves.
    ASSERT_TRUE(f.window->beginPan({50, 70}, {55, 71}));
    EXPECT_TRUE(f.window->isPanning());
    f.window->movePan({70, 72});
    f.window->movePan({20, 60});
    f.window->endPan({25, 60});
    EXPECT_FALSE(f.window->isPanning());
    ASSERT_EQ(f.steps.size(), 4u);
    EXPECT_EQ(f.steps[0].state, GestureRecognizerState::Began);
    EXPECT_EQ(f.steps[0].translation, (Point{5, 1}));
    EXPECT_EQ(f.steps[0].location, (Point{25, 21}));  // in the handle
    EXPECT_EQ(f.steps[1].state, GestureRecognizerState::Changed);
    EXPECT_EQ(f.steps[1].translation, (Point{20, 2}));
    EXPECT_EQ(f.steps[2].translation, (Point{-30, -10}));
    EXPECT_EQ(f.steps[3].state, GestureRecognizerState::Ended);
    EXPECT_EQ(f.steps[3].translation, (Point{-25, -10}));
    EXPECT_EQ(f.pan->state(), GestureRecognizerState::Possible);  // ready for the next drag

    // Moves after the end reach nobody.
    f.window->movePan({100, 100});
    EXPECT_EQ(f.steps.size(), 4u);
}

TEST(PanRecognizer, ResettingTheTranslationMakesEachMoveReadOnItsOwn) {
    Fixture f;
    std::vector<double> deltas;
    f.pan->setAction([&](GestureRecognizer& r) {
        auto& p = static_cast<PanGestureRecognizer&>(r);
        deltas.push_back(p.translationInView(f.handle.get()).x);
        p.setTranslation({0, 0}, f.handle.get());
    });
    f.handle->addGestureRecognizer(f.pan);
    UiDriver driver(f.window);
    ASSERT_TRUE(driver.drag(f.handle, 40, 0, 4)) << driver.lastError();
    // Four moves of 10 points, then the lift where the last move was.
    EXPECT_EQ(deltas, (std::vector<double>{10, 10, 10, 10, 0}));

    // Setting a translation other than zero shifts what the next move reads.
    std::vector<Point> read;
    f.pan->setAction([&](GestureRecognizer& r) {
        auto& p = static_cast<PanGestureRecognizer&>(r);
        read.push_back(p.translationInView(nullptr));
        if (p.state() == GestureRecognizerState::Began) p.setTranslation({100, 0}, nullptr);
    });
    ASSERT_TRUE(f.window->beginPan({50, 70}, {52, 70}));
    f.window->movePan({55, 75});
    f.window->endPan({55, 75});
    EXPECT_EQ(read, (std::vector<Point>{{2, 0}, {103, 5}, {103, 5}}));
}

TEST(PanRecognizer, TheViewUnderTheStartOrItsNearestAncestorWithAPanTakesTheDrag) {
    Fixture f;
    auto panelPan = std::make_shared<PanGestureRecognizer>();
    int panelCalls = 0;
    panelPan->setAction([&](GestureRecognizer&) { ++panelCalls; });
    f.panel->addGestureRecognizer(panelPan);
    f.handle->addGestureRecognizer(f.pan);

    // On the handle: the handle's recogniser, not the panel's.
    ASSERT_TRUE(f.window->beginPan({50, 70}, {60, 70}));
    f.window->endPan({60, 70});
    EXPECT_EQ(f.steps.size(), 2u);
    EXPECT_EQ(panelCalls, 0);

    // Beside the handle, and on a label over the handle (labels take no touches).
    auto label = std::make_shared<Label>(Rect(0, 0, 40, 40));
    f.handle->addSubview(label);
    ASSERT_TRUE(f.window->beginPan({200, 200}, {210, 200}));
    f.window->endPan({210, 200});
    EXPECT_EQ(panelCalls, 2);
    ASSERT_TRUE(f.window->beginPan({50, 70}, {60, 70}));
    f.window->endPan({60, 70});
    EXPECT_EQ(f.steps.size(), 4u);

    // A tap recogniser is no pan: the drag passes it by. A disabled pan too.
    f.pan->setEnabled(false);
    f.handle->addGestureRecognizer(std::make_shared<TapGestureRecognizer>());
    ASSERT_TRUE(f.window->beginPan({50, 70}, {60, 70}));
    f.window->cancelPan();
    EXPECT_EQ(panelCalls, 4);

    // Outside the panel nobody wants it.
    EXPECT_FALSE(f.window->beginPan({300, 400}, {310, 400}));
    EXPECT_FALSE(f.window->isPanning());
}

TEST(PanRecognizer, TakenAwayDragsEndCancelled) {
    // The cases: the window cancels; the view leaves the window; the recogniser is disabled.
    enum class Away { Cancel, Removed, Disabled };
    for (Away how : {Away::Cancel, Away::Removed, Away::Disabled}) {
        Fixture f;
        f.handle->addGestureRecognizer(f.pan);
        ASSERT_TRUE(f.window->beginPan({50, 70}, {60, 70}));
        f.window->movePan({65, 70});
        switch (how) {
            case Away::Cancel:
                f.window->cancelPan();
                break;
            case Away::Removed:
                f.handle->removeFromSuperview();
                f.window->movePan({70, 70});
                break;
            case Away::Disabled:
                f.pan->setEnabled(false);
                f.window->endPan({70, 70});
                break;
        }
        ASSERT_EQ(f.steps.size(), 3u) << static_cast<int>(how);
        EXPECT_EQ(f.steps[2].state, GestureRecognizerState::Cancelled) << static_cast<int>(how);
        EXPECT_EQ(f.steps[2].translation, (Point{15, 0})) << static_cast<int>(how);
        EXPECT_FALSE(f.window->isPanning());
        f.window->endPan({80, 70});
        EXPECT_EQ(f.steps.size(), 3u);
    }
}

TEST(PanRecognizer, AHandlerMayRemoveItsViewOrStartNothingForHiddenViews) {
    Fixture f;
    f.pan->setAction([&](GestureRecognizer& r) {
        f.steps.push_back({r.state(), {}, {}});
        if (!f.handle) return;
        f.handle->removeFromSuperview();
        f.handle.reset();
    });
    std::weak_ptr<View> weakHandle = f.handle;
    f.handle->addGestureRecognizer(f.pan);
    ASSERT_TRUE(f.window->beginPan({50, 70}, {60, 70}));
    EXPECT_TRUE(weakHandle.expired());
    f.window->movePan({70, 70});  // its view is gone: cancelled, nothing more
    EXPECT_FALSE(f.window->isPanning());
    ASSERT_EQ(f.steps.size(), 2u);
    EXPECT_EQ(f.steps[1].state, GestureRecognizerState::Cancelled);

    Fixture g;
    g.handle->addGestureRecognizer(g.pan);
    g.handle->setHidden(true);
    UiDriver driver(g.window);
    EXPECT_FALSE(driver.drag(g.handle, 10, 0));
    EXPECT_TRUE(g.steps.empty());
}
