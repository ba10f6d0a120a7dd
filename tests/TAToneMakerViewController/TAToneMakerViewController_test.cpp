// The ringtone maker screen on real songs and videos: loading and its
// failure, the duration line, the step buttons, the preview, the export's
// file (name, container, codec, length, fade), replacing a ringtone, leaving
// during an export, and the Downloads list afterwards.
#include <gtest/gtest.h>

#include "TAToneMakerViewController/AVPlayerStatus.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/web/WebView.h"
#include "tests/TAToneMakerViewController/ToneMakerTestSupport.h"

namespace tdl::testing {
namespace {

constexpr double kAacFrame = 1024.0 / 44100.0;

// Each case feeds a length in seconds and the exact line expected: 59.9 is cut down to 00:59 and
// 4.998 to 00:04, but 4.9999995 counts as 5. A negative or zero length shows 00:00, and 3600 shows
// 60:00, so minutes are not folded into hours.
TEST(ToneMakerText, DurationLinesTruncateWholeSecondsWithATolerance) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {185, "Duration: 03:05"},   {59.9, "Duration: 00:59"}, {4.9999995, "Duration: 00:05"},
        {4.998, "Duration: 00:04"}, {0.6, "Duration: 00:00"},  {-0.5, "Duration: 00:00"},
        {3600, "Duration: 60:00"},  {0, "Duration: 00:00"},
    };
    // Streaming the input after each check names the failing case in the test output.
    for (const Case& c : cases)
        EXPECT_EQ(TAToneMakerViewController::durationText(c.seconds), c.text) << c.seconds;
}

TEST(ToneMakerText, NamesAreCleanedAndCutToTheFileSystemsLimit) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A slash becomes an underscore, an ampersand becomes "and", and each listed punctuation mark
    // becomes an underscore. Non-ASCII letters, parentheses and hyphens pass through unchanged. In
    // "../../etc" all six dots and slashes are replaced, so no dot or slash is left in the name.
    const Case cases[] = {
        {"N/A", "N_A"},
        {"Rock & Roll / Live", "Rock and Roll _ Live"},
        {"a.b,c'd?e!f/g;h*i`j:k", "a_b_c_d_e_f_g_h_i_j_k"},
        {"Caf\u00e9 (Remix) - Part 2", "Caf\u00e9 (Remix) - Part 2"},
        {"../../etc", "______etc"},
    };
    for (const Case& c : cases) EXPECT_EQ(TAToneMakerViewController::makeNameReady(c.in), c.out) << c.in;
    // The full name is the cleaned artist, " - ", the cleaned title, then ".m4r". Both parts go
    // through the same cleaning, so "N/A" becomes "N_A" on each side.
    EXPECT_EQ(TAToneMakerViewController::ringtoneName("N/A", "N/A"), "N_A - N_A.m4r");
    // Long names keep their suffix and never split a character.
    std::string longTitle;
    // 200 two-byte characters make a 400-byte title, which forces a cut well past the 255-byte
    // limit.
    for (int i = 0; i < 200; ++i) longTitle += "\u00e9";  // two bytes each
    std::string name = TAToneMakerViewController::ringtoneName("Artist", longTitle);
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.substr(name.size() - 4), ".m4r");
    // Checking the result as UTF-8 shows the cut fell between characters and never inside a
    // two-byte character.
    EXPECT_TRUE(g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr));
}

