/*
 * Tests of MPSharedDelegate, the coordinator that plays films: which screen presents the player
 * and how it leaves, the resume positions kept in UserDefaults under the md5 of the film's
 * absolute address, the speed slider, the decorated overlay and rewind button, the download button
 * with its notices, and the alert for a file that cannot be played. Each test starts from the
 * VideoWorld fixture's root screen, coordinator and film. Presentation, playback and notifications
 * complete asynchronously, so the tests turn the main loop with RunLoop::runUntil or runFor before
 * checking results.
 */
#include "MPSharedDelegate/MPSharedDelegate.h"

#include <gtest/gtest.h>

#include "downloads/DlMan.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/MPFullScreenTransportControls.h"
#include "platform/media/MPFullScreenVideoOverlay.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/UiDriver.h"
#include "tests/MPSharedDelegate/VideoTestSupport.h"

namespace tdl {
namespace {

using videotest::VideoWorld;

class Playback : public VideoWorld {};

// Three ways out (Done, reaching the end, a missing file) each leave the root with nothing
// presented.
TEST_F(Playback, PresentsFromTheAskingScreenAndReturnsThereAtDoneAtTheEndAndAtAMissingFile) {
    playFilm();
    auto screen = coordinator->localMoviePlayerViewController;
    ASSERT_TRUE(screen);
    EXPECT_EQ(root->presentedViewController(), screen);

    // Done.
    screen->moviePlayer()->overlay()->doneButton()->tap();
    // Dismissal is asynchronous, so the loop turns until it ends; the coordinator then drops its
    // screen, its weak temporary controller expires and the speed panel is detached.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !root->presentedViewController(); }));
    EXPECT_FALSE(coordinator->localMoviePlayerViewController);
    EXPECT_TRUE(coordinator->temporaryMovieController.expired());
    EXPECT_FALSE(coordinator->sliderView->superviewPointer());

    // The end of the film.
    playFilm();
    // A time the test treats as just before the end; the player must finish and dismiss by itself
    // within 10 s.
    player()->setCurrentPlaybackTime(9.5);
    ASSERT_TRUE(RunLoop::runUntil([&] { return !root->presentedViewController(); }, 10));

    // An address that does not exist.
    coordinator->playURL(*URL::parse("file:///nonexistent/film.mp4"), root, false);
    EXPECT_TRUE(root->presentedViewController());
    ASSERT_TRUE(RunLoop::runUntil([&] { return !root->presentedViewController(); }, 10));
}

TEST_F(Playback, OnATabletAPresentedScreenMakesWayForThePlayer) {
    // With the tablet idiom the sheet is dismissed and the root presents the player instead.
    Device::current().setIdiom(Idiom::Tablet);
    auto sheet = std::make_shared<ViewController>();
    root->presentViewController(sheet, false);
    coordinator->playURL(filmURL, sheet, false);
    EXPECT_EQ(root->presentedViewController(), coordinator->localMoviePlayerViewController);
    EXPECT_FALSE(sheet->presentingViewController());
}

// Without the tablet idiom the sheet stays and presents the player itself.
TEST_F(Playback, OnAPhoneThePresentedScreenPresentsThePlayer) {
    auto sheet = std::make_shared<ViewController>();
    root->presentViewController(sheet, false);
    coordinator->playURL(filmURL, sheet, false);
    EXPECT_EQ(sheet->presentedViewController(), coordinator->localMoviePlayerViewController);
}

// --- resume positions ---

TEST_F(Playback, APositionLeftBeforeTheEndIsResumedOnceAndThenForgotten) {
    playFilm();
    player()->setCurrentPlaybackTime(4.0);
    // The loop runs so playback moves on from 4.0; the stored value is expected in [4, 5).
    RunLoop::runFor(0.3);
    std::string key = md5(filmURL.absoluteString());
    player()->finish(MPMovieFinishReason::UserExited);
    float stored = UserDefaults::standard().floatForKey(key);
    EXPECT_GE(stored, 4.0f);
    EXPECT_LT(stored, 5.0f);
    ASSERT_TRUE(RunLoop::runUntil([&] { return !root->presentedViewController(); }));

    playFilm();
    RunLoop::runFor(0.4);
    // On the next play the stored position is applied within 0.4 s and its key removed.
    EXPECT_GE(player()->currentPlaybackTime(), 4.0);
    EXPECT_FALSE(UserDefaults::standard().objectForKey(key)) << "applied once, then removed";
    // Pausing and playing again does not seek again.
    player()->setCurrentPlaybackTime(1.0);
    player()->pause();
    player()->play();
    ASSERT_TRUE(waitPlaying());
    RunLoop::runFor(0.2);
    // After a seek to 1.0 and pause/play, 0.2 s of playback stays under 2.5, so the resume seek to
    // 4 is not repeated.
    EXPECT_LT(player()->currentPlaybackTime(), 2.5);
}

TEST_F(Playback, ThePositionTableStoresOnlyPositionsInsideTheFilm) {
    struct Case {
        double position;
        bool atEnd;
        bool stored;
    };
    // 0.0 (the start) is not stored, 5.0 is, and a film played to its end leaves no entry.
    for (Case c : {Case{0.0, false, false}, Case{5.0, false, true}, Case{0.0, true, false}}) {
        SCOPED_TRACE(c.position);
        std::string key = md5(filmURL.absoluteString());
        // Cleared before each case so an entry from the previous case cannot count.
        UserDefaults::standard().removeObject(key);
        playFilm();
        if (c.atEnd) {
            player()->setCurrentPlaybackTime(9.6);
            ASSERT_TRUE(RunLoop::runUntil([&] { return !root->presentedViewController(); }, 10));
        } else {
            // Paused so the position is still c.position when the film is left.
            player()->pause();
            player()->setCurrentPlaybackTime(c.position);
            RunLoop::runFor(0.3);
            player()->finish(MPMovieFinishReason::UserExited);
            ASSERT_TRUE(RunLoop::runUntil([&] { return !root->presentedViewController(); }));
        }
        EXPECT_EQ(UserDefaults::standard().objectForKey(key).has_value(), c.stored);
    }
}

TEST_F(Playback, AFilmWatchedToItsEndStartsAtZeroNextTime) {
    playFilm();
    player()->setCurrentPlaybackTime(9.6);
    ASSERT_TRUE(RunLoop::runUntil([&] { return !root->presentedViewController(); }, 10));
    playFilm();
    // Finishing at the end stores nothing, so the next play starts near zero (under 1.5).
    EXPECT_LT(player()->currentPlaybackTime(), 1.5);
}

TEST_F(Playback, FileAndWebAddressesOfOneFilmKeepSeparateEntries) {
    // Never played; it only shows that the two address strings hash to different keys.
    auto web = *URL::parse("http://127.0.0.1:9/film.mp4");
    EXPECT_NE(md5(filmURL.absoluteString()), md5(web.absoluteString()));
    playFilm();
    player()->pause();
    player()->setCurrentPlaybackTime(3.0);
    RunLoop::runFor(0.3);
    player()->finish(MPMovieFinishReason::UserExited);
    // Only the file address's key holds the position left at 3.0.
    EXPECT_TRUE(UserDefaults::standard().objectForKey(md5(filmURL.absoluteString())));
    EXPECT_FALSE(UserDefaults::standard().objectForKey(md5(web.absoluteString())));
}

TEST_F(Playback, AFinishWithoutReasonForgetsThePositionAndResetsTheCoordinator) {
    playFilm();
    auto p = player();
    std::string key = md5(filmURL.absoluteString());
    // A stored position and a changed speed are set first so that their reset can be seen.
    UserDefaults::standard().setDouble(key, 3.0);
    coordinator->speedControlSlider.lock()->setValue(1.5f);
    // The finish notification is posted directly, with the player as its object and no reason.
    NotificationCenter::defaultCenter().post(MPMoviePlayerPlaybackDidFinishNotification, std::any(p),
                                             p.get());
    EXPECT_FALSE(UserDefaults::standard().objectForKey(key));
    EXPECT_FALSE(coordinator->localMoviePlayerViewController);
    // The speed slider goes back to 1.0, and the coordinator's ad and overlay flags are reset too.
    EXPECT_FLOAT_EQ(coordinator->speedControlSlider.lock()->value(), 1.0f);
    EXPECT_TRUE(coordinator->shouldShowRectangleAd);
    EXPECT_FALSE(coordinator->overlayShowing);
}

// --- speed ---

TEST_F(Playback, SpeedIsAppliedOnlyWhilePlayingAndReappliedAfterPlayStarts) {
    playFilm();
    auto slider = coordinator->speedControlSlider.lock();
    ASSERT_TRUE(slider);
    player()->pause();
    slider->setValue(1.5f);
    RunLoop::runFor(0.1);
    // Changing the slider while paused leaves the player's rate at 1.0.
    EXPECT_FLOAT_EQ(player()->currentPlaybackRate(), 1.0f) << "not applied while paused";
    player()->play();
    ASSERT_TRUE(waitPlaying());
    // The re-application 0.15 s after the transition into playing.
    ASSERT_TRUE(RunLoop::runUntil([&] { return player()->currentPlaybackRate() == 1.5f; }, 1.0));
    RunLoop::runFor(0.3);
    double t0 = player()->currentPlaybackTime();
    int64_t w0 = g_get_monotonic_time();
    RunLoop::runFor(1.5);
    // Film time gained over wall time (monotonic microseconds, hence /1e6): for example 2.25 s of
    // film in 1.5 s gives 1.5, within 0.25.
    double ratio = (player()->currentPlaybackTime() - t0) / (double(g_get_monotonic_time() - w0) / 1e6);
    EXPECT_NEAR(ratio, 1.5, 0.25);
    // The slider's popup shows the speed with two decimals and an X.
    EXPECT_EQ(slider->valuePopupView()->text().value_or(""), "1.50X");
}

// --- the overlay ---

TEST_F(Playback, TheOverlayIsDecoratedOnceWithPanelAndRewind) {
    playFilm(true);
    auto overlay = coordinator->getOverlayViewForPlayer(coordinator->localMoviePlayerViewController);
    ASSERT_TRUE(overlay);
    // The test expects the overlay to carry tag 1003.
    EXPECT_EQ(overlay->tag(), 1003);
    auto controls = coordinator->getControlsViewForOverlayView(overlay);
    ASSERT_TRUE(controls);
    EXPECT_TRUE(controls->classNameContains("TransportControls"));

    // The panel stands 80 points above the bottom bar, as wide as the bar.
    auto panel = coordinator->sliderView;
    EXPECT_EQ(panel->superviewPointer(), overlay.get());
    EXPECT_DOUBLE_EQ(panel->frameY(), controls->frameY() - 80);
    EXPECT_DOUBLE_EQ(panel->frameHeight(), 70);
    // The width is at least 314: controls 375 wide give 375, controls 300 wide give 314.
    EXPECT_DOUBLE_EQ(panel->frameWidth(), std::max(314.0, controls->frameWidth()));
    EXPECT_EQ(panel->tag(), TASliderView::kTag);

    // A second decoration adds no second rewind button and keeps the panel.
    coordinator->addCustomOverlayViewsToOverlayView(overlay);
    int rewinds = 0;
    for (auto& sub : controls->subviews())
        if (sub->tag() == MPSharedDelegate::kRewindButtonTag) ++rewinds;
    EXPECT_EQ(rewinds, 1);
    EXPECT_EQ(coordinator->sliderView, panel);
}

TEST_F(Playback, RewindGoesBackThirtySecondsWithoutPassingTheStart) {
    playFilm();
    auto overlay = coordinator->getOverlayViewForPlayer(coordinator->localMoviePlayerViewController);
    auto rewind = std::dynamic_pointer_cast<Button>(overlay->viewWithTag(MPSharedDelegate::kRewindButtonTag));
    ASSERT_TRUE(rewind);
    player()->setCurrentPlaybackTime(8.0);
    RunLoop::runFor(0.3);
    rewind->tap();
    // 8.0 minus 30 would be -22; the seek stops at the start, so the time is under 0.5.
    EXPECT_LT(player()->currentPlaybackTime(), 0.5);
    RunLoop::runFor(0.3);
    // Rewinding keeps the film playing.
    EXPECT_EQ(player()->playbackState(), MPMoviePlaybackState::Playing);
    // Paused: nothing happens.
    player()->setCurrentPlaybackTime(5.0);
    RunLoop::runFor(0.2);
    player()->pause();
    rewind->tap();
    // While paused a tap does not seek, so the time stays near 5.0.
    EXPECT_GE(player()->currentPlaybackTime(), 4.9);
}

TEST_F(Playback, TheOverlayHidesByItselfButNotDuringASliderDrag) {
    playFilm();
    auto overlay = player()->overlay();
    // The overlay would hide after 1 s idle; a slider drag must hold it up for the 1.8 s below.
    overlay->setIdleSeconds(1.0);
    std::vector<std::string> names;
    NotificationCenter::defaultCenter().addObserver(
        this, ViewAnimationDidCommitNotification, [&](const Notification& n) {
            // Collects the names of committed animations, so the hide that follows can be
            // identified.
            if (auto* d = n.userInfo.dict(); d && d->count("name")) names.push_back(*d->at("name").string());
        });
    auto slider = coordinator->speedControlSlider.lock();
    slider->beginTrackingFromUser();
    RunLoop::runFor(1.8);
    EXPECT_TRUE(overlay->isShowing()) << "held up while the slider is dragged";
    slider->endTrackingFromUser();
    // Once the drag ends the idle timer hides the overlay within 3 s, and the coordinator's flag
    // follows.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !overlay->isShowing(); }, 3));
    EXPECT_FALSE(coordinator->overlayShowing);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), MPFullScreenVideoOverlay::HideAnimationName);
    // A tap on the film shows it again and the coordinator decorates it (the platform's show name).
    overlay->show();
    EXPECT_TRUE(coordinator->overlayShowing);
    // The observer was registered with this as owner and is removed here, before the lambda's
    // captures go out of scope.
    NotificationCenter::defaultCenter().removeObserver(this);
}

