// The rectangle ad on the player's overlay, with its slot served from a
// loopback ad server and the 600-second re-show timer driven by a test clock:
// detached, shown (running while the overlay shows), closed, interval
// elapsed, and detached again; a tap on the ad saves the film's position first.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/media/MPFullScreenVideoOverlay.h"
#include "platform/services/WebPageController.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/web/HeadlessWebEngine.h"
#include "platform/web/WebVideoFullScreenController.h"
#include "platform/web/WebView.h"
#include "tests/MPSharedDelegate/VideoTestSupport.h"

namespace tdl {
namespace {

// Timers that fire when the test moves the clock on, not when time passes.
class TestClock {
  public:
    TestClock() {
        TAAdManager::timerFactory() = [this](double seconds, std::function<void()> fire) {
            // A handle the manager can invalidate; its own firing lies far beyond any test.
            auto handle = Timer::scheduled(1e7, false, [](Timer&) {});
            timers_.push_back({now_ + seconds, std::move(fire), handle});
            return handle;
        };
    }
    ~TestClock() {
        TAAdManager::timerFactory() = nullptr;
        for (auto& t : timers_)
            if (auto h = t.handle.lock()) h->invalidate();
    }
    void advance(double seconds) {
        now_ += seconds;
        for (size_t i = 0; i < timers_.size(); ++i) {
            auto handle = timers_[i].handle.lock();
            if (!handle || !handle->isValid() || timers_[i].due > now_) continue;
            handle->invalidate();  // one-shot
            auto fire = timers_[i].fire;
            fire();
        }
    }
    // Timers made and not yet fired or invalidated.
    int pending() const {
        int n = 0;
        for (auto& t : timers_)
            if (auto h = t.handle.lock(); h && h->isValid()) ++n;
        return n;
    }

  private:
    struct Pending {
        double due;
        std::function<void()> fire;
        std::weak_ptr<Timer> handle;
    };
    double now_ = 0;
    std::vector<Pending> timers_;
};

class RectangleAd : public videotest::VideoWorld {
  protected:
    void SetUp() override {
        VideoWorld::SetUp();
        server.get("/m2/slot24680", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body><a href='/landing'>Fast boats</a></body></html>", "text/html");
        });
        server.get("/landing", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body>Boats</body></html>", "text/html");
        });
        Config::set("AdServerURL", server.url("/"));
        Config::set("RectangleAdSlotNumber", "24680");
        Config::set("RectangleAdSlotKey", "k7q");
        // The coordinator made the ad manager as it was built: both again, with the slot configured.
        coordinator.reset();
        MPSharedDelegate::resetSharedInstance();
        TAAdManager::resetSharedInstance();
        coordinator = MPSharedDelegate::sharedInstance();
        ads = TAAdManager::sharedInstance();
    }
    void TearDown() override {
        ads.reset();
        VideoWorld::TearDown();
    }
    bool adVisible() const {
        return ads->rectangleAdView->superviewPointer() && !ads->rectangleAdView->isHidden();
    }
    std::shared_ptr<View> playerOverlay() {
        return coordinator->getOverlayViewForPlayer(coordinator->localMoviePlayerViewController);
    }

    LoopbackServer server;
    TestClock clock;
    std::shared_ptr<TAAdManager> ads;
};

TEST_F(RectangleAd, TheSlotAddressCarriesSlotSectionSizeAndKey) {
    EXPECT_EQ(TAAdManager::rectangleSlotAddress(),
              server.url("/m2/slot24680") + "?section=slot24680&ad_size=300x250&adkey=k7q");
    EXPECT_EQ(ads->rectangleAd->slotAddress(), TAAdManager::rectangleSlotAddress());
}

