// The music player's screen headless: its views, the overlay, the seek
// slider, the flip to the song list and its drawn rows, the reflection,
// presentation and dismissal.
#include <gtest/gtest.h>

#include "MusicTestSupport.h"
#include "audioplayer/KQAudioPlayerTableViewCell.h"
#include "audioplayer/KQTableViewCellView.h"
#include "platform/media/VolumeView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GradientView.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"

namespace tdl::testing {
namespace {

using Controller = KQAudioPlayerController;
using ScreenTest = MusicTest;

std::string imageName(const std::shared_ptr<Button>& b) {
    auto image = b->imageForState(ControlState::Normal);
    return image ? image->name() : "";
}

// A window whose root screen presents the player, as the menu does.
struct Presented {
    std::shared_ptr<Window> window = std::make_shared<Window>();
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    // The root is installed on the window and the window made key before the player is presented,
    // so the presentation starts from a controller already in a visible window; the player is
    // presented with animation (true).
    explicit Presented(const std::shared_ptr<Controller>& player) {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->presentViewController(player, true);
    }
};

// The player is checked right after setSoundFiles, with no tap or flip, so every frame, label and
// button state here is what setup alone produces.
TEST_F(ScreenTest, TheScreenIsBuiltWithTheCurrentEntry) {
    auto c = Controller::create(std::nullopt, "/", 0);
    // Index 1 picks the second entry, "beta.mp3", whose song has a null album in songs(), which is
    // why the album label below is empty.
    c->setSoundFiles(playlist(), "/songs", 1);
    auto root = c->view();
    // Frames below are relative to the root view's size, e.g. with H = 416 the artwork is 276 high
    // and the reflection starts at y = 276.
    const double W = root->frameWidth(), H = root->frameHeight();
    EXPECT_EQ(root->backgroundColor(), Color::black());
    EXPECT_EQ(c->titleLabel()->text(), "Beta");
    EXPECT_EQ(c->artistLabel()->text(), "Second Artist");
    EXPECT_EQ(c->albumLabel()->text(), "") << "no album tag: an empty label";
    EXPECT_EQ(c->titleLabel()->frame(), Rect(60, 14, W - 125, 12));
    EXPECT_EQ(c->containerView()->frame(), Rect(0, 44, W, H - 44));
    EXPECT_EQ(c->artworkView()->frame(), Rect(0, 0, W, H - 140));
    EXPECT_EQ(c->reflectionView()->frame(), Rect(0, H - 140, W, 96));
    EXPECT_DOUBLE_EQ(c->reflectionView()->alpha(), 0.65);
    ASSERT_TRUE(c->artworkView()->image());
    EXPECT_EQ(c->artworkView()->image()->pixelWidth(), 64) << "the song's own picture";
    ASSERT_TRUE(c->reflectionView()->image());
    // The reflection image is 65% of the artwork height, truncated: for H = 416, (416 − 140) ×
    // 0.65 = 179.4 gives 179 pixel rows.
    EXPECT_EQ(c->reflectionView()->image()->pixelHeight(), int((H - 140) * 0.65));
    // Buttons are placed from the centre line: with W = 320, play sits at x = 144 and next at x =
    // 220, each 40 × 40.
    EXPECT_EQ(c->playButton()->frame(), Rect(W / 2 - 16, H - 90, 40, 40));
    EXPECT_EQ(c->nextButton()->frame(), Rect(W / 2 + 60, H - 90, 40, 40));
    // setSoundFiles starts playback, so only the pause button is visible.
    EXPECT_TRUE(c->playButton()->isHidden()) << "playing: the pause button shows";
    EXPECT_FALSE(c->pauseButton()->isHidden());
    EXPECT_TRUE(c->previousButton()->isEnabled());
    EXPECT_EQ(c->volumeSlider()->frame(), Rect(W / 2 - 135, H - 40, 270, 25));
    EXPECT_EQ(AudioSession::sharedInstance().category(), AVAudioSessionCategoryPlayback);
    EXPECT_FALSE(c->songTableView()->superview()) << "the list waits for the flip";
    EXPECT_FALSE(c->overlayView()) << "the overlay is built on first use";

    // play() toggles; here the track is playing, so it pauses and the two buttons swap visibility.
    c->play();  // pause
    EXPECT_FALSE(c->playButton()->isHidden());
    EXPECT_TRUE(c->pauseButton()->isHidden());
}

TEST_F(ScreenTest, TheOverlayComesAndGoesWithItsModeButtonsAndSeekSlider) {
    auto c = Controller::create(std::nullopt, "/", 0);
    // Index 2 is the third of four entries, which the index label shows as "3 of 4".
    c->setSoundFiles(playlist(), "/songs", 2);
    c->view();
    c->showOverlayView();
    ASSERT_TRUE(c->overlayView());
    EXPECT_EQ(c->overlayView()->superview(), c->containerView());
    EXPECT_EQ(c->indexLabel()->text(), "3 of 4");
    EXPECT_NEAR(c->progressSlider()->maximumValue(), c->player()->duration(), 1e-3);

    // Repeat cycles off -> all -> one -> off; shuffle flips.
    const char* repeats[] = {"repeat_on", "repeat_on_1", "repeat_off"};
    // Each tap advances repeat one step from off, so after three taps it is back at off, and each
    // step's image name is checked.
    for (const char* want : repeats) {
        c->repeatButton()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
        EXPECT_EQ(imageName(c->repeatButton()), std::string("KQAudioPlayer.bundle/") + want);
    }
    c->shuffleButton()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_TRUE(c->shuffle());
    EXPECT_EQ(imageName(c->shuffleButton()), "KQAudioPlayer.bundle/shuffle_on");
    // Shuffle enables next even on entries near the end of the list.
    EXPECT_TRUE(c->nextButton()->isEnabled()) << "shuffle enables next on the last entries too";

    // The seek slider moves the track; the labels follow.
    c->player()->pause();
    c->progressSlider()->setValueFromUser(1.0f);
    EXPECT_NEAR(c->player()->currentTime(), 1.0, 0.05);
    // Each song lasts two seconds, so seeking to 1 s leaves one second: "0:01" elapsed and "-0:01"
    // remaining.
    EXPECT_EQ(c->currentTimeLabel()->text(), "0:01");
    EXPECT_EQ(c->durationLabel()->text(), "-0:01");

    // A second call toggles the overlay off; the view object is kept but leaves the container.
    c->showOverlayView();
    EXPECT_FALSE(c->overlayView()->superview());
}

TEST_F(ScreenTest, TheSongListNumbersShadesAndMarksItsRowsAndFlipsBack) {
    auto c = Controller::create(std::nullopt, "/", 0);
    // Five entries, with "alpha.mp3" twice, so rows are per entry rather than per file; index 2
    // marks "gamma.mp3".
    c->setSoundFiles(playlist({"alpha.mp3", "beta.mp3", "gamma.mp3", "delta.m4a", "alpha.mp3"}), "/songs", 2);
    c->view();
    c->showOverlayView();
    // The cover and the reflection are kept so the later checks can tell which images are swapped
    // during the flip and which stay.
    auto cover = c->artworkView()->image();
    auto reflection = c->reflectionView()->image();

    c->showSongFiles();
    auto table = c->songTableView();
    EXPECT_EQ(table->superview(), c->containerView());
    EXPECT_FALSE(c->overlayView()->superview()) << "the list takes the overlay away";
    EXPECT_FALSE(c->reflectionView()->superview());
    // The gradient must be the container's last subview so that it draws over the table.
    EXPECT_EQ(c->containerView()->subviews().back(), c->gradientLayer()) << "the fade lies on top";
    EXPECT_EQ(c->artworkView()->image()->name(), "KQAudioPlayer.bundle/AudioPlayerTableBackground");
    // While the list is shown, the toggle button displays the cover that was shown before the
    // flip.
    EXPECT_EQ(c->toggleButton()->imageForState(ControlState::Normal), cover);

    // Laying out first makes the table create its cells before rows are queried.
    table->layoutIfNeeded();
    ASSERT_EQ(table->numberOfRowsInSection(0), 5);
    for (int row = 0; row < 5; ++row) {
        auto cell = std::dynamic_pointer_cast<KQAudioPlayerTableViewCell>(
            table->cellForRowAtIndexPath(IndexPath{0, row}));
        ASSERT_TRUE(cell) << row;
        EXPECT_EQ(cell->number(), std::to_string(row + 1) + ".");
        // Zero-based rows 1 and 3 carry the numbers "2." and "4.", so even-numbered rows are
        // shaded.
        EXPECT_EQ(cell->isEven(), row == 1 || row == 3) << "rows 2. and 4. are shaded";
        EXPECT_EQ(cell->isSelectedIndex(), row == 2);
        EXPECT_EQ(cell->duration(), "0:02");
        EXPECT_DOUBLE_EQ(cell->frameHeight(), 44);
    }

    // A tap on a row plays it and moves the mark.
    table->selectRowFromUser(IndexPath{0, 4});
    EXPECT_EQ(c->selectedIndex(), 4u);
    // The table's own selection is cleared after the tap; only the cell's mark shows the current
    // entry.
    EXPECT_FALSE(table->indexPathForSelectedRow());
    auto marked =
        std::dynamic_pointer_cast<KQAudioPlayerTableViewCell>(table->cellForRowAtIndexPath(IndexPath{0, 4}));
    EXPECT_TRUE(marked->isSelectedIndex());
    EXPECT_FALSE(
        std::dynamic_pointer_cast<KQAudioPlayerTableViewCell>(table->cellForRowAtIndexPath(IndexPath{0, 2}))
            ->isSelectedIndex());

    // Calling showSongFiles again flips back to the artwork.
    c->showSongFiles();
    EXPECT_FALSE(table->superview());
    EXPECT_FALSE(c->gradientLayer()->superview());
    EXPECT_EQ(c->reflectionView()->superview(), c->containerView());
    EXPECT_FALSE(c->overlayView()->superview()) << "the overlay waits for the next tap";
    // The embedded pictures are 64 × 64, so a width of 64 shows the track's own cover rather than
    // the table background.
    EXPECT_EQ(c->artworkView()->image()->pixelWidth(), 64) << "the new track's cover";
    EXPECT_EQ(c->reflectionView()->image(), reflection) << "the reflection of before, until the next refresh";
    EXPECT_EQ(imageName(c->toggleButton()), "KQAudioPlayer.bundle/AudioPlayerAlbumInfo");
    // Toggling playback refreshes the screen, which rebuilds the reflection.
    c->play();
    EXPECT_NE(c->reflectionView()->image(), reflection);
}

TEST_F(ScreenTest, TheReflectionIsTheArtworksFootUpsideDownFadingOut) {
    auto c = Controller::create(std::nullopt, "/", 0);
    // Red above, blue below.
    std::vector<uint8_t> px;
    // A 10 × 100 RGBA image, four bytes per pixel: rows 0–49 red and rows 50–99 blue, all opaque.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool top = y < 50;
            px.insert(px.end(), {uint8_t(top ? 255 : 0), 0, uint8_t(top ? 0 : 255), 255});
        }
    // The view is 40 × 100 while the image is 10 wide, so the reflection takes its width from the
    // view, not the image.
    ImageView artwork(Rect(0, 0, 40, 100));
    artwork.setImage(Image::fromRGBA(10, 100, std::move(px)));

