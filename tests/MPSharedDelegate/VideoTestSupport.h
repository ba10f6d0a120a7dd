/*
 * Gives each video-playback test a fresh world. SetUp reloads configuration, blanks the ad-slot
 * keys, resets shared instances, routes audio to a fake sink and builds a key window with a root
 * screen before it fetches the coordinator. Tests drive playback through playFilm or
 * playPageVideo, which spin the run loop until the coordinator reports a playing film or a showing
 * overlay. TearDown releases the coordinator before resetting shared instances, and drains the run
 * loop before dropping the window.
 */
#pragma once
// A fresh world for the video-playback tests: container, preferences, key
// window with a root screen, no configured ad slot, a silent speaker that
// keeps the clock's pace, and new coordinator and ad manager.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "MPSharedDelegate/MPSharedDelegate.h"
#include "MPSharedDelegate/TAMPMoviePlayerViewController.h"
#include "TAAdManager/TAAdManager.h"
#include "TASliderView/TASliderView.h"
#include "app/AppDelegate.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SharedInstances.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/media/MoviePipeline.h"
#include "platform/testing/TemporaryContainer.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/Application.h"
#include "platform/ui/ModalPopup.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/web/HeadlessWebEngine.h"
#include "platform/web/WebVideoFullScreenController.h"
#include "platform/web/WebView.h"

namespace tdl::videotest {

class VideoWorld : public ::testing::Test {
  protected:
    void SetUp() override {
        Config::reload();
        // Empty values leave the ad slot unconfigured, so no ad box appears over films unless a
        // fixture sets these keys again after this SetUp, as RectangleAd does.
        for (const char* key : {"AdServerURL", "RectangleAdSlotNumber", "RectangleAdSlotKey"})
            Config::set(key, "");
        Device::resetSharedInstance();
        SharedInstances::resetAll();
        MoviePipeline::setAudioSinkFactoryForTesting([] {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            // With sync on, the fakesink consumes buffers at their timestamps, so playback
            // advances at real-time pace without a sound device.
            g_object_set(sink, "sync", TRUE, nullptr);
            return sink;
        });
        window = std::make_shared<Window>();
        root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        AppDelegate::sharedInstance().centerController = nullptr;
        film = test::testFilm();
        // A fatal failure here returns from SetUp before the coordinator is fetched, and gtest
        // then skips the test body.
        ASSERT_FALSE(film.empty());
        filmURL = *URL::parse("file://" + film);
        coordinator = MPSharedDelegate::sharedInstance();
    }
    void TearDown() override {
        // The fixture's own reference goes first, so resetAll is not left with a coordinator still
        // held here.
        coordinator.reset();
        SharedInstances::resetAll();
        MoviePipeline::setAudioSinkFactoryForTesting(nullptr);
        RunLoop::drain();
        window.reset();
        root.reset();
        SharedInstances::resetAll();
    }

    std::shared_ptr<MPMoviePlayerController> player() const {
        // The coordinator holds the controller weakly, so this is null before a film plays or
        // after the controller is released.
        return coordinator->temporaryMovieController.lock();
    }
    bool waitPlaying(double timeout = 10) {
        return RunLoop::runUntil(
            [&] {
                auto p = player();
                return p && p->playbackState() == MPMoviePlaybackState::Playing;
            },
            timeout);
    }
    // Presents the film from the root screen and waits until it plays and its overlay is decorated.
    void playFilm(bool withAd = false, const URL* url = nullptr) {
        // An assert inside this helper returns only from playFilm, so the calling test goes on
        // after a failed wait.
        coordinator->playURL(url ? *url : filmURL, root, withAd);
        ASSERT_TRUE(waitPlaying());
        // A slider view placed in a superview is the sign that the overlay has been decorated,
        // which can come after playback starts.
        ASSERT_TRUE(RunLoop::runUntil(
            [&] { return coordinator->sliderView && coordinator->sliderView->superviewPointer(); }));
    }

    // A page in a (headless) web view on the root screen whose <video src> goes
    // full screen; returns once the coordinator follows it and its overlay shows.
    std::shared_ptr<WebView> playPageVideo(const std::string& src) {
        auto web = std::make_shared<WebView>(Rect(0, 0, 320, 480));
        root->view()->addSubview(web);
        web->loadHTMLString("<html><body><video src='" + src + "'></video></body></html>",
                            "http://127.0.0.1:9/");
        EXPECT_TRUE(RunLoop::runUntil([&] { return !web->isLoading(); }));
        auto* engine = dynamic_cast<HeadlessWebEngine*>(&web->engine());
        EXPECT_TRUE(engine && engine->requestVideoFullScreen());
        // These waits use expectations, so a failed wait is recorded and the web view is still
        // returned. The overlay wait is capped at 5 seconds.
        EXPECT_TRUE(RunLoop::runUntil([&] { return !coordinator->temporaryAVPlayer.expired(); }));
        EXPECT_TRUE(RunLoop::runUntil([&] { return coordinator->overlayIsShowing(); }, 5));
        return web;
    }
    static HeadlessWebEngine& headless(WebView& web) {
        return dynamic_cast<HeadlessWebEngine&>(web.engine());
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<MPSharedDelegate> coordinator;
    std::string film;
    URL filmURL = *URL::parse("file:///");

  private:
    // As the last member it is destroyed first, and that happens after TearDown has already
    // released the window and coordinator.
    TemporaryContainer container_;
};

}  // namespace tdl::videotest