// The song fixture's title holds an ampersand, a colon and a slash. The labels show it raw; only
// file names are cleaned. Its 40 s length sets the trim control's range, with the handles at 0 and
// 40.
TEST_F(ToneMakerTest, PushedItShowsTheItemItsLengthAndItsBarButtons) {
    show(ToneFiles::shared().song);
    EXPECT_EQ(screen->toneTitle->text(), "Test & Tone: Mix/2");
    EXPECT_EQ(screen->toneArtist->text(), "Signal Lab");
    EXPECT_EQ(screen->toneCroppedDuration->text(), "Duration: 00:40");
    ASSERT_NE(screen->trimControl, nullptr);
    EXPECT_EQ(screen->trimControl->length(), 40);
    EXPECT_EQ(screen->trimControl->frame(), Rect(0, 0, 310, 28));
    EXPECT_EQ(screen->trimControl->superview(), screen->sliderContainerView);
    EXPECT_EQ(screen->trimControl->leftValue(), 0.0f);
    EXPECT_EQ(screen->trimControl->rightValue(), 40.0f);
    // The cover from the song's tag.
    RunLoop::drain();
    // The cover is checked only after the run loop is drained, so it may be set by queued work
    // rather than during show.
    ASSERT_NE(screen->toneAlbumArt->image(), nullptr);
    EXPECT_EQ(screen->toneAlbumArt->image()->size(), (Size{8, 8}));
    // Done on the left, the two share buttons on the right.
    auto& item = screen->navigationItem();
    ASSERT_NE(item.leftBarButtonItem(), nullptr);
    EXPECT_EQ(item.leftBarButtonItem()->systemItem(), BarButtonSystemItem::Done);
    ASSERT_EQ(item.rightBarButtonItems().size(), 2u);
    for (auto& share : item.rightBarButtonItems())
        EXPECT_EQ(share->customView()->frame().size, (Size{30, 30}));
    // No ad server configured: no banner, no request.
    EXPECT_FALSE(screen->bannerAdWebView->request().has_value());
    // Share buttons send nothing and change nothing on screen.
    UiDriver driver(window);
    // A full dump of the window is taken before the taps and compared after a drain. Equality
    // means the taps, and anything they queued, left nothing visible changed.
    auto before = driver.dump();
    for (auto& share : item.rightBarButtonItems()) EXPECT_TRUE(driver.tap(share->customView()));
    RunLoop::drain();
    EXPECT_EQ(driver.dump(), before);

    // Done pops it.
    ASSERT_TRUE(driver.tap(item.leftBarButtonItem()->view()));
    // Pushed, Done pops back to the root controller.
    EXPECT_EQ(nav->topViewController(), root);
}

