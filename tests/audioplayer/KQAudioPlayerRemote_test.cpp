// Remote-control events on the music player: each subtype's action, a player
// that has no playlist or screen yet, and the desktop's media controls driving
// it over MPRIS from a second bus connection (needs dbus-run-session).
#include <gtest/gtest.h>

#include "MusicTestSupport.h"
#include "platform/media/MprisService.h"
#include "platform/ui/Window.h"
#include "tests/platform/media/SessionBusClient.h"

namespace tdl::testing {
namespace {

using Controller = KQAudioPlayerController;
using RemoteTest = MusicTest;

// Wraps the subtype in a remote-control event, the same way a media key would reach the
// controller.
void send(Controller& c, EventSubtype s) {
    c.remoteControlReceivedWithEvent(Event{Event::Type::RemoteControl, s});
}

// Starting at index 1: pause, play and the two toggles switch playback, next and previous move by
// one, and stop pauses and clears the now-playing information.
TEST_F(RemoteTest, EachSubtypeDoesWhatItSays) {
    auto c = Controller::create(std::nullopt, "/", 0);
    c->setSoundFiles(playlist(), "/songs", 1);
    send(*c, EventSubtype::RemoteControlPause);
    EXPECT_FALSE(c->player()->isPlaying());
    send(*c, EventSubtype::RemoteControlPlay);
    EXPECT_TRUE(c->player()->isPlaying());
    send(*c, EventSubtype::RemoteControlTogglePlayPause);
    EXPECT_FALSE(c->player()->isPlaying());
    send(*c, EventSubtype::RemoteControlTogglePlayPause);
    EXPECT_TRUE(c->player()->isPlaying());
    send(*c, EventSubtype::RemoteControlNextTrack);
    EXPECT_EQ(c->selectedIndex(), 2u);
    send(*c, EventSubtype::RemoteControlPreviousTrack);
    EXPECT_EQ(c->selectedIndex(), 1u);
    send(*c, EventSubtype::RemoteControlStop);
    EXPECT_FALSE(c->player()->isPlaying());
    EXPECT_FALSE(NowPlayingInfoCenter::defaultCenter().nowPlayingInfo());

    // Seeking, shaking and unknown subtypes change nothing.
    auto before = c->player();
    // None of these subtype values changes the player object or the index.
    for (int s : {0, 1, 106, 107, 108, 109, 42, 110}) send(*c, static_cast<EventSubtype>(s));
    EXPECT_EQ(c->player(), before);
    EXPECT_EQ(c->selectedIndex(), 1u);
}

// With shuffle on and repeat off, the remote's next on the last entry does nothing, while the
// on-screen button still draws a random entry.
TEST_F(RemoteTest, TheRemoteNextTrackFollowsOnlyRepeatAll) {
    auto c = Controller::create(std::nullopt, "/", 0);
    c->setSoundFiles(playlist(), "/songs", 3);
    c->toggleShuffle();
    send(*c, EventSubtype::RemoteControlNextTrack);
    EXPECT_EQ(c->selectedIndex(), 3u) << "shuffle on the last entry: the remote does nothing";
    // The index is random after this draw, so it is set back to 0 before checking that the
    // remote's previous on the first entry does nothing.
    c->next();  // the on-screen button still draws a random entry
    c->toggleShuffle();
    c->setSelectedIndex(0);
    send(*c, EventSubtype::RemoteControlPreviousTrack);
    EXPECT_EQ(c->selectedIndex(), 0u);
}

// Every key sent to a shared player with no playlist is ignored: no view is loaded, no player is
// made and no now-playing information is set.
TEST_F(RemoteTest, AKeyPressedBeforeThePlayerHasAPlaylistOrAScreen) {
    auto c = Controller::sharedInstance();
    for (auto s : {EventSubtype::RemoteControlTogglePlayPause, EventSubtype::RemoteControlPlay,
                   EventSubtype::RemoteControlNextTrack, EventSubtype::RemoteControlPreviousTrack,
                   EventSubtype::RemoteControlPause, EventSubtype::RemoteControlStop})
        send(*c, s);
    EXPECT_FALSE(c->isViewLoaded()) << "no refresh builds the screen";
    EXPECT_FALSE(c->player());
    EXPECT_FALSE(c->soundFiles());
    EXPECT_FALSE(NowPlayingInfoCenter::defaultCenter().nowPlayingInfo());
}

// Skips when no session bus is present; each test starts the MPRIS service and TearDown stops it,
// so tests do not share an exported object.
class MprisRemoteTest : public MusicTest {
  protected:
    void SetUp() override {
        MusicTest::SetUp();
        if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
        ASSERT_TRUE(bus_);
        ASSERT_TRUE(MprisService::sharedInstance().start());
    }
    void TearDown() override {
        MprisService::sharedInstance().stop();
        MusicTest::TearDown();
    }
    // Calls a method of the MPRIS Player interface over the test's own bus connection; true when a
    // reply came back, which is freed at once.
    bool player(const char* method) {
        GVariant* r = bus_.call("org.mpris.MediaPlayer2.Player", method);
        if (r) g_variant_unref(r);
        return r != nullptr;
    }
    // "?" when Metadata cannot be read and "" when it has no xesam:title, so a missing property
    // and cleared information are told apart.
    std::string metadataTitle() {
        GVariant* meta = bus_.playerProperty("Metadata");
        if (!meta) return "?";
        const char* title = nullptr;
        // "&s" borrows the string from meta, so it is copied into out before meta is unreferenced.
        std::string out = g_variant_lookup(meta, "xesam:title", "&s", &title) ? title : "";
        g_variant_unref(meta);
        return out;
    }

