// Every control a user can reach on the program's screens has a name for
// screen readers and interface tests: its label, its title, or a name the
// screen gives it; image-only buttons show that name as a tooltip too, and
// sliders say their value as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "MPSharedDelegate/MPSharedDelegate.h"
#include "TASliderView/PLVValueTrackingSlider.h"
#include "TASliderView/TASliderView.h"
#include "app/SBKAppSettingsViewController.h"
#include "audioplayer/KQAudioPlayerController.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MPFullScreenVideoOverlay.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/media/MoviePipeline.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/media/VolumeView.h"
#include "platform/testing/TestMedia.h"
#include "platform/testing/UiDriver.h"
#include "platform/ui/AccessibilityAudit.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AddressBarField.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/GradientView.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/app/MediaAppTest.h"
#include "tests/platform/media/AudioFixtures.h"

namespace tdl::testing {
namespace {

// unnamed reports what the audit finds among the controls on screen at the moment of the call.
// Tests compare it with an empty vector, so a failure prints every offender next to the screen's
// name.
class AccessibilityTest : public MediaAppTest {
  protected:
    static std::vector<std::string> unnamed() { return AccessibilityAudit::unnamedControlsOnScreen(); }
};

// The walk a user makes through every screen the program shows: on each, no
// control that can be reached lacks a name.
TEST_F(AccessibilityTest, EveryControlOnEveryScreenOfTheProgramHasAName) {
    // The downloads are filled before launch, so the folder's rows, including untagged.mp3,
    // photo.png and film.mp4, exist when the screens are walked.
    fillDownloads();
    // A favourite is added so that the favourites screen, checked last, has a row to audit.
    TABookmarksManager::sharedInstance().addSiteToBookmarks({"Example", "http://127.0.0.1:9/", std::nullopt});
    AppDelegate& app = launch();
    UiDriver ui(app.window);
    const std::vector<std::string> none;
    EXPECT_EQ(unnamed(), none) << "the browser";

    // The star opens the favourite prompt as an alert; only one may be visible, and Cancel closes
    // it before the next screen.
    ASSERT_TRUE(ui.tap(siteView::sharedInstance()->favouriteStar())) << ui.lastError();
    ASSERT_EQ(ui.visibleAlerts().size(), 1u);
    EXPECT_EQ(unnamed(), none) << "the favourite prompt";
    ASSERT_TRUE(ui.pressAlertButton("Cancel")) << ui.lastError();

    // Downloads: a failed transfer above the folder's rows.
    auto downloads = DlMan::sharedInstance();
    // The added transfer must reach Failed within 30 seconds so the audit sees a failed row;
    // reloadData afterwards redraws that row in its failed state.
    downloads->addDownloadWithNSURL("http://127.0.0.1:1/lost.mp4", "lost.mp4");
    TAMenuViewController::sharedInstance()->showModalDownloads();
    downloads->reloadMyData();
    // Only the new transfer is in contentArray; the folder's files are separate rows of the same
    // table.
    ASSERT_EQ(downloads->contentArray().size(), 1u);
    ASSERT_TRUE(RunLoop::runUntil(
        [&] { return downloads->contentArray().front().request->state() == HttpRequest::State::Failed; },
        30));
    downloads->tableView()->reloadData();
    EXPECT_EQ(unnamed(), none) << "the downloads";

    ASSERT_TRUE(ui.tapRowWithText(*downloads->tableView(), "untagged.mp3")) << ui.lastError();
    ASSERT_EQ(ui.visibleActionSheets().size(), 1u);
    EXPECT_EQ(unnamed(), none) << "a file's sheet";
    ASSERT_TRUE(ui.pressAlertButton("Cancel")) << ui.lastError();

    // The photo viewer is dismissed without animation so that the next row tap reaches the table
    // straight away.
    ASSERT_TRUE(ui.tapRowWithText(*downloads->tableView(), "photo.png")) << ui.lastError();
    ASSERT_TRUE(downloads->lastPhotoBrowser());
    EXPECT_EQ(unnamed(), none) << "the photo viewer";
    downloads->lastPhotoBrowser()->dismissViewControllerAnimated(false);

    ASSERT_TRUE(ui.tapRowWithText(*downloads->tableView(), "untagged.mp3")) << ui.lastError();
    ASSERT_TRUE(ui.pressAlertButton("Play")) << ui.lastError();
    auto music = KQAudioPlayerController::sharedInstance();
    ASSERT_EQ(downloads->presentedViewController(), music);
    EXPECT_EQ(unnamed(), none) << "the music player";
    // The overlay and the song list each add their own controls, so each is audited in turn before
    // the player is dismissed.
    music->showOverlayView();
    EXPECT_EQ(unnamed(), none) << "the music player's overlay";
    music->showSongFiles();
    EXPECT_EQ(unnamed(), none) << "the music player's song list";
    music->dismissAudioPlayer();

    // The helper asserts inside itself; ASSERT_NO_FATAL_FAILURE stops this test when one of those
    // assertions fails.
    ASSERT_NO_FATAL_FAILURE(playFilmUntilSpeedPanel(ui, *downloads, "film.mp4"));
    auto coordinator = MPSharedDelegate::sharedInstance();
    // The movie controller is held weakly; an empty lock means the film player is already gone.
    auto film = coordinator->temporaryMovieController.lock();
    ASSERT_TRUE(film);
    film->overlay()->show();
    EXPECT_EQ(unnamed(), none) << "the video player";
    // Stopping the film and dismissing the downloads clears the screen so the menu's own controls
    // are the ones audited.
    film->stop();
    downloads->dismissViewControllerAnimated(false);

    // The drawer opens without animation; favourites and then settings are shown from the same
    // menu, and each is audited.
    app.drawerController->openLeft(false);
    EXPECT_EQ(unnamed(), none) << "the open menu";
    TAMenuViewController::sharedInstance()->showBookmarks();
    EXPECT_EQ(unnamed(), none) << "the favourites";
    TAMenuViewController::sharedInstance()->showSettings();
    EXPECT_EQ(unnamed(), none) << "the settings";
}

// The players' controls say what they show: the transport button as it
// stands, the flip button by what it brings, the sliders their values.
TEST_F(AccessibilityTest, ThePlayersControlsSayWhatTheyShowAndTheSlidersTheirValues) {
    fillDownloads();
    AppDelegate& app = launch();
    UiDriver ui(app.window);
    auto downloads = DlMan::sharedInstance();
    TAMenuViewController::sharedInstance()->showModalDownloads();
    downloads->reloadMyData();

    ASSERT_TRUE(ui.tapRowWithText(*downloads->tableView(), "untagged.mp3")) << ui.lastError();
    ASSERT_TRUE(ui.pressAlertButton("Play")) << ui.lastError();
    auto music = KQAudioPlayerController::sharedInstance();
    ASSERT_TRUE(music->player() && music->player()->isPlaying());
    // Only buttons with no text, the image buttons, are collected, in the order the driver finds
    // them, so the lists below also check their order.
    auto shownTransport = [&] {
        std::vector<std::string> names;
        for (auto& b : UiDriver(music->view()).findAll<Button>())
            if (b->displayText().empty()) names.push_back(b->accessibleName());
        return names;
    };
    EXPECT_EQ(shownTransport(), (std::vector<std::string>{"Song list", "Previous", "Pause", "Next"}));
    music->play();  // pauses
    EXPECT_EQ(shownTransport(), (std::vector<std::string>{"Song list", "Previous", "Play", "Next"}));
    EXPECT_EQ(music->volumeSlider()->accessibleName(), "Volume");
    music->volumeSlider()->setValue(0.5f);
    // Half the range is read out as 50%.
    EXPECT_EQ(music->volumeSlider()->accessibilityValue(), "50%");
    music->showOverlayView();
    ASSERT_TRUE(music->progressSlider());
    EXPECT_EQ(music->progressSlider()->accessibleName(), "Position");
    // A position of 1.4 seconds is read as 0:01; the total comes from the loaded song.
    music->progressSlider()->setValue(1.4f);
    EXPECT_EQ(music->progressSlider()->accessibilityValue(), "0:01 of 0:02");
    music->showSongFiles();
    // The wait lets the flip between artwork and list finish before the button's name is read.
    RunLoop::runFor(0.7);
    EXPECT_EQ(music->toggleButton()->accessibleName(), "Artwork")
        << "the list is shown: the button goes back";
    music->showSongFiles();
    RunLoop::runFor(0.7);
    EXPECT_EQ(music->toggleButton()->accessibleName(), "Song list");
    music->dismissAudioPlayer();

    ASSERT_NO_FATAL_FAILURE(playFilmUntilSpeedPanel(ui, *downloads, "film.mp4"));
    auto coordinator = MPSharedDelegate::sharedInstance();
    auto speed = coordinator->speedControlSlider.lock();
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->accessibleName(), "Playback speed");
    EXPECT_EQ(speed->accessibilityValue(), "1.00\u00d7");
    // One tap of Faster moves the speed from 1.00 to 1.01; setValue then shows the two-decimal
    // form, 1.50.
    ASSERT_TRUE(ui.tap(speed->increaseButton())) << ui.lastError();
    EXPECT_EQ(speed->accessibilityValue(), "1.01\u00d7");
    speed->setValue(1.5f);
    EXPECT_EQ(speed->accessibilityValue(), "1.50\u00d7");
    EXPECT_EQ(speed->decreaseButton()->accessibleName(), "Slower");
    EXPECT_EQ(speed->increaseButton()->accessibleName(), "Faster");
    auto film = coordinator->temporaryMovieController.lock();
    ASSERT_TRUE(film);
    auto position = film->overlay()->positionSlider();
    EXPECT_EQ(position->accessibleName(), "Position");
    ASSERT_TRUE(RunLoop::runUntil([&] { return film->duration() > 0; }, 10));
    const double duration = film->duration();
    // The slider's value is a fraction of the film, so 1 / duration is one second: with an
    // 8-second film, 0.125 reads "0:01 of " and the formatted duration.
    position->setValue(float(1.0 / duration));
    EXPECT_EQ(position->accessibilityValue(), "0:01 of " + MPFullScreenVideoOverlay::formatTime(duration));
    film->stop();
}

// Controls with no text of their own but with a tooltip are collected from the header and from the
// address bar's left view, the star. Sorting makes the check independent of view order.
TEST_F(AccessibilityTest, TheBrowserHeadersImageButtonsAreNamedAndExplainedByTooltips) {
    launch();
    std::shared_ptr<View> header = siteView::sharedInstance()->headerView();
    std::vector<std::string> names;
    // std::function lets the lambda call itself on each subview.
    std::function<void(const std::shared_ptr<View>&)> walk = [&](const std::shared_ptr<View>& v) {
        if (auto* c = dynamic_cast<Control*>(v.get()); c && c->displayText().empty() && !c->toolTip().empty())
            names.push_back(c->toolTip());
        for (const auto& s : v->subviews()) walk(s);
    };
    walk(header);
    std::shared_ptr<View> star = siteView::sharedInstance()->addressBar()->leftView();
    ASSERT_TRUE(star);
    walk(star);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Back", "Favorite", "Forward", "Tools"}));
}

}  // namespace
}  // namespace tdl::testing