TEST_F(ToneMakerTest, PresentedDoneDismissesIt) {
    show(ToneFiles::shared().song, Shown::Presented);
    EXPECT_EQ(root->presentedViewController(), presentedNav);
    // Presented, the same done call dismisses the presented navigation controller instead of
    // popping.
    screen->done();
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(ToneMakerTest, AConfiguredAdServerGivesTheBannerPage) {
    // Loopback port 9 is set as the ad server. The test only checks the request the web view was
    // given, with the fixed page path and id query, not that anything answers.
    Config::set("MakerAdServerURL", "http://127.0.0.1:9/");
    show(ToneFiles::shared().fifteen);
    ASSERT_TRUE(screen->bannerAdWebView->request().has_value());
    EXPECT_EQ(screen->bannerAdWebView->request()->url, "http://127.0.0.1:9/get_banner_ad.php?id=TarskDL");
}

TEST_F(ToneMakerTest, StepButtonsAtFifteenSecondsLandOnWholeSeconds) {
    show(ToneFiles::shared().fifteen);
    ASSERT_EQ(screen->trimControl->length(), 15);
    UiDriver driver(window);
    // Five later-steps on the left handle move the start from 0 to 5, so the 15 s item leaves 10
    // s. Three earlier-steps on the right then give 15 - 3 = 12, and one earlier-step on the left
    // gives 4, so 12 - 4 = 8 s.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(driver.tap(screen->leftLaterButton));
    RunLoop::drain();
    // The control holds a hair under 5; the screen counts it as 5.
    EXPECT_LT(screen->trimControl->leftValue(), 5.0f);
    EXPECT_EQ(screen->currentStretch()->start, 5);
    EXPECT_EQ(screen->toneCroppedDuration->text(), "Duration: 00:10");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(driver.tap(screen->rightEarlierButton));
    ASSERT_TRUE(driver.tap(screen->leftEarlierButton));
    RunLoop::drain();
    EXPECT_EQ(screen->currentStretch()->start, 4);
    EXPECT_EQ(screen->currentStretch()->end, 12);
    EXPECT_EQ(screen->toneCroppedDuration->text(), "Duration: 00:08");

    // The export writes exactly that stretch.
    ASSERT_TRUE(make());
    ASSERT_EQ(screen->exporter->status(), AssetExportSession::Status::Completed);
    Discovered d = discoverFile(documents() + "/Counter - Fifteen.m4r");
    ASSERT_TRUE(d.ok);
    // The exported length may differ from the 8 s stretch by up to one AAC frame: 1024 samples at
    // 44100 Hz, about 23 ms.
    EXPECT_NEAR(d.seconds, 8.0, kAacFrame);
}

TEST_F(ToneMakerTest, ThePreviewPlaysTheStretchAndStopsAtItsEnd) {
    show(ToneFiles::shared().fifteen);
    UiDriver driver(window);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(driver.tap(screen->leftLaterButton));
    // Start 5 and end 15 - 8 = 7 leave a 2 s stretch to preview.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(driver.tap(screen->rightEarlierButton));
    RunLoop::drain();
    ASSERT_EQ(screen->toneCroppedDuration->text(), "Duration: 00:02");
    ASSERT_TRUE(driver.tap(screen->playButton));
    RunLoop::drain();
    // While playing, the stop button is fully shown and the play button hidden; the two swap back
    // when the preview ends.
    EXPECT_TRUE(AVPlayerStatus::isPlaying(*screen->mediaPlayer));
    EXPECT_EQ(screen->stopButton->alpha(), 1.0);
    EXPECT_EQ(screen->playButton->alpha(), 0.0);
    // From 5 s: the position popover follows it.
    ASSERT_TRUE(RunLoop::runUntil([&] { return screen->trimControl->playbackPopover()->alpha() == 1.0; }, 3));
    // Once the popover shows, the position must already be at or past the stretch's start of 5 s.
    float t = AVPlayerStatus::currentPlaybackTime(*screen->mediaPlayer);
    EXPECT_GE(t, 5.0f);
    EXPECT_LT(t, 6.5f);
    // It stops by itself at 7 s.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !AVPlayerStatus::isPlaying(*screen->mediaPlayer); }, 6));
    RunLoop::drain();
    t = AVPlayerStatus::currentPlaybackTime(*screen->mediaPlayer);
    // The stop may land a little after 7 s but not before it; the 1e-3 slack covers float
    // rounding.
    EXPECT_GE(t, 7.0f - 1e-3f);
    EXPECT_LT(t, 7.7f);
    EXPECT_EQ(screen->playButton->alpha(), 1.0);
    EXPECT_EQ(screen->stopButton->alpha(), 0.0);
    EXPECT_EQ(screen->trimControl->playbackPopover()->alpha(), 0.0);
    // The screen keeps only a weak reference to its timer, so expiry means the timer was released
    // when the preview ended.
    EXPECT_TRUE(screen->playbackTimer.expired());
}

TEST_F(ToneMakerTest, ThePreviewStopsAtTheHandleNotAtTheWholeSecond) {
    show(ToneFiles::shared().fifteen);
    UiDriver driver(window);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(driver.tap(screen->leftLaterButton));
    // The right handle dragged to about 7.6 s: the export ends at 7, the preview at 7.6.
    screen->trimControl->layoutIfNeeded();
    // The 142-point left drag is chosen to leave the right handle between whole seconds. The
    // exported end truncates that value to 7, while the preview runs to the handle's own value r.
    ASSERT_TRUE(driver.drag(screen->trimControl->rightThumbView(), -142, 0));
    RunLoop::drain();
    const float r = screen->trimControl->rightValue();
    ASSERT_GT(r, 7.3f);
    ASSERT_LT(r, 7.9f);
    ASSERT_EQ(screen->currentStretch()->end, 7);
    ASSERT_TRUE(driver.tap(screen->playButton));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !AVPlayerStatus::isPlaying(*screen->mediaPlayer); }, 8));
    RunLoop::drain();
    const float t = AVPlayerStatus::currentPlaybackTime(*screen->mediaPlayer);
    EXPECT_GE(t, r);
    // The preview stops at or after r and within one second of it, never at the truncated 7.
    EXPECT_LT(t, r + 1.0f);
    EXPECT_EQ(screen->playButton->alpha(), 1.0);
}