TEST_F(RectangleAd, ShownWhileTheOverlayShowsClosedForTenMinutesThenShownAgain) {
    // Detached until a film from the browser plays.
    EXPECT_FALSE(ads->rectangleAdView->superviewPointer());
    playFilm(true);
    auto overlay = playerOverlay();
    ASSERT_TRUE(overlay);

    // Shown: on the overlay at y 79, centred, a fresh ad fetched from the slot, running.
    EXPECT_EQ(ads->rectangleAdView->superviewPointer(), overlay.get());
    EXPECT_DOUBLE_EQ(ads->rectangleAdView->frameY(), 79);
    EXPECT_DOUBLE_EQ(ads->rectangleAdView->frameX(), (overlay->frameWidth() - 300) / 2);
    ASSERT_TRUE(RunLoop::runUntil([&] { return ads->rectangleAd->hasAd(); }, 10));
    auto fetched = server.requestsFor("/m2/slot24680");
    ASSERT_FALSE(fetched.empty());
    EXPECT_EQ(fetched.back().target, "/m2/slot24680?section=slot24680&ad_size=300x250&adkey=k7q");
    EXPECT_TRUE(adVisible());
    EXPECT_FALSE(ads->rectangleAd->isPaused());

    // The overlay hides: the ad pauses with it; it runs again when the overlay returns.
    player()->overlay()->hide();
    EXPECT_FALSE(coordinator->overlayIsShowing());
    EXPECT_TRUE(ads->rectangleAd->isPaused());
    player()->overlay()->show();
    EXPECT_TRUE(coordinator->overlayIsShowing());
    EXPECT_FALSE(ads->rectangleAd->isPaused());

    // Closed: hidden, paused, one 600-second timer.
    ads->removeRectangleAdButton->tap();
    EXPECT_TRUE(ads->rectangleAdView->isHidden());
    EXPECT_TRUE(ads->rectangleAd->isPaused());
    EXPECT_EQ(clock.pending(), 1);
    EXPECT_FALSE(ads->adTimerChecked);
    // Showing the overlay again does not bring a closed ad back early.
    player()->overlay()->hide();
    player()->overlay()->show();
    clock.advance(599);
    EXPECT_TRUE(ads->rectangleAdView->isHidden());

    // The interval elapses while the overlay is hidden: the timer brings the
    // player's overlay back, and the ad with it, running.
    player()->overlay()->hide();
    clock.advance(1);
    EXPECT_EQ(clock.pending(), 0);
    EXPECT_TRUE(coordinator->overlayIsShowing());
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_TRUE(adVisible());
    EXPECT_FALSE(ads->rectangleAd->isPaused());
    EXPECT_FALSE(ads->adTimerChecked);
}

TEST_F(RectangleAd, FinishingWhileClosedCancelsTheTimerAndTheNextFilmShowsTheAdAtOnce) {
    playFilm(true);
    ads->removeRectangleAdButton->tap();
    ASSERT_EQ(clock.pending(), 1);
    player()->overlay()->doneButton()->tap();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !root->presentedViewController(); }));
    // Detached, paused, no timer left to fire.
    EXPECT_FALSE(ads->rectangleAdView->superviewPointer());
    EXPECT_TRUE(ads->rectangleAd->isPaused());
    EXPECT_EQ(clock.pending(), 0);
    clock.advance(600);
    EXPECT_FALSE(ads->adTimerChecked);

    size_t fetches = server.requestsFor("/m2/slot24680").size();
    playFilm(true);
    EXPECT_TRUE(adVisible());
    EXPECT_TRUE(RunLoop::runUntil([&] { return server.requestsFor("/m2/slot24680").size() > fetches; }, 10))
        << "a fresh ad is loaded";
}

TEST_F(RectangleAd, AnAdThatFinishesDrawingWhileNotShownIsPaused) {
    playFilm(true);
    ASSERT_TRUE(RunLoop::runUntil([&] { return ads->rectangleAd->hasAd(); }, 10));
    ASSERT_FALSE(ads->rectangleAd->isPaused());
    // Hidden without the close box: the ad view's next finished drawing pauses the slot.
    ads->rectangleAdView->setHidden(true);
    ASSERT_FALSE(ads->rectangleAd->isPaused());
    ads->rectangleAd->adView()->reload();
    EXPECT_TRUE(RunLoop::runUntil([&] { return ads->rectangleAd->isPaused(); }, 10));
}

TEST_F(RectangleAd, WithoutAnOverlayTheDecorationStillTakesTheAdSteps) {
    coordinator->shouldShowRectangleAd = true;
    coordinator->addCustomOverlayViewsToOverlayView(nullptr);
    EXPECT_TRUE(coordinator->overlayIsShowing());
    EXPECT_TRUE(coordinator->sliderView);
    // Placed nowhere, but shown and loaded; the ad that arrives is paused at once.
    EXPECT_FALSE(ads->rectangleAdView->superviewPointer());
    EXPECT_FALSE(ads->rectangleAdView->isHidden());
    ASSERT_TRUE(RunLoop::runUntil([&] { return !server.requestsFor("/m2/slot24680").empty(); }, 10));
    ASSERT_TRUE(RunLoop::runUntil([&] { return ads->rectangleAd->hasAd(); }, 10));
    EXPECT_TRUE(ads->rectangleAd->isPaused());
}

TEST_F(RectangleAd, DownloadsScreenFilmsShowNoAd) {
    playFilm(false);
    EXPECT_FALSE(ads->rectangleAdView->superviewPointer());
    EXPECT_TRUE(server.requestsFor("/m2/slot24680").empty());
}