    mediatest::SessionBusClient bus_;
};

// Presenting the shared controller exports it over MPRIS; each desktop call must change both the
// player and the Metadata it reports.
TEST_F(MprisRemoteTest, TheDesktopsControlsDriveThePlayerShownOnScreen) {
    auto c = Controller::sharedInstance();
    c->setSoundFiles(playlist(), "/songs", 0);
    auto window = std::make_shared<Window>();
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    root->presentViewController(c, false);
    ASSERT_TRUE(MprisService::sharedInstance().isExported()) << "the player receives remote-control events";
    EXPECT_EQ(metadataTitle(), "Alpha");

    ASSERT_TRUE(player("PlayPause"));
    EXPECT_FALSE(c->player()->isPlaying());
    EXPECT_EQ(metadataTitle(), "") << "pausing clears the now-playing information";
    ASSERT_TRUE(player("PlayPause"));
    EXPECT_TRUE(c->player()->isPlaying());
    ASSERT_TRUE(player("Next"));
    EXPECT_EQ(c->selectedIndex(), 1u);
    EXPECT_EQ(metadataTitle(), "Beta");
    ASSERT_TRUE(player("Previous"));
    EXPECT_EQ(c->selectedIndex(), 0u);
    EXPECT_EQ(metadataTitle(), "Alpha");

    // After Done the music plays on and the keys still work.
    c->dismissAudioPlayer();
    ASSERT_TRUE(MprisService::sharedInstance().isExported());
    ASSERT_TRUE(player("Next"));
    EXPECT_EQ(c->selectedIndex(), 1u);
}

// A song whose tag holds a title of 4 MB and an artist of 3 MB: the player
// shows both cut at a character, and the desktop's media controls the title.
TEST_F(MprisRemoteTest, HugeTagTextsReachTheDesktopCut) {
    const std::string title = audiotest::longText("Title ", 4 << 20);
    const std::string artist = audiotest::longText("Artist ", 3 << 20);
    const std::string path = home_ + "/huge.mp3";
    ASSERT_TRUE(audiotest::makeSongWithID3(path, 1.0,
                                           audiotest::id3Tag({audiotest::id3TextFrame("TIT2", title),
                                                              audiotest::id3TextFrame("TPE1", artist)})));
    auto c = Controller::sharedInstance();
    c->setSoundFiles({std::make_shared<KQAudioFile>(URL::fileURLWithPath(path).absoluteString())}, home_, 0);
    auto window = std::make_shared<Window>();
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    root->presentViewController(c, false);
    ASSERT_TRUE(MprisService::sharedInstance().isExported());

    // A cut text is between 4001 and 4096 bytes, a prefix of the whole text, and valid UTF-8, so
    // the cut fell on a character boundary.
    auto isCut = [](const std::string& shown, const std::string& whole) {
        return shown.size() > 4000 && shown.size() <= 4096 && whole.compare(0, shown.size(), shown) == 0 &&
               g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr);
    };
    EXPECT_TRUE(isCut(c->titleLabel()->text(), title)) << c->titleLabel()->text().size();
    EXPECT_TRUE(isCut(metadataTitle(), title)) << metadataTitle().size();
    EXPECT_TRUE(isCut(c->artistLabel()->text(), artist)) << c->artistLabel()->text().size();
}

}  // namespace
}  // namespace tdl::testing