TEST_F(ToneMakerTest, ATickWhileThePlayerIsPausedElsewhereWaitsForIt) {
    show(ToneFiles::shared().fifteen);
    UiDriver driver(window);
    ASSERT_TRUE(driver.tap(screen->playButton));
    RunLoop::runFor(0.3);
    ASSERT_TRUE(AVPlayerStatus::isPlaying(*screen->mediaPlayer));
    // Paused behind the screen's back (not by its own buttons).
    screen->mediaPlayer->pause();
    RunLoop::runFor(1.2);  // two ticks
    // The timer survives two ticks of a paused player rather than ending the preview, and the stop
    // button stays shown.
    EXPECT_FALSE(screen->playbackTimer.expired());
    EXPECT_EQ(screen->stopButton->alpha(), 1.0);
    // Playing again, the preview goes on under the same timer.
    auto timer = screen->playbackTimer.lock();
    screen->mediaPlayer->play();
    RunLoop::runFor(0.7);
    // The same timer object is still held after playback resumes, so no second timer was started.
    EXPECT_EQ(screen->playbackTimer.lock(), timer);
    EXPECT_TRUE(AVPlayerStatus::isPlaying(*screen->mediaPlayer));
    // Stop ends the preview so the test leaves no timer running.
    ASSERT_TRUE(driver.tap(screen->stopButton));
    RunLoop::drain();
}

TEST_F(ToneMakerTest, ChangingTheStretchOrPressingStopEndsThePreview) {
    show(ToneFiles::shared().song);
    UiDriver driver(window);
    // A step during the preview.
    ASSERT_TRUE(driver.tap(screen->playButton));
    RunLoop::runFor(0.3);
    ASSERT_TRUE(AVPlayerStatus::isPlaying(*screen->mediaPlayer));
    // A step on either handle during the preview stops playback and shows the play button again.
    ASSERT_TRUE(driver.tap(screen->rightEarlierButton));
    RunLoop::drain();
    EXPECT_FALSE(AVPlayerStatus::isPlaying(*screen->mediaPlayer));
    EXPECT_EQ(screen->playButton->alpha(), 1.0);
    // A drag of a handle during the preview.
    ASSERT_TRUE(driver.tap(screen->playButton));
    RunLoop::runFor(0.3);
    screen->trimControl->layoutIfNeeded();
    ASSERT_TRUE(driver.drag(screen->trimControl->leftThumbView(), 20, 0));
    RunLoop::drain();
    EXPECT_FALSE(AVPlayerStatus::isPlaying(*screen->mediaPlayer));
    // A handle drag ends the preview too, and releases its timer.
    EXPECT_TRUE(screen->playbackTimer.expired());
    // Stop.
    ASSERT_TRUE(driver.tap(screen->playButton));
    RunLoop::drain();
    ASSERT_TRUE(driver.tap(screen->stopButton));
    RunLoop::drain();
    EXPECT_FALSE(AVPlayerStatus::isPlaying(*screen->mediaPlayer));
    EXPECT_EQ(screen->playButton->alpha(), 1.0);
}

TEST_F(ToneMakerTest, ASubSecondItemHasNoLengthAndItsPreviewEnds) {
    show(ToneFiles::shared().subSecond);
    // An item shorter than one second truncates to a length of 0, so there is no whole second to
    // trim or export.
    EXPECT_EQ(screen->trimControl->length(), 0);
    EXPECT_EQ(screen->toneCroppedDuration->text(), "Duration: 00:00");
    UiDriver driver(window);
    // The tap is delivered, but there is no range to step through.
    ASSERT_TRUE(driver.tap(screen->rightLaterButton));  // nothing to step
    ASSERT_TRUE(driver.tap(screen->playButton));
    RunLoop::drain();
    EXPECT_EQ(screen->stopButton->alpha(), 1.0);
    // It ends at the first tick: the stretch is empty, or the item ran out.
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            // The test waits for the play button to be shown and the player stopped together, so a
            // half-finished stop does not pass.
            return screen->playButton->alpha() == 1.0 && !AVPlayerStatus::isPlaying(*screen->mediaPlayer);
        },
        5));
    EXPECT_TRUE(screen->playbackTimer.expired());
    // Nothing to export: the failure alert.
    ASSERT_TRUE(make());
    // An empty stretch fails the export, and the failure alert appears once the run loop is
    // drained.
    EXPECT_EQ(screen->exporter->status(), AssetExportSession::Status::Failed);
    RunLoop::drain();
    EXPECT_EQ(driver.visibleAlerts().size(), 1u);
}