TEST_F(RectangleAd, ASlotThatFailsStillGetsItsBoxOverBrowserFilms) {
    server.get("/m2/slot24680", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    playFilm(true);
    ASSERT_TRUE(RunLoop::runUntil([&] { return !server.requestsFor("/m2/slot24680").empty(); }, 10));
    EXPECT_EQ(ads->rectangleAdView->superviewPointer(), playerOverlay().get());
}

// The default install: no ad server, so no box (and no close button) over any film.
using NoAdSlot = videotest::VideoWorld;

TEST_F(NoAdSlot, BrowserFilmsAndPageVideosShowNoAdBox) {
    auto ads = TAAdManager::sharedInstance();
    ASSERT_FALSE(ads->rectangleAd->isConfigured());
    playFilm(true);
    EXPECT_TRUE(coordinator->shouldShowRectangleAd);
    EXPECT_FALSE(ads->rectangleAdView->superviewPointer());
    player()->finish(MPMovieFinishReason::UserExited);
    ASSERT_TRUE(RunLoop::runUntil([&] { return !root->presentedViewController(); }));

    auto web = playPageVideo("/clips/boat.mp4");
    ASSERT_TRUE(web->videoFullScreenController());
    EXPECT_FALSE(ads->rectangleAdView->superviewPointer());
    web->videoFullScreenController()->player()->endPlayback();
    RunLoop::runUntil([&] { return coordinator->temporaryAVPlayer.expired(); });
}

TEST_F(RectangleAd, ATapOnTheAdSavesThePositionBeforeTheAdsPageReplacesThePlayer) {
    // The browser's case: the film plays over the application's centre.
    auto center = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    window->setRootViewController(center);
    AppDelegate::sharedInstance().centerController = center;
    coordinator->playURL(filmURL, center, true);
    ASSERT_TRUE(waitPlaying());
    ASSERT_TRUE(RunLoop::runUntil([&] { return ads->rectangleAd->hasAd(); }, 10));
    player()->setCurrentPlaybackTime(4.0);
    RunLoop::runFor(0.3);
    const std::string key = md5(filmURL.absoluteString());
    ASSERT_FALSE(UserDefaults::standard().objectForKey(key));

    auto screen = coordinator->localMoviePlayerViewController;
    // The film plays on: what is saved is where it is at the tap.
    const double atTap = player()->currentPlaybackTime();
    const auto tapStart = std::chrono::steady_clock::now();
    ads->rectangleAd->adTapped(server.url("/landing"));
    // The tap's own work (the player screen leaves first) takes time on a busy
    // machine while the film goes on at 1x: the position saved lies within the tap.
    const double tapSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - tapStart).count();
    const double afterTap = atTap + tapSeconds;

    float stored = UserDefaults::standard().floatForKey(key);
    EXPECT_GE(stored, 4.0f);
    EXPECT_GE(stored, atTap - 0.25);
    EXPECT_LE(stored, afterTap + 0.25);
    // The ad's page is presented from the centre in the player's place.
    ASSERT_TRUE(ads->rectangleAd->modalPage());
    EXPECT_EQ(center->presentedViewController(), ads->rectangleAd->modalPage());
    EXPECT_FALSE(screen->presentingViewController());
}

TEST_F(RectangleAd, OnAPageVideoAClosedAdWaitsForTheOverlayOnceTheIntervalHasElapsed) {
    auto web = playPageVideo("/clips/boat.mp4");
    auto controller = web->videoFullScreenController();
    ASSERT_TRUE(controller);
    EXPECT_EQ(ads->rectangleAdView->superviewPointer(), controller->overlayView().get());
    EXPECT_TRUE(adVisible());

    ads->removeRectangleAdButton->tap();
    controller->hideOverlayAnimated();
    EXPECT_FALSE(coordinator->overlayIsShowing());
    clock.advance(600);
    // Interval elapsed: no player screen to show, so the ad waits, hidden and paused.
    EXPECT_TRUE(ads->adTimerChecked);
    EXPECT_TRUE(ads->rectangleAdView->isHidden());
    EXPECT_TRUE(ads->rectangleAd->isPaused());

    // The overlay's next appearance brings it back.
    controller->showOverlayAnimated();
    EXPECT_TRUE(adVisible());
    EXPECT_FALSE(ads->rectangleAd->isPaused());
    EXPECT_FALSE(ads->adTimerChecked);

    // Leaving full screen detaches it.
    controller->player()->endPlayback();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !web->videoFullScreenController(); }));
    EXPECT_FALSE(ads->rectangleAdView->superviewPointer());
    EXPECT_EQ(clock.pending(), 0);
}

}  // namespace
}  // namespace tdl
