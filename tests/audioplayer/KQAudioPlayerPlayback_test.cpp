// The music player's playlist and playback on real songs: selection, the
// transport, shuffle and repeat, the end of a track, interruptions, the
// now-playing information, the volume, and what goes wrong with files.
#include <gtest/gtest.h>

#include <random>

#include "MusicTestSupport.h"
#include "platform/media/VolumeView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace tdl::testing {
namespace {

using Controller = KQAudioPlayerController;

// A controller playing entry index of the four songs.
std::shared_ptr<Controller> playing(unsigned index) {
    // The three-argument setSoundFiles also starts playback at index, as the tests below depend
    // on.
    auto c = Controller::create(std::nullopt, "/", 0);
    c->setSoundFiles(MusicTest::playlist(), "/songs", index);
    return c;
}

using PlayerTest = MusicTest;

// Index 2 of the four songs is gamma.mp3; with no screen shown, neither the time-refresh timer nor
// the view is created.
TEST_F(PlayerTest, ANewPlaylistStartsTheEntryAtItsIndex) {
    auto c = playing(2);
    EXPECT_EQ(c->selectedIndex(), 2u);
    EXPECT_EQ(c->soundFilesPath(), "/songs");
    ASSERT_TRUE(c->player());
    EXPECT_TRUE(c->player()->isPlaying());
    EXPECT_EQ(c->player()->url(), songURL("gamma.mp3"));
    EXPECT_FALSE(c->hasUpdateTimer()) << "no screen shown, nothing for the time refresh to do";
    EXPECT_FALSE(c->isViewLoaded()) << "refreshes never load the screen";
}

// The plain setters only store the list and path; the first Play picks entry 0 and starts it, the
// second pauses it, and sharedInstance keeps returning the same object.
TEST_F(PlayerTest, APlaylistFromTheMenuShowsTheFirstEntryAndPlayStartsEntryZero) {
    auto c = Controller::sharedInstance();
    EXPECT_FALSE(c->soundFiles());
    EXPECT_EQ(c->soundFilesPath(), "/");
    c->setSoundFiles(std::optional<Controller::Playlist>(playlist()));
    c->setSoundFilesPath("/songs");
    EXPECT_FALSE(c->player()) << "the plain setters do not touch playback";
    c->play();
    ASSERT_TRUE(c->player());
    EXPECT_TRUE(c->player()->isPlaying());
    EXPECT_EQ(c->selectedIndex(), 0u);
    c->play();
    EXPECT_FALSE(c->player()->isPlaying()) << "the second press pauses";
    EXPECT_EQ(Controller::sharedInstance(), c);
    EXPECT_TRUE(Controller::sharedInstanceExist());
}

// Each toggleRepeat tap moves off to all to one; expected -1 means the same player object and
// index remain.
TEST_F(PlayerTest, TransportAtBothEndsInEveryMode) {
    struct Case {
        const char* name;
        int repeatTaps;  // 0 off, 1 all, 2 one
        unsigned from;
        enum { Next, Previous } press;
        int expected;  // -1: nothing happens
    } cases[] = {
        {"next in the middle", 0, 1, Case::Next, 2},
        {"next on the last entry", 0, 3, Case::Next, -1},
        {"previous on the first entry", 0, 0, Case::Previous, -1},
        {"previous in the middle", 0, 2, Case::Previous, 1},
        {"repeat all: next on the last entry", 1, 3, Case::Next, 0},
        {"repeat all: previous on the first entry", 1, 0, Case::Previous, -1},
        {"repeat one: next restarts the entry", 2, 1, Case::Next, 1},
        {"repeat one: previous ignores the mode", 2, 1, Case::Previous, 0},
    };
    // In these cases previous never wraps, even under repeat all, and repeat one makes next
    // restart the current entry with a new player while previous moves back as usual.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = playing(c.from);
        for (int i = 0; i < c.repeatTaps; ++i) player->toggleRepeat();
        auto before = player->player();
        if (c.press == Case::Next)
            player->next();
        else
            player->previous();
        if (c.expected < 0) {
            EXPECT_EQ(player->player(), before) << "no track change";
            EXPECT_EQ(player->selectedIndex(), c.from);
        } else {
            EXPECT_NE(player->player(), before) << "a fresh audio player";
            EXPECT_EQ(player->selectedIndex(), unsigned(c.expected));
            EXPECT_TRUE(player->player()->isPlaying());
        }
    }
}