TEST_F(ToneMakerTest, TheExportIsAnM4rOfTheStretchAndTheDownloadsListShowsIt) {
    show(ToneFiles::shared().song);
    UiDriver driver(window);
    // Ten steps on each side turn 0 to 40 into 10 to 30, a 20 s stretch.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(driver.tap(screen->leftLaterButton));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(driver.tap(screen->rightEarlierButton));
    RunLoop::drain();
    ASSERT_EQ(screen->toneCroppedDuration->text(), "Duration: 00:20");
    ASSERT_TRUE(make());
    ASSERT_EQ(screen->exporter->status(), AssetExportSession::Status::Completed);
    RunLoop::drain();
    // "Test & Tone: Mix/2" cleans to "Test and Tone_ Mix_2": the ampersand becomes "and", and the
    // colon and slash become underscores.
    const std::string name = "Signal Lab - Test and Tone_ Mix_2.m4r";
    const std::string file = documents() + "/" + name;
    ASSERT_TRUE(fs::exists(file));
    Discovered d = discoverFile(file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.container, "video/quicktime");
    EXPECT_EQ(d.audioCodecs, std::vector<std::string>{"audio/mpeg"});
    EXPECT_NEAR(d.seconds, 20.0, kAacFrame);
    // Without the fade: the song's own level throughout.
    DecodedSound sound = decodeSound(file);
    // The loudness of seconds 8 to 12 is the reference. Without the fade, the first and last
    // second must each stay within 10% of it.
    double middle = sound.rms(8, 12);
    EXPECT_NEAR(sound.rms(0.05, 1) / middle, 1.0, 0.1);
    EXPECT_NEAR(sound.rms(19, 19.95) / middle, 1.0, 0.1);
    // The Downloads list was read again; no temporary file is left; no alert.
    auto rows = downloadsRows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), name), rows.end());
    // No temporary file is left, so the export's intermediate file was moved or removed. The play
    // button, the hidden activity indicator and enabled window input show the screen returned to
    // its idle state.
    EXPECT_TRUE(tmpFiles().empty());
    EXPECT_TRUE(driver.visibleAlerts().empty());
    EXPECT_EQ(screen->playButton->alpha(), 1.0);
    EXPECT_EQ(screen->toneMakingActivityIndicator->alpha(), 0.0);
    EXPECT_TRUE(window->isUserInteractionEnabled());
}

TEST_F(ToneMakerTest, WithTheFadeTheFirstAndLastSecondsAreQuiet) {
    show(ToneFiles::shared().song);
    UiDriver driver(window);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(driver.tap(screen->leftLaterButton));
    // Start 5 and end 40 - 15 = 25 give the same 20 s length as the unfaded export, so the two can
    // be compared.
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(driver.tap(screen->rightEarlierButton));
    ASSERT_TRUE(driver.toggleSwitch(*screen->fadeOn));
    RunLoop::drain();
    ASSERT_EQ(screen->toneCroppedDuration->text(), "Duration: 00:20");
    ASSERT_TRUE(make());
    ASSERT_EQ(screen->exporter->status(), AssetExportSession::Status::Completed);
    DecodedSound sound = decodeSound(documents() + "/Signal Lab - Test and Tone_ Mix_2.m4r");
    ASSERT_NEAR(sound.seconds(), 20.0, 0.1);
    double middle = sound.rms(6, 14);
    // A middle level above 0.2 keeps the ratios below meaningful rather than noise over
    // near-silence.
    ASSERT_GT(middle, 0.2);
    // About a tenth at both ends (the first second's 0.1 and 0.15 share a whole second: 0.15 holds).
    EXPECT_NEAR(sound.rms(0.05, 0.95) / middle, 0.15, 0.03);
    EXPECT_NEAR(sound.rms(19.05, 19.95) / middle, 0.1, 0.02);
    // Rising and falling in steps between.
    EXPECT_NEAR(sound.rms(1.05, 1.95) / middle, 0.2, 0.03);
    EXPECT_NEAR(sound.rms(2.05, 2.95) / middle, 0.4, 0.04);
    EXPECT_NEAR(sound.rms(4.05, 4.95) / middle, 0.8, 0.05);
    EXPECT_NEAR(sound.rms(17.05, 17.95) / middle, 0.4, 0.04);
}

