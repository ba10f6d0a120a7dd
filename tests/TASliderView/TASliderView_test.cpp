// The speed panel as built: its slider and download button placed from the
// panel's size, the slider's range, its fine-tune buttons with their
// chevrons, and a press of one moving the speed by a hundredth.
#include "TASliderView/TASliderView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "TASliderView/PLVValueTrackingSlider.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/UiDriver.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"

namespace tdl {
namespace {

class SpeedPanel : public ::testing::Test {
  protected:
    void SetUp() override {
        AppContainer::setResources(std::string(TDL_BINARY_DIR) + "/resources");
        Image::clearNamedCache();
        Application::resetSharedInstance();
    }
    void TearDown() override { Application::resetSharedInstance(); }
};

TEST_F(SpeedPanel, SliderAndButtonArePlacedFromThePanelsSize) {
    struct Case {
        Rect panel;
        Rect slider;
        Rect button;
    };
    const Case cases[] = {
        // The coordinator's first panel.
        {Rect(0, 0, 300, 78), Rect(5, 46, 290, 20), Rect(237.6, 0, 62.4, 62.4)},
        // A panel of the overlay's decoration, 400 wide and 70 high.
        {Rect(10, 130, 400, 70), Rect(5, 46, 390, 20), Rect(344, 0, 56, 56)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panel.width());
        auto panel = std::make_shared<TASliderView>(c.panel);
        auto slider = panel->speedControlSlider();
        auto button = panel->downloadButton();
        EXPECT_EQ(slider->frame(), c.slider);
        EXPECT_NEAR(button->frame().x(), c.button.x(), 1e-9);
        EXPECT_NEAR(button->frame().width(), c.button.width(), 1e-9);
        EXPECT_NEAR(button->frame().height(), c.button.height(), 1e-9);
        EXPECT_EQ(button->frame().y(), 0);
        ASSERT_TRUE(button->imageForState(0));
        EXPECT_EQ(button->imageForState(0)->name(), "downloads.png");
        // The button first, the slider above it where they overlap.
        ASSERT_EQ(panel->subviews().size(), 2u);
        EXPECT_EQ(panel->subviews()[0], button);
        EXPECT_EQ(panel->subviews()[1], slider);
        EXPECT_EQ(slider->minimumValue(), 0.5f);
        EXPECT_EQ(slider->maximumValue(), 2.5f);
        EXPECT_EQ(slider->value(), 1.0f);
        EXPECT_EQ(slider->autoresizingMask(), Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleWidth |
                                                  Autoresizing::FlexibleTopMargin);
    }
}

TEST_F(SpeedPanel, FineTuneButtonsShowChevronsAndStepAHundredth) {
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    auto panel = std::make_shared<TASliderView>(Rect(10, 100, 300, 78));
    window->addSubview(panel);
    auto slider = panel->speedControlSlider();
    struct Side {
        std::shared_ptr<Button> button;
        const char* image;
    };
    for (const Side& side :
         {Side{slider->decreaseButton(), "chevron-rew"}, Side{slider->increaseButton(), "chevron-fwd"}}) {
        ASSERT_TRUE(side.button);
        ASSERT_TRUE(side.button->imageForState(0)) << side.image;
        EXPECT_EQ(side.button->imageForState(0)->name(), side.image);
        EXPECT_EQ(side.button->contentEdgeInsets(), (EdgeInsets{1, 0, 0, 0})) << side.image;
    }
    EXPECT_FLOAT_EQ(slider->fineTuneAmount(), 0.01f);

    // A press moves the speed by a hundredth, reported as a release of the slider.
    int released = 0;
    slider->addTarget(
        this, [&](Control&) { ++released; }, ControlEvent::TouchUpInside);
    UiDriver driver(window);
    ASSERT_TRUE(driver.tap(slider->increaseButton()));
    RunLoop::drain();
    EXPECT_NEAR(slider->value(), 1.01f, 1e-5);
    EXPECT_GE(released, 1);
    ASSERT_TRUE(driver.tap(slider->decreaseButton()));
    ASSERT_TRUE(driver.tap(slider->decreaseButton()));
    RunLoop::drain();
    EXPECT_NEAR(slider->value(), 0.99f, 1e-5);
    slider->removeTarget(this);
}

TEST_F(SpeedPanel, TheDownloadButtonRunsTheHookItsOwnerSet) {
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    auto panel = std::make_shared<TASliderView>(Rect(10, 100, 300, 78));
    window->addSubview(panel);
    UiDriver driver(window);
    // Without an owner's hook a press does nothing.
    ASSERT_TRUE(driver.tap(panel->downloadButton()));
    int downloads = 0;
    panel->onDownload = [&] { ++downloads; };
    ASSERT_TRUE(driver.tap(panel->downloadButton()));
    RunLoop::drain();
    EXPECT_EQ(downloads, 1);
}

}  // namespace
}  // namespace tdl