// Shuffle takes each next entry as the source's draw modulo 4 in every repeat mode; the copy
// expected replays the same sequence, so its values predict the indices.
TEST_F(PlayerTest, ShuffleDrawsFromTheRandomSourceWhateverTheRepeatMode) {
    for (int repeatTaps : {0, 1, 2}) {
        auto c = playing(3);
        for (int i = 0; i < repeatTaps; ++i) c->toggleRepeat();
        c->toggleShuffle();
        std::mt19937 source(20240611u + repeatTaps);
        std::mt19937 expected = source;
        // The lambda holds source by reference, and source is declared after c, so it is destroyed
        // before c at the end of each iteration.
        c->setRandomSource([&source] { return static_cast<unsigned>(source()); });
        for (int i = 0; i < 6; ++i) {
            c->next();
            EXPECT_EQ(c->selectedIndex(), static_cast<unsigned>(expected()) % 4u) << repeatTaps << "/" << i;
        }
    }
}

// canGoToNextTrack is true at the last entry only under repeat all: shuffle and repeat one both
// leave it false.
TEST_F(PlayerTest, NavigationAnswersFollowTheModes) {
    auto c = playing(3);
    EXPECT_FALSE(c->canGoToNextTrack());
    EXPECT_TRUE(c->canGoToPreviousTrack());
    c->toggleShuffle();
    EXPECT_FALSE(c->canGoToNextTrack()) << "shuffle does not count";
    c->toggleRepeat();  // all
    EXPECT_TRUE(c->canGoToNextTrack());
    c->toggleRepeat();  // one
    EXPECT_FALSE(c->canGoToNextTrack());
    c->setSelectedIndex(0);
    EXPECT_FALSE(c->canGoToPreviousTrack());

    // With a single entry both answers are false until repeat all, and the now-playing center's
    // canGoNext follows each change.
    auto one = Controller::create(std::nullopt, "/", 0);
    one->setSoundFiles(playlist({"beta.mp3"}), "/songs", 0);
    EXPECT_FALSE(one->canGoToNextTrack());
    EXPECT_FALSE(one->canGoToPreviousTrack());
    EXPECT_EQ(NowPlayingInfoCenter::defaultCenter().canGoNext(), false) << "the desktop's controls follow";
    one->toggleRepeat();
    EXPECT_TRUE(one->canGoToNextTrack());
    EXPECT_EQ(NowPlayingInfoCenter::defaultCenter().canGoNext(), true);
}

