// The trim control: its parts as built and laid out, handle and middle drags
// with their limits and popovers, one-second steps, the playback popover and
// the time texts.
#include "TAToneMakerViewController/WZTrimControl.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/AppContainer.h"
#include "platform/testing/UiDriver.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"

namespace tdl::testing {
namespace {

struct Change {
    float left, right;
};

class Recorder : public WZTrimControlDelegate {
  public:
    void trimControlDidChange(WZTrimControl&, float l, float r) override { changes.push_back({l, r}); }
    std::vector<Change> changes;
};

class TrimControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AppContainer::setResources(std::string(TDL_BINARY_DIR) + "/resources");
        Image::clearNamedCache();
        Application::resetSharedInstance();
        window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        control = std::make_shared<WZTrimControl>(Rect(0, 0, 310, 28));
        container = std::make_shared<View>(Rect(5, 140, 310, 28));
        container->addSubview(control);
        window->addSubview(container);
        recorder = std::make_shared<Recorder>();
        control->setDelegate(recorder);
        control->setLength(200);
    }
    void TearDown() override {
        window.reset();
        Application::resetSharedInstance();
    }

    // A drag of a part by dx points in four moves, laid out after each like the screen is.
    bool drag(const std::shared_ptr<View>& part, double dx, bool lift = true) {
        control->layoutIfNeeded();
        UiDriver driver(window);
        bool ok = driver.drag(part, dx, 0, 4, lift);
        control->layoutIfNeeded();
        return ok;
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<View> container;
    std::shared_ptr<WZTrimControl> control;
    std::shared_ptr<Recorder> recorder;
};

TEST_F(TrimControlTest, IsBuiltWithTheWholeStretchAndItsPartsInOrder) {
    EXPECT_EQ(control->threshold(), 22);
    EXPECT_EQ(control->resourceBundle(), "WZTrimControl.bundle");
    EXPECT_EQ(control->leftValue(), 0.0f);
    EXPECT_EQ(control->rightValue(), 200.0f);
    EXPECT_EQ(control->outerView()->frame(), Rect(22, 10, 265, 9));
    EXPECT_EQ(control->sliderMiddleView()->frame(), Rect(0, 0, 310, 28));
    EXPECT_EQ(control->leftThumbView()->frame(), Rect(0, 0, 22, 28));
    EXPECT_EQ(control->rightThumbView()->frame(), Rect(288, 0, 22, 28));
    EXPECT_EQ(control->innerView()->frame(), Rect(10, 10, 289, 9));
    for (auto& p : {control->leftPopover(), control->rightPopover(), control->playbackPopover()}) {
        EXPECT_EQ(p->frame(), Rect(-9, -28, 40, 28));
        EXPECT_EQ(p->alpha(), 0.0);
        EXPECT_EQ(p->timeLabel()->frame(), Rect(0, 6, 40, 10));
        EXPECT_NE(p->backgroundPattern(), nullptr);  // the bundle's "Popover"
    }
    EXPECT_EQ(control->popoverViewLong()->frame(), Rect(-9, -28, 90, 28));
    EXPECT_EQ(control->popoverViewLong()->alpha(), 0.0);
    // Bottom to top.
    std::vector<View*> expected = {
        control->outerView().get(),      control->sliderMiddleView().get(), control->leftThumbView().get(),
        control->rightThumbView().get(), control->innerView().get(),        control->leftPopover().get(),
        control->rightPopover().get(),   control->playbackPopover().get(),  control->popoverViewLong().get()};
    std::vector<View*> actual;
    for (auto& v : control->subviews()) actual.push_back(v.get());
    EXPECT_EQ(actual, expected);
    // The images of the bundle, drawn for this program.
    for (const char* name : {"Outer", "Inner", "Slider", "SliderMiddle", "PopoverLong", "Popover"})
        EXPECT_NE(control->bundleImageNamed(name), nullptr) << name;
    EXPECT_EQ(control->bundleImageNamed("Slider")->size(), (Size{22, 28}));
    EXPECT_TRUE(control->outerView()->image()->isStretchable());

    // Laid out: the handles at the ends, the middle and the inner track between them.
    control->layoutIfNeeded();
    EXPECT_EQ(control->leftThumbView()->frame(), Rect(0, 0, 22, 28));
    EXPECT_EQ(control->rightThumbView()->frame(), Rect(288, 0, 22, 28));
    EXPECT_EQ(control->sliderMiddleView()->frame(), Rect(22, 0, 266, 28));
    EXPECT_EQ(control->innerView()->frame(), Rect(22, 10, 266, 9));
    EXPECT_TRUE(recorder->changes.empty());
}

TEST_F(TrimControlTest, HandleDragsMoveByTheirShareOfTheTrackAndKeepTheirDistance) {
    // 288 points of travel are 100 percent: 72 points are 25 percent, 50 seconds.
    ASSERT_TRUE(drag(control->leftThumbView(), 72));
    EXPECT_NEAR(control->leftPercent(), 25, 1e-3);
    EXPECT_NEAR(control->leftValue(), 50, 1e-3);
    EXPECT_EQ(control->leftThumbView()->frameX(), 72);
    EXPECT_EQ(control->sliderMiddleView()->frame(), Rect(94, 0, 194, 28));
    ASSERT_EQ(recorder->changes.size(), 4u);  // one per move, in seconds
    EXPECT_NEAR(recorder->changes.back().left, 50, 1e-3);
    EXPECT_NEAR(recorder->changes.back().right, 200, 1e-3);

    // The left handle stops 9 percent before the right one; a gap of 9.5 snaps to 9.
    ASSERT_TRUE(drag(control->leftThumbView(), 288));
    EXPECT_NEAR(control->leftPercent(), 91, 1e-3);
    ASSERT_TRUE(drag(control->leftThumbView(), -288 * 0.815));  // to 9.5 percent below 100
    EXPECT_NEAR(control->leftPercent(), 9.5, 0.01);
    // ... and the right handle likewise.
    control->setLength(200);
    ASSERT_TRUE(drag(control->rightThumbView(), -288));
    EXPECT_NEAR(control->rightPercent(), control->leftPercent() + 9, 1e-3);
    ASSERT_TRUE(drag(control->rightThumbView(), 288 * 2));
    EXPECT_EQ(control->rightPercent(), 100.0f);
    // The left handle does not go below 0.
    ASSERT_TRUE(drag(control->leftThumbView(), -500));
    EXPECT_EQ(control->leftPercent(), 0.0f);
}

TEST_F(TrimControlTest, HandlePopoversShowTheTimeWhileDraggedAndFadeAtTheEnd) {
    control->setLength(600);
    control->layoutIfNeeded();
    UiDriver driver(window);
    // Down on the right handle, one move: the popover shows the end time.
    ASSERT_TRUE(window->beginPan({5 + 299, 154}, {5 + 299 - 144, 154}));
    EXPECT_EQ(control->rightPopover()->alpha(), 1.0);
    EXPECT_NEAR(control->rightPercent(), 50, 1e-3);
    EXPECT_EQ(control->rightPopover()->timeLabel()->text(), "05:00");
    // Positions come from the handle as it stood before this move's layout.
    EXPECT_EQ(control->rightPopover()->frameX(), 288 - 9);
    control->layoutIfNeeded();
    window->movePan({5 + 299 - 144 - 1, 154});
    EXPECT_EQ(control->rightPopover()->frameX(), 144 - 9);
    // The lift fades the popover and lays out the last move's pending layout with it.
    window->movePan({5 + 299 - 144 - 30, 154});
    const double pending = control->rightThumbView()->frameX();
    window->endPan({5 + 299 - 144 - 30, 154});
    EXPECT_EQ(control->rightPopover()->alpha(), 0.0);  // faded (animations off: at once)
    const double laidOut = control->rightThumbView()->frameX();
    EXPECT_LT(laidOut, pending);
    control->layoutIfNeeded();
    EXPECT_EQ(control->rightThumbView()->frameX(), laidOut);

    // A drag the platform cancels leaves the popover shown.
    control->layoutIfNeeded();
    ASSERT_TRUE(drag(control->leftThumbView(), 30, /*lift=*/false));
    EXPECT_EQ(control->leftPopover()->alpha(), 1.0);
    ASSERT_TRUE(drag(control->leftThumbView(), 0.5));
    EXPECT_EQ(control->leftPopover()->alpha(), 0.0);
}

TEST_F(TrimControlTest, MiddleDragsMoveTheStretchAndPinItAtTheEnds) {
    control->setLength(100);
    ASSERT_TRUE(drag(control->leftThumbView(), 72));    // 25 %
    ASSERT_TRUE(drag(control->rightThumbView(), -72));  // 75 %
    recorder->changes.clear();
    // The middle: both values move, and the wide popover shows both times.
    ASSERT_TRUE(drag(control->sliderMiddleView(), 28.8));  // 10 percent
    EXPECT_NEAR(control->leftPercent(), 35, 1e-3);
    EXPECT_NEAR(control->rightPercent(), 85, 1e-3);
    EXPECT_EQ(recorder->changes.size(), 4u);
    EXPECT_EQ(control->popoverViewLong()->alpha(), 0.0);  // faded at the end
    EXPECT_EQ(control->timeLabelLong()->text(), "00:35  \u2014  01:25");

    // Beyond the end: pinned there with its width, the delegate not told.
    recorder->changes.clear();
    control->layoutIfNeeded();
    Point start{5 + control->sliderMiddleView()->center().x, 154};
    ASSERT_TRUE(window->beginPan(start, {start.x + 28.8, start.y}));  // +10 %: to 45 and 95
    window->movePan({start.x + 28.8 + 43.2, start.y});                // +15 % more: pinned
    EXPECT_EQ(control->rightPercent(), 100.0f);
    EXPECT_NEAR(control->leftPercent(), 50, 1e-3);
    EXPECT_EQ(recorder->changes.size(), 1u);
    // Coming back part of the way does nothing until the finger passes the
    // point of the last applied move.
    window->movePan({start.x + 28.8 + 20, start.y});
    EXPECT_NEAR(control->leftPercent(), 50, 1e-3);
    EXPECT_EQ(recorder->changes.size(), 1u);
    window->movePan({start.x + 28.8 - 28.8, start.y});  // 10 % back from where it last moved
    EXPECT_NEAR(control->leftPercent(), 40, 1e-3);
    EXPECT_NEAR(control->rightPercent(), 90, 1e-3);
    EXPECT_EQ(recorder->changes.size(), 2u);
    window->endPan({start.x, start.y});

    // And the same at the start.
    ASSERT_TRUE(drag(control->sliderMiddleView(), -288));
    EXPECT_EQ(control->leftPercent(), 0.0f);
    EXPECT_NEAR(control->rightPercent(), 50, 1e-3);
}

TEST_F(TrimControlTest, OneSecondStepsStopAtTheEndsAndOneSecondApart) {
    control->setLength(15);
    for (int i = 0; i < 5; ++i) control->incrementLeftValue();
    // Single precision: five steps of a fifteenth land a hair under 5.
    EXPECT_NEAR(control->leftValue(), 5, 1e-5);
    EXPECT_EQ(recorder->changes.size(), 5u);
    for (int i = 0; i < 20; ++i) control->decrementRightValue();
    EXPECT_NEAR(control->rightValue(), 6, 1e-4);  // one second apart at the closest
    control->incrementLeftValue();
    EXPECT_NEAR(control->leftValue(), 5, 1e-5);
    for (int i = 0; i < 20; ++i) control->incrementRightValue();
    EXPECT_NEAR(control->rightValue(), 15, 1e-4);
    // Back to the start, though the drift left the start a hair under one
    // second before the last step.
    for (int i = 0; i < 20; ++i) control->decrementLeftValue();
    EXPECT_EQ(control->leftValue(), 0.0f);
    for (int i = 0; i < 20; ++i) control->incrementRightValue();
    EXPECT_NEAR(control->rightValue(), 15, 1e-4);
    EXPECT_LE(control->rightPercent(), 100.0f);

    // Length 200: one decrement of the end.
    control->setLength(200);
    auto fresh = std::make_shared<WZTrimControl>(Rect(0, 0, 310, 28));
    fresh->setLength(200);
    EXPECT_EQ(fresh->rightValue(), 200.0f);
    fresh->decrementRightValue();
    EXPECT_EQ(fresh->rightValue(), 199.0f);
    EXPECT_EQ(fresh->rightPercent(), 99.5f);

    // Length 0: nothing moves, nothing divides by zero.
    auto empty = std::make_shared<WZTrimControl>(Rect(0, 0, 310, 28));
    auto rec = std::make_shared<Recorder>();
    empty->setDelegate(rec);
    empty->incrementLeftValue();
    empty->decrementLeftValue();
    empty->incrementRightValue();
    empty->decrementRightValue();
    EXPECT_TRUE(rec->changes.empty());
    EXPECT_EQ(empty->leftValue(), 0.0f);
    EXPECT_EQ(empty->rightValue(), 0.0f);
    empty->setPlaybackTime(0.4f);
    EXPECT_TRUE(std::isfinite(empty->playbackPopover()->frameX()));
}

TEST_F(TrimControlTest, StepsCanBringTheHandlesCloserThanADragAllows) {
    control->setLength(100);
    for (int i = 0; i < 95; ++i) control->decrementRightValue();  // end at 5 %
    EXPECT_NEAR(control->rightPercent(), 5, 1e-3);
    control->layoutIfNeeded();
    // A drag of the left handle puts the start 9 percent below the end: below 0.
    ASSERT_TRUE(drag(control->leftThumbView(), 1));
    EXPECT_NEAR(control->leftPercent(), -4, 1e-3);
    EXPECT_LT(control->leftValue(), 0.0f);
}

TEST_F(TrimControlTest, ThePlaybackPopoverFollowsThePreview) {
    control->setLength(100);
    control->setPlaybackTime(50.7f);
    EXPECT_EQ(control->playbackPopover()->alpha(), 1.0);
    EXPECT_EQ(control->playbackPopover()->frameX(), std::floor(288 * 0.507) - 8.5);
    EXPECT_EQ(control->playbackPopover()->timeLabel()->text(), "00:50");
    control->endPlayback();
    EXPECT_EQ(control->playbackPopover()->alpha(), 0.0);
}

TEST(WZTrimControlText, TimesAreMinutesAndSeconds) {
    struct Case {
        int seconds;
        const char* text;
    };
    const Case cases[] = {{0, "00:00"},  {9, "00:09"},   {10, "00:10"},   {65, "01:05"},
                          {70, "01:10"}, {600, "10:00"}, {3600, "60:00"}, {185, "03:05"}};
    for (const Case& c : cases) EXPECT_EQ(WZTrimControl::stringFromTime(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace tdl::testing