TEST_F(ToneMakerTest, ExportingTwiceReplacesTheFirstRingtone) {
    // The untagged item has no artist or title, so both parts take "N/A" and the file is "N_A -
    // N_A.m4r". The first export keeps the full 12 s.
    show(ToneFiles::shared().untagged);
    UiDriver driver(window);
    ASSERT_TRUE(make());
    ASSERT_EQ(screen->exporter->status(), AssetExportSession::Status::Completed);
    const std::string file = documents() + "/N_A - N_A.m4r";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_NEAR(discoverFile(file).seconds, 12.0, kAacFrame);
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(driver.tap(screen->rightEarlierButton));
    ASSERT_TRUE(make());
    ASSERT_EQ(screen->exporter->status(), AssetExportSession::Status::Completed);
    // Six earlier-steps on the right leave 6 s. The second export overwrites the same path, and
    // the Downloads list still holds one row for it.
    EXPECT_NEAR(discoverFile(file).seconds, 6.0, kAacFrame);
    auto rows = downloadsRows();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "N_A - N_A.m4r"), 1);
    EXPECT_TRUE(tmpFiles().empty());
}

TEST_F(ToneMakerTest, AFailedMoveKeepsTheOldRingtoneAndStillRereadsTheList) {
    show(ToneFiles::shared().fifteen);
    const std::string file = documents() + "/Counter - Fifteen.m4r";
    { std::ofstream(file) << "the old ringtone"; }
    // Clearing the manager's file list first means the row found later can only come from a fresh
    // read.
    DlMan::sharedInstance()->setAllFiles({});
    // The move's source is a temporary path the test never created, so the move fails. The
    // existing file must keep its old text, and the list is still read again.
    screen->moveFile(URL::fileURLWithPath(AppContainer::tmp() + "/exported-gone.m4a"),
                     URL::fileURLWithPath(file));
    std::ifstream in(file);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "the old ringtone");
    auto rows = downloadsRows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Counter - Fifteen.m4r"), rows.end());
}

TEST_F(ToneMakerTest, DragsPastBothEndsStillExportInsideTheItem) {
    show(ToneFiles::shared().fifteen);
    // Steps bring the end close to the start; a left drag then puts the start below 0.
    UiDriver driver(window);
    // Fourteen earlier-steps on the right leave an end of 1. A one-point drag of the left handle
    // then pushes its raw value below 0.
    for (int i = 0; i < 14; ++i) ASSERT_TRUE(driver.tap(screen->rightEarlierButton));
    screen->trimControl->layoutIfNeeded();
    ASSERT_TRUE(driver.drag(screen->trimControl->leftThumbView(), 1, 0));
    RunLoop::drain();
    ASSERT_LT(screen->trimControl->leftValue(), 0.0f);
    // The stretch clamps the negative start to 0, so 0 to 1 s is shown and exported.
    EXPECT_EQ(screen->currentStretch()->start, 0);
    EXPECT_EQ(screen->currentStretch()->end, 1);
    EXPECT_EQ(screen->toneCroppedDuration->text(), "Duration: 00:01");
    ASSERT_TRUE(make());
    ASSERT_EQ(screen->exporter->status(), AssetExportSession::Status::Completed);
    EXPECT_NEAR(discoverFile(documents() + "/Counter - Fifteen.m4r").seconds, 1.0, kAacFrame);
}