// expected 100 marks a shuffle draw, worked out from a generator seeded the same as the
// controller's; -1 marks a stop that keeps the same player, paused, and stops the timer.
TEST_F(PlayerTest, TheEndOfATrackGoesOnAsTheModesSay) {
    struct Case {
        const char* name;
        int repeatTaps;
        bool shuffle;
        unsigned from;
        int expected;  // -1: playback stops on the same entry
    } cases[] = {
        {"off, in the middle", 0, false, 1, 2},
        {"off, on the last", 0, false, 3, -1},
        {"all, in the middle", 1, false, 1, 2},
        {"all, on the last", 1, false, 3, 0},
        {"one, in the middle", 2, false, 1, 1},
        {"one, on the last", 2, false, 3, -1},
        {"shuffle, in the middle", 0, true, 1, 100},
        {"shuffle, on the last", 0, true, 3, -1},
        {"shuffle and all, on the last", 1, true, 3, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = playing(c.from);
        for (int i = 0; i < c.repeatTaps; ++i) player->toggleRepeat();
        if (c.shuffle) player->toggleShuffle();
        // source and expected share the seed 7, so the first value of expected is the draw the
        // controller makes at the track's end.
        std::mt19937 source(7), expected(7);
        player->setRandomSource([&source] { return static_cast<unsigned>(source()); });
        auto before = player->player();
        ASSERT_TRUE(playToTheEnd(*player));
        if (c.expected < 0) {
            EXPECT_EQ(player->player(), before);
            EXPECT_FALSE(player->player()->isPlaying());
            EXPECT_EQ(player->selectedIndex(), c.from);
            EXPECT_FALSE(player->hasUpdateTimer()) << "the timer runs only while playing";
        } else {
            const unsigned want =
                c.expected == 100 ? static_cast<unsigned>(expected()) % 4u : unsigned(c.expected);
            EXPECT_EQ(player->selectedIndex(), want);
            EXPECT_NE(player->player(), before);
            EXPECT_TRUE(player->player()->isPlaying());
        }
    }
}

// Any index at or past the list's four entries, here 4 and 99, leaves the player and the index as
// they were.
TEST_F(PlayerTest, AnIndexPastTheEndIsIgnored) {
    auto c = playing(1);
    auto before = c->player();
    c->setSelectedIndex(4);
    c->setSelectedIndex(99);
    EXPECT_EQ(c->player(), before);
    EXPECT_EQ(c->selectedIndex(), 1u);
}

// The now-playing information is set while a track plays, cleared on pause, restored on resume,
// and replaced with the next entry's title after next.
TEST_F(PlayerTest, NowPlayingInformationWhilePlayingAndNoneWhenPaused) {
    auto& center = NowPlayingInfoCenter::defaultCenter();
    auto c = playing(0);
    const auto& info = center.nowPlayingInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title, std::optional<std::string>("Alpha"));
    ASSERT_TRUE(info->playbackDuration);
    EXPECT_NEAR(*info->playbackDuration, 2.0, 0.15);
    ASSERT_TRUE(info->artwork);
    EXPECT_EQ(info->artwork->pixelWidth(), 64);
    c->play();  // pause
    EXPECT_FALSE(center.nowPlayingInfo());
    c->play();  // resume
    ASSERT_TRUE(center.nowPlayingInfo());
    EXPECT_EQ(center.nowPlayingInfo()->title, std::optional<std::string>("Alpha"));
    c->next();
    EXPECT_EQ(center.nowPlayingInfo()->title, std::optional<std::string>("Beta"));
}

// A request-state message posted from the volume element stands for the sound server corking the
// stream; the controller stores the position under "Interruption" and pauses, and the uncorking
// message removes the key and plays on.
TEST_F(PlayerTest, AnInterruptionWritesThePositionAndItsEndRemovesItAndPlaysOn) {
    auto c = playing(0);
    c->player()->setCurrentTime(0.5);
    GstElement* sink = c->player()->outputVolumeElement();
    auto& defaults = UserDefaults::standard();

    // The sound server corks the stream (a call), later uncorks it.
    gst_element_post_message(sink, gst_message_new_request_state(GST_OBJECT(sink), GST_STATE_PAUSED));
    // The message reaches the controller through the pipeline's bus on the run loop, so the test
    // waits up to 5 s instead of checking at once.
    ASSERT_TRUE(RunLoop::runUntil([&] { return defaults.objectForKey("Interruption").has_value(); }, 5));
    EXPECT_NEAR(defaults.doubleForKey("Interruption"), 0.5, 0.2);
    EXPECT_FALSE(c->player()->isPlaying());

    gst_element_post_message(sink, gst_message_new_request_state(GST_OBJECT(sink), GST_STATE_PLAYING));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !defaults.objectForKey("Interruption").has_value(); }, 5));
    EXPECT_TRUE(c->player()->isPlaying()) << "playback resumes where it stopped";
}

// The slider sets the session's output volume; a new track keeps its own volume at 1.0 and carries
// the user's 0.3 as the element's amplification.
TEST_F(PlayerTest, TheVolumeTheUserSetSurvivesTheNextTrack) {
    auto c = playing(0);
    c->view();  // the screen with its volume control
    c->volumeSlider()->setValueFromUser(0.3f);
    EXPECT_NEAR(AudioSession::sharedInstance().outputVolume(), 0.3, 1e-6);
    c->next();
    auto amplification = [](AudioPlayer& p) {
        float v = -1;
        g_object_get(p.outputVolumeElement(), "amplification", &v, nullptr);
        return v;
    };
    EXPECT_DOUBLE_EQ(c->player()->volume(), 1.0) << "the new track's own volume is full";
    EXPECT_NEAR(amplification(*c->player()), 0.3, 1e-6) << "and it sounds at the user's volume";
    EXPECT_NEAR(c->volumeSlider()->value(), 0.3, 1e-6);
}

