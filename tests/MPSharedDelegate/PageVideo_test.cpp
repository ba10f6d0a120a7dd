// A page's own <video> playing full screen in the web view (headless engine):
// the coordinator follows its player, puts the speed panel and the rewind
// button on its overlay, and the panel, rewind and download act on the element.
#include <gtest/gtest.h>

#include "MPSharedDelegate/MPSharedDelegate.h"
#include "TASliderView/PLVValueTrackingSlider.h"
#include "platform/media/MPFullScreenTransportControls.h"
#include "tests/MPSharedDelegate/VideoTestSupport.h"

namespace tdl {
namespace {

class PageVideo : public videotest::VideoWorld {
  protected:
    void TearDown() override {
        MPSharedDelegate::downloadHandler() = nullptr;
        VideoWorld::TearDown();
    }
    std::shared_ptr<Button> rewindButton(const std::shared_ptr<View>& overlay) {
        auto controls = coordinator->getControlsViewForOverlayView(overlay);
        if (!controls) return nullptr;
        for (auto& sub : controls->subviews())
            if (sub->tag() == MPSharedDelegate::kRewindButtonTag)
                return std::dynamic_pointer_cast<Button>(sub);
        return nullptr;
    }
};

TEST_F(PageVideo, ThePanelAndRewindActOnThePagesVideo) {
    auto web = playPageVideo("/clips/boat.mp4");
    auto& engine = headless(*web);
    auto controller = web->videoFullScreenController();
    ASSERT_TRUE(controller);
    EXPECT_TRUE(coordinator->shouldShowRectangleAd) << "a page's video counts as coming from the browser";

    // The panel and one rewind button on the web video's overlay.
    ASSERT_TRUE(coordinator->sliderView);
    EXPECT_EQ(coordinator->sliderView->superviewPointer(), controller->overlayView().get());
    auto rewind = rewindButton(controller->overlayView());
    ASSERT_TRUE(rewind);

    // Speed: 1.5 reaches the element while it plays.
    auto slider = coordinator->sliderView->speedControlSlider();
    slider->setValue(1.5f);
    ASSERT_TRUE(RunLoop::runUntil([&] { return engine.fullScreenVideo()->rate == 1.5; }));
    EXPECT_FLOAT_EQ(coordinator->temporaryAVPlayer.lock()->rate(), 1.5f);
    // Paused, the element takes the new rate and stays paused.
    engine.videoTogglePlay();
    slider->setValue(2.0f);
    ASSERT_TRUE(RunLoop::runUntil([&] { return engine.fullScreenVideo()->rate == 2.0; }));
    EXPECT_TRUE(engine.fullScreenVideo()->paused);
    engine.videoTogglePlay();

    // Rewind: 30 s back in the element's time, never before its start.
    engine.advanceVideo(20);  // 40 s of film at 2.0
    for (double expected : {10.0, 0.0, 0.0}) {
        rewind->tap();
        EXPECT_DOUBLE_EQ(engine.fullScreenVideo()->currentTime, expected);
    }

    // Done: the element pauses and leaves full screen; the panel goes with it.
    controller->player()->endPlayback();
    EXPECT_TRUE(RunLoop::runUntil([&] { return !web->videoFullScreenController(); }));
    EXPECT_FALSE(engine.fullScreenVideo());
    EXPECT_TRUE(coordinator->temporaryAVPlayer.expired());
    EXPECT_FALSE(coordinator->sliderView->superviewPointer());
    EXPECT_EQ(web->superviewPointer(), root->view().get());
}

TEST_F(PageVideo, TheDownloadButtonAddsTheVideosAddressUnlessItIsABlob) {
    std::vector<std::string> added;
    MPSharedDelegate::downloadHandler() = [&](const std::string& a, const std::string&) {
        added.push_back(a);
        return true;
    };
    struct Case {
        std::string src;
        std::string added;  // "" for nothing added and no notice
    };
    const Case cases[] = {
        {"/clips/boat.mp4", "http://127.0.0.1:9/clips/boat.mp4"},
        {"blob:http://127.0.0.1:9/7d1c0e34", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        added.clear();
        for (auto& p : ModalPopup::visiblePopups()) p->dismiss(false);
        auto web = playPageVideo(c.src);
        coordinator->sliderView->downloadButton()->tap();
        RunLoop::runFor(0.2);
        if (c.added.empty()) {
            EXPECT_TRUE(added.empty());
            EXPECT_TRUE(ModalPopup::visiblePopups().empty());
        } else {
            ASSERT_EQ(added.size(), 1u);
            EXPECT_EQ(added[0], c.added);
            EXPECT_EQ(ModalPopup::visiblePopups().size(), 1u);
        }
        web->videoFullScreenController()->player()->endPlayback();
        RunLoop::runUntil([&] { return coordinator->temporaryAVPlayer.expired(); });
        web->removeFromSuperview();
    }
}

using Notices = videotest::VideoWorld;

TEST_F(Notices, EachNoticeShowsItsTitleAndText) {
    struct Case {
        std::function<void(MPSharedDelegate&)> show;
        const char* text;
    };
    const Case cases[] = {
        {[](MPSharedDelegate& c) { c.showDownloadAddedMessage(); }, "Download Added!"},
        {[](MPSharedDelegate& c) { c.showFailedToDownloadMessage(); },
         "This host does not support downloading videos!"},
        {[](MPSharedDelegate& c) { c.showAction("Saved to Videos"); }, "Saved to Videos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        c.show(*coordinator);
        auto popups = ModalPopup::visiblePopups();
        ASSERT_EQ(popups.size(), 1u);
        auto& content = popups[0]->contentView();
        ASSERT_EQ(content->subviews().size(), 2u);
        EXPECT_EQ(content->subviews()[0]->displayText(), "Notice!");
        EXPECT_EQ(content->subviews()[1]->displayText(), c.text);
        popups[0]->dismiss(false);
        RunLoop::runFor(0.05);
    }
}

}  // namespace
}  // namespace tdl