// --- downloads and notices ---

// The real download manager takes a film from a web address; the notice follows its answer.
TEST_F(Playback, TheDownloadButtonAddsAWebFilmAndSaysSo) {
    // Reset before and after so that downloads added by this test cannot leak into another one.
    DlMan::resetSharedInstance();
    LoopbackServer server;
    LoopbackServer::Resource clip;
    // The loopback server serves the film's own bytes as video/mp4 at a web address.
    clip.body = *FileManager::readFile(film);
    clip.contentType = "video/mp4";
    server.serve("/clips/film.mp4", clip);
    const URL web = *URL::parse(server.url("/clips/film.mp4"));
    playFilm(false, &web);
    auto button = coordinator->sliderView->downloadButton();
    EXPECT_FALSE(button->isHidden());
    server.clearRequests();
    button->tap();
    auto dlman = DlMan::sharedInstance();
    // Adding is asynchronous; the first entry must carry the exact played address.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !dlman->contentArray().empty(); }, 10));
    EXPECT_EQ(dlman->contentArray()[0].request->url(), web.absoluteString());
    auto popups = ModalPopup::visiblePopups();
    ASSERT_EQ(popups.size(), 1u);
    auto& content = popups[0]->contentView();
    // The notice holds a title and a text, in that order.
    ASSERT_EQ(content->subviews().size(), 2u);
    EXPECT_EQ(content->subviews()[0]->displayText(), "Notice!");
    EXPECT_EQ(content->subviews()[1]->displayText(), "Download Added!");
    player()->finish(MPMovieFinishReason::UserExited);
    DlMan::resetSharedInstance();
}