// The second file is removed after its entry is built, so opening it at index 1 gives no player
// while the index stays at 1; Play then falls back to entry 0.
TEST_F(PlayerTest, FilesThatAreGoneOrBrokenFallBackWithoutACrash) {
    // A playlist whose second file was deleted after it was built.
    std::filesystem::copy_file(songPath("beta.mp3"), home_ + "/gone.mp3");
    auto entries = playlist({"alpha.mp3"});
    entries.push_back(
        std::make_shared<KQAudioFile>(URL::fileURLWithPath(home_ + "/gone.mp3").absoluteString()));
    std::filesystem::remove(home_ + "/gone.mp3");
    auto c = Controller::create(std::nullopt, "/", 0);
    c->setSoundFiles(entries, home_, 1);
    EXPECT_FALSE(c->player()) << "the file cannot be opened";
    EXPECT_EQ(c->selectedIndex(), 1u);
    c->play();
    ASSERT_TRUE(c->player()) << "Play falls back to entry 0";
    EXPECT_EQ(c->selectedIndex(), 0u);
    EXPECT_TRUE(c->player()->isPlaying());

    // A shorter playlist given with the plain setter leaves the index past its end.
    auto shorter = Controller::create(std::nullopt, "/", 0);
    // Index 3 is set with a four-song list, then the plain setter shrinks the list to one entry,
    // leaving the index past the end: the title is empty, the table has one row, and next is
    // ignored.
    shorter->setSoundFiles(playlist(), "/songs", 3);
    shorter->setSoundFiles(std::optional<Controller::Playlist>(playlist({"beta.mp3"})));
    shorter->view();
    shorter->updateViewForPlayerState(nullptr);
    shorter->showSongFiles();
    EXPECT_EQ(shorter->titleLabel()->text(), "");
    EXPECT_EQ(shorter->songTableView()->numberOfRowsInSection(0), 1);
    // The two presses pause and then resume the track already playing, without opening any entry.
    shorter->play();  // the track that was playing pauses and plays on
    shorter->play();
    EXPECT_TRUE(shorter->player()->isPlaying());
    shorter->next();  // past the end: ignored
    EXPECT_EQ(shorter->selectedIndex(), 3u);

    // No playlist at all: Play only logs.
    auto empty = Controller::create(std::nullopt, "/", 0);
    // Without a playlist, and then with an empty one, Play, next and previous all leave the
    // controller with no player.
    empty->play();
    EXPECT_FALSE(empty->player());
    empty->setSoundFiles(std::optional<Controller::Playlist>(Controller::Playlist{}));
    empty->play();
    empty->next();
    empty->previous();
    EXPECT_FALSE(empty->player());
}

// An error message posted on the player's element reaches the controller asynchronously; it shows
// an alert in the window's overlay layer whose message is the fixed text followed by the GError
// message.
TEST_F(PlayerTest, ADecodeErrorShowsItsAlert) {
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    auto c = playing(0);
    GstElement* from = c->player()->outputVolumeElement();
    GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, "Corrupt frame");
    gst_element_post_message(from, gst_message_new_error(GST_OBJECT(from), error, "test"));
    g_error_free(error);
    std::shared_ptr<AlertView> alert;
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            // The cast stores into alert, so the loop ends at the first AlertView found and alert
            // points at it.
            for (const auto& v : window->overlayLayer()->subviews())
                if ((alert = std::dynamic_pointer_cast<AlertView>(v))) return true;
            return false;
        },
        5));
    EXPECT_EQ(alert->title(), "Decode Error");
    EXPECT_EQ(alert->message(), "Unable to decode audio file with error: Corrupt frame");
    ASSERT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
    alert->buttonPressedFromUser(0);
    EXPECT_EQ(c->selectedIndex(), 0u) << "dismissing it changes nothing";
}

}  // namespace
}  // namespace tdl::testing