TEST_F(ToneMakerTest, AVideosSoundBecomesTheRingtone) {
    show(ToneFiles::shared().video);
    EXPECT_EQ(screen->toneCroppedDuration->text(), "Duration: 00:40");
    EXPECT_EQ(screen->toneAlbumArt->image(), nullptr);  // only MP3s carry a picture here
    UiDriver driver(window);
    // Thirty later-steps on the left move the start to 30 of the video's 40 s, leaving 10 s.
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(driver.tap(screen->leftLaterButton));
    ASSERT_TRUE(make());
    ASSERT_EQ(screen->exporter->status(), AssetExportSession::Status::Completed);
    Discovered d = discoverFile(documents() + "/Camera - Clip.m4r");
    EXPECT_EQ(d.audioCodecs.size(), 1u);
    // The ringtone keeps one audio stream and no video stream.
    EXPECT_TRUE(d.videoCodecs.empty());
    EXPECT_NEAR(d.seconds, 10.0, kAacFrame);
}

TEST_F(ToneMakerTest, LeavingDuringAnExportCancelsItAndTheAlertStillComes) {
    show(ToneFiles::shared().song, Shown::Presented);
    UiDriver driver(window);
    ASSERT_TRUE(driver.tap(screen->makeButton));
    ASSERT_TRUE(RunLoop::runUntil([&] { return screen->exporter != nullptr; }, 10));
    // The test keeps its own reference to the exporter so its status can be read after the screen
    // is released.
    auto exporter = screen->exporter;
    std::weak_ptr<TAToneMakerViewController> weak = screen;
    screen->done();
    // After done, the test drops its own references to the screen and the presented navigation
    // controller.
    screen.reset();
    presentedNav.reset();
    // The alert still arrives after the screen is gone, within 30 s, and the exporter reports
    // Cancelled.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !driver.visibleAlerts().empty(); }, 30));
    EXPECT_EQ(exporter->status(), AssetExportSession::Status::Cancelled);
    auto alert = driver.visibleAlerts().front();
    EXPECT_EQ(alert->title(), "Oops!");
    EXPECT_EQ(
        alert->message(),
        "It seems there was an error making your tone. Please make sure you have fully downloaded this tone "
        "from iCloud if you use iTunes Match. ");
    EXPECT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Ok");
    EXPECT_TRUE(driver.pressAlertButton("Ok"));
    RunLoop::drain();
    // The screen lives until its export ends and the alert is answered. It is released only then,
    // and no ringtone or temporary file is left behind.
    EXPECT_TRUE(weak.expired());  // nothing holds the screen once its export has ended
    EXPECT_FALSE(fs::exists(documents() + "/Signal Lab - Test and Tone_ Mix_2.m4r"));
    EXPECT_TRUE(tmpFiles().empty());
}

TEST_F(ToneMakerTest, AnItemThatCannotBeLoadedStillLetsTheUserLeave) {
    for (const std::string& path :
         {ToneFiles::shared().notMedia, ToneFiles::shared().folder + "/missing.mp3"}) {
        // Not waiting for readiness lets the test watch the load fail. It runs once for a file
        // that is not media and once for a path with no file.
        show(path, Shown::Pushed, /*waitForReady=*/false);
        ASSERT_TRUE(RunLoop::runUntil([&] { return screen->loadFailed(); }, 20)) << path;
        EXPECT_FALSE(screen->isReady());
        // The duration line shows the failure message instead of a length.
        EXPECT_EQ(screen->toneCroppedDuration->text(), "This item cannot be played.");
        UiDriver driver(window);
        // Make, play and the steps do nothing.
        EXPECT_TRUE(driver.tap(screen->makeButton));
        EXPECT_TRUE(driver.tap(screen->playButton));
        EXPECT_TRUE(driver.tap(screen->leftLaterButton));
        RunLoop::drain();
        // Make, play and the steps are inert: no exporter is created, no activity indicator is
        // shown and no alert appears.
        EXPECT_EQ(screen->exporter, nullptr);
        EXPECT_EQ(screen->toneMakingActivityIndicator->alpha(), 0.0);
        EXPECT_TRUE(driver.visibleAlerts().empty());
        // Done is there and leaves.
        auto doneItem = screen->navigationItem().leftBarButtonItem();
        ASSERT_NE(doneItem, nullptr);
        ASSERT_TRUE(driver.tap(doneItem->view()));
        // Done still pops the screen, so a failed load never traps the user.
        EXPECT_EQ(nav->topViewController(), root) << path;
    }
}

}  // namespace
}  // namespace tdl::testing