// A film played from the device is not offered for download, and nothing claims it was added.
TEST_F(Playback, AFilmOnTheDeviceIsNotOfferedForDownload) {
    DlMan::resetSharedInstance();
    playFilm();
    EXPECT_TRUE(coordinator->sliderView->downloadButton()->isHidden());
    // Calling the download directly on a file film still adds nothing and shows no notice.
    coordinator->downloadCurrentMediaItem();
    RunLoop::runFor(0.3);
    EXPECT_TRUE(ModalPopup::visiblePopups().empty());
    EXPECT_TRUE(DlMan::sharedInstance()->contentArray().empty());
    DlMan::resetSharedInstance();
}

// --- a film that cannot be played ---

TEST_F(Playback, AFilmThatCannotBeOpenedIsToldInAnAlertOnceThePlayerHasGone) {
    // The first kilobytes of a real film: its header promises streams the file does not hold.
    const std::string cut = FileManager::join(AppContainer::documents(), "cut.mp4");
    // Only the first 2048 bytes are written, so the header describes streams the file does not
    // contain.
    ASSERT_TRUE(FileManager::writeFile(cut, FileManager::readFile(film)->substr(0, 2048)));
    coordinator->playURL(*URL::parse("file://" + cut), root, false);
    UiDriver ui;
    // Up to 60 s: failing to open the file and dismissing the player can take a while.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !ui.visibleAlerts().empty(); }, 60));
    EXPECT_FALSE(root->presentedViewController()) << "the alert comes after the player has gone";
    auto alerts = ui.visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "The file cannot be played.");
    // The wording is shared with the audio player's constant.
    EXPECT_EQ(alerts[0]->title(), AudioPlayer::kCannotBePlayedText) << "one wording with the audio player";
    ASSERT_TRUE(ui.pressAlertButton("OK")) << ui.lastError();
    EXPECT_TRUE(RunLoop::runUntil([&] { return ui.visibleAlerts().empty(); }));
}

TEST_F(Playback, LeavingAPlayingFilmRaisesNoAlert) {
    playFilm();
    player()->overlay()->doneButton()->tap();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !root->presentedViewController(); }));
    // A short wait lets any late failure report show an alert before the check.
    RunLoop::runFor(0.3);
    EXPECT_TRUE(UiDriver().visibleAlerts().empty());
}

TEST_F(Playback, WithoutAPlayerTheDownloadButtonDoesNothing) {
    // No film was played, so there is no player and nothing to download or announce.
    coordinator->downloadCurrentMediaItem();
    RunLoop::runFor(0.1);
    EXPECT_TRUE(ModalPopup::visiblePopups().empty());
}

}  // namespace
}  // namespace tdl