    // A height of 0 yields no image at all rather than an empty one.
    EXPECT_EQ(c->reflectedImage(artwork, 0), nullptr);
    auto reflection = c->reflectedImage(artwork, 65);
    ASSERT_TRUE(reflection);
    EXPECT_EQ(reflection->pixelWidth(), 40);
    EXPECT_EQ(reflection->pixelHeight(), 65);
    auto at = [&](int x, int y) {
        const uint8_t* p = reflection->rgba().data() + size_t(y) * reflection->stride() + size_t(x) * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    // Row 0 of the reflection mirrors the bottom of the artwork, so it is blue and nearly opaque;
    // row 60 reaches back into the red upper half.
    EXPECT_GT(at(20, 0)[3], 240) << "opaque where it meets the artwork";
    EXPECT_GT(at(20, 0)[2], 200) << "the artwork's foot (blue) comes first";
    EXPECT_GT(at(20, 60)[0], 200) << "further down, the red of above";
    EXPECT_LT(at(20, 64)[3], 20) << "fading to transparent";
    // Alpha drops as rows move away from the artwork: row 20 is more opaque than row 50.
    EXPECT_GT(at(20, 20)[3], at(20, 50)[3]);

    // An image view with no image gives a reflection that is fully transparent; the loop below
    // steps over every alpha byte, at offset 3 of each pixel.
    ImageView empty(Rect(0, 0, 40, 100));
    auto clear = c->reflectedImage(empty, 30);
    ASSERT_TRUE(clear);
    for (size_t i = 3; i < clear->rgba().size(); i += 4) ASSERT_EQ(clear->rgba()[i], 0);
}

TEST_F(ScreenTest, RowsAreDrawnWithShadeTextLinesAndMark) {
    auto cell = std::make_shared<KQAudioPlayerTableViewCell>(TableViewCellStyle::Default, "Cell");
    // Setting the cell frame also resizes the drawing view, which is checked before any drawing.
    cell->setFrame(Rect(0, 0, 320, 44));
    EXPECT_EQ(cell->drawingView()->frame(), Rect(0, 0, 320, 44)) << "the drawing view covers the cell";
    cell->setTitle("A song with a rather long title that will not fit");
    cell->setNumber("3.");
    cell->setDuration("3:07");

    struct Case {
        bool even, selected, highlighted;
    } cases[] = {{false, false, false}, {true, true, false}, {true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.even) + std::to_string(c.selected) + std::to_string(c.highlighted));
        cell->setIsEven(c.even);
        cell->setIsSelectedIndex(c.selected);
        cell->setHighlighted(c.highlighted);
        auto image = cell->drawingView()->renderContent();
        ASSERT_TRUE(image);
        auto at = [&](int x, int y) {
            const uint8_t* p = image->rgba().data() + size_t(y) * image->stride() + size_t(x) * 4;
            return std::array<int, 4>{p[0], p[1], p[2], p[3]};
        };
        // The background shade: black at a quarter, only on even rows and not highlighted.
        EXPECT_NEAR(at(300, 40)[3], c.even && !c.highlighted ? 64 : 0, 2);
        // The column line at x = 63.5.
        EXPECT_EQ(at(63, 5)[3] > at(62, 5)[3], !c.highlighted);
        // The mark: blue, or white on a highlighted row.
        auto mark = at(48, 22);
        if (!c.selected) {
            // Without the mark, that spot holds only the row background: alpha 64 on shaded rows,
            // 0 otherwise.
            EXPECT_EQ(mark[3], c.even ? 64 : 0);
        } else if (c.highlighted) {
            EXPECT_GT(mark[0], 240);
            EXPECT_GT(mark[2], 240);
        } else {
            EXPECT_LT(mark[0], 40);
            EXPECT_GT(mark[2], 200);
        }
        // White text in the title column, none past its right edge before the length.
        bool inked = false;
        // Searching x from 80 to 254 and y from 12 to 26 for one bright, opaque pixel shows the
        // long title was drawn inside its column.
        for (int x = 80; x < 255 && !inked; ++x)
            for (int y = 12; y < 27 && !inked; ++y) inked = at(x, y)[0] > 200 && at(x, y)[3] > 200;
        EXPECT_TRUE(inked);
    }
}

TEST_F(ScreenTest, PresentedOnAPhoneItFillsTheContextAndDoneDismissesIt) {
    // The shared instance is used, so presentation and dismissal act on the same controller the
    // app would use; no device is configured, so the phone layout applies.
    auto c = Controller::sharedInstance();
    c->setSoundFiles(playlist(), "/songs", 0);
    Presented shown(c);
    EXPECT_EQ(c->modalPresentationStyle(), ModalPresentationStyle::CurrentContext);
    EXPECT_TRUE(c->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait));
    EXPECT_FALSE(c->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
    EXPECT_TRUE(c->isFirstResponder());
    EXPECT_TRUE(Application::shared().isReceivingRemoteControlEvents());
    EXPECT_EQ(Application::shared().statusBarStyle(), StatusBarStyle::BlackOpaque);

    // A tap on the player itself stays on it.
    shown.window->sendTap({160, 300});
    EXPECT_EQ(shown.root->presentedViewController(), c);

    // Done: dismissed; music keeps playing and the keys keep reaching the player.
    c->dismissAudioPlayer();
    EXPECT_FALSE(shown.root->presentedViewController());
    EXPECT_TRUE(c->player()->isPlaying());
    EXPECT_TRUE(c->isFirstResponder());
    EXPECT_TRUE(Application::shared().isReceivingRemoteControlEvents());
    EXPECT_FALSE(c->hasUpdateTimer()) << "the times are refreshed only while they are shown";

    // Shown again while playing: the times move again.
    shown.root->presentViewController(c, false);
    EXPECT_TRUE(c->hasUpdateTimer());

    // Paused, then dismissed: the keys are let go.
    c->play();
    c->dismissAudioPlayer();
    EXPECT_FALSE(Application::shared().isReceivingRemoteControlEvents());
    EXPECT_FALSE(c->isFirstResponder());
    EXPECT_FALSE(c->hasUpdateTimer());
}

TEST_F(ScreenTest, OnATabletItIsAFormSheetThatATapBehindCloses) {
    // The arguments mimic argv; const_cast is needed because the call takes non-const char
    // pointers, and "--device tablet" switches the device to tablet.
    Device::current().configureFromArguments(
        3, std::array<char*, 3>{const_cast<char*>("tarskdl"), const_cast<char*>("--device"),
                                const_cast<char*>("tablet")}
               .data());
    ASSERT_TRUE(Device::current().isTablet());
    auto c = Controller::sharedInstance();
    c->setSoundFiles(playlist(), "/songs", 0);
    Presented shown(c);
    EXPECT_EQ(c->modalPresentationStyle(), ModalPresentationStyle::FormSheet);
    EXPECT_TRUE(c->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
    EXPECT_FALSE(c->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::PortraitUpsideDown));

    // Converting to nullptr gives the sheet's frame in window coordinates, so the taps below hit
    // known points.
    Rect sheet = c->view()->convertRectToView(c->view()->bounds(), nullptr);
    shown.window->sendTap({sheet.x() + sheet.width() / 2, sheet.y() + 100});
    EXPECT_EQ(shown.root->presentedViewController(), c) << "a tap on the sheet keeps it";
    // (5, 5) lies outside the form sheet, so the tap lands behind it and closes it.
    shown.window->sendTap({5, 5});
    EXPECT_FALSE(shown.root->presentedViewController()) << "a tap beside it closes it";
    EXPECT_TRUE(shown.window->gestureRecognizers().empty()) << "its recogniser goes with it";
}

}  // namespace
}  // namespace tdl::testing
