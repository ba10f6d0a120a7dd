// The music player inside the program: the menu's MP3 Player entry, Play on
// an audio file of the Downloads screen, and the media keys wherever the
// user is.
#include <gtest/gtest.h>

#include "audioplayer/KQAudioFile.h"
#include "audioplayer/KQAudioPlayerController.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioSession.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/UiDriver.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "tests/app/MediaAppTest.h"
#include "tests/platform/media/AudioFixtures.h"

namespace tdl::testing {
namespace {

class MusicEntryTest : public MediaAppTest {
  protected:
    // A song in the download folder.
    void song(const std::string& name, const std::string& title) {
        // The extension picks the kind: "two.m4a" gives M4a, and any other name, such as
        // "one.mp3", gives Mp3.
        const auto kind = name.ends_with(".m4a") ? audiotest::Kind::M4a : audiotest::Kind::Mp3;
        // A two-second song whose title is the one titles() reads back; the second tag is "Band"
        // and the other two are empty.
        ASSERT_TRUE(
            audiotest::makeSong(AppContainer::documents() + "/" + name, kind, 2.0, {title, "Band", {}, {}}));
    }
    // The same shared controller on every call, so tests compare it directly with what is
    // presented.
    static std::shared_ptr<KQAudioPlayerController> player() {
        return KQAudioPlayerController::sharedInstance();
    }
    // Sends a remote-control event through the application, as a media key does.
    static void key(EventSubtype s) { Application::shared().sendRemoteControlEvent(s); }
    // Playlist titles in playlist order; empty while the controller has no playlist at all.
    static std::vector<std::string> titles() {
        std::vector<std::string> out;
        if (auto list = player()->soundFiles())
            for (const auto& entry : *list) out.push_back(entry->title());
        return out;
    }
    // The menu must be open for tapMusicPlayer; false opens it without animation.
    AppDelegate& launchWithOpenDrawer() {
        AppDelegate& app = launch();
        app.drawerController->openLeft(false);
        return app;
    }
    // Row 3 of section 0 of the menu table, selected as a user would; a failed selection ends only
    // this helper.
    static void tapMusicPlayer() {
        ASSERT_TRUE(TAMenuViewController::sharedInstance()->tableView()->selectRowFromUser(IndexPath{0, 3}));
    }
};

TEST_F(MusicEntryTest, TheMenuPresentsThePlayerWithTheFoldersSongsAndKeepsThatPlaylist) {
    song("one.mp3", "One");
    song("two.m4a", "Two");
    AppDelegate& app = launchWithOpenDrawer();
    tapMusicPlayer();
    auto shown =
        std::dynamic_pointer_cast<KQAudioPlayerController>(app.centerController->presentedViewController());
    ASSERT_TRUE(shown);
    // The presented controller is the shared instance, not a new one.
    EXPECT_EQ(shown, player());
    EXPECT_EQ(titles(), (std::vector<std::string>{"One", "Two"}));
    // The playlist is read from the download manager's save folder.
    EXPECT_EQ(player()->soundFilesPath(), DlMan::sharedInstance()->saveTo());
    // No player object exists until something is played.
    EXPECT_FALSE(player()->player()) << "it shows the first entry without playing";
    EXPECT_EQ(player()->titleLabel()->text(), "One");
    // Choosing the entry closed the drawer.
    EXPECT_FALSE(app.drawerController->isLeftOpen());

    // Again while shown: dismissed.
    app.drawerController->openLeft(false);
    // A second tap while the player is shown dismisses it instead of presenting it again.
    tapMusicPlayer();
    EXPECT_FALSE(app.centerController->presentedViewController());

    // A song downloaded since does not join the playlist the menu built.
    song("three.mp3", "Three");
    app.drawerController->openLeft(false);
    // three.mp3 was written after the playlist was built; presenting again keeps the two-song
    // playlist.
    tapMusicPlayer();
    EXPECT_EQ(app.centerController->presentedViewController(), player());
    EXPECT_EQ(titles(), (std::vector<std::string>{"One", "Two"}));

    // Done dismisses; the player was not put in a container, so the drawer stays as it is.
    player()->dismissAudioPlayer();
    EXPECT_FALSE(app.centerController->presentedViewController());
    EXPECT_FALSE(app.drawerController->isLeftOpen());
}

TEST_F(MusicEntryTest, PlayOnAnAudioFileStartsItInTheFoldersPlaylist) {
    song("a.mp3", "Song A");
    song("b.mp3", "Song B");
    song("c.m4a", "Song C");
    AppDelegate& app = launch();
    auto downloads = DlMan::sharedInstance();
    TAMenuViewController::sharedInstance()->showModalDownloads();
    // The folder is read again so the rows include the songs written before launch.
    downloads->reloadMyData();
    UiDriver ui(app.window);
    // Tapping a row opens its sheet; "Play" is pressed on that sheet.
    ASSERT_TRUE(ui.tapRowWithText(*downloads->tableView(), "Song B")) << ui.lastError();
    ASSERT_TRUE(ui.pressAlertButton("Play")) << ui.lastError();
    // The playlist holds every song of the folder in name order, with the tapped one selected:
    // Song B at index 1.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Song A", "Song B", "Song C"}));
    EXPECT_EQ(player()->selectedIndex(), 1u);
    ASSERT_TRUE(player()->player());
    EXPECT_TRUE(player()->player()->isPlaying());
    EXPECT_EQ(downloads->presentedViewController(), player());

    // Play on another file of that playlist switches to it without rebuilding the playlist.
    auto playlistBefore = player()->soundFiles()->front();
    player()->dismissAudioPlayer();
    ASSERT_TRUE(ui.tapRowWithText(*downloads->tableView(), "Song C")) << ui.lastError();
    ASSERT_TRUE(ui.pressAlertButton("Play")) << ui.lastError();
    EXPECT_EQ(player()->selectedIndex(), 2u);
    EXPECT_EQ(player()->soundFiles()->front(), playlistBefore);
    EXPECT_TRUE(player()->player()->isPlaying());
}

// The Options sheet is open on "Bee" when a download ends and the list is
// read again, so that another song now sits at Bee's row: Play starts Bee.
TEST_F(MusicEntryTest, PlayStartsTheSongTheSheetWasOpenedForAfterTheListChanged) {
    song("b.mp3", "Bee");
    song("c.mp3", "Cee");
    // The song is made outside the download folder; its bytes are served at /a.mp3, so a.mp3 joins
    // the folder only through the download.
    const std::string made = home_ + "/made-a.mp3";
    ASSERT_TRUE(audiotest::makeSong(made, audiotest::Kind::Mp3, 2.0, {"Ay", "Band", {}, {}}));
    const std::string ay = FileManager::readFile(made).value_or("");
    ASSERT_FALSE(ay.empty());
    LoopbackServer server;
    // The server is captured by reference and the bytes by copy; the handler blocks until
    // release().
    server.get("/a.mp3", [&server, ay](const httplib::Request&, httplib::Response& res) {
        server.waitForRelease();
        res.set_content(ay, "audio/mpeg");
    });

    AppDelegate& app = launch();
    auto downloads = DlMan::sharedInstance();
    TAMenuViewController::sharedInstance()->showModalDownloads();
    downloads->addDownloadWithNSURL(server.url("/a.mp3"), "a.mp3");
    // The download has started and is held, so the list read next still lacks a.mp3.
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.blockedCount() == 1; }, 30));
    downloads->reloadMyData();
    UiDriver ui(app.window);
    // Sheet opened on Bee: with rows b.mp3, c.mp3 Bee sits at row 0, which a.mp3 takes once the
    // list becomes a.mp3, b.mp3, c.mp3.
    ASSERT_TRUE(ui.tapRowWithText(*downloads->tableView(), "Bee")) << ui.lastError();

    // The transfer ends while the sheet is open.
    server.release();
    auto names = [&] {
        std::vector<std::string> out;
        for (const FolderRow& row : downloads->allFiles()) out.push_back(row.file);
        return out;
    };
    // Waits up to 30 seconds for the finished download to appear among the rows in name order.
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            return names() == std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"};
        },
        30));

    // Play acts on Bee, not on whatever now sits at its old row: Bee is selected at index 1 and is
    // reported as now playing.
    ASSERT_TRUE(ui.pressAlertButton("Play")) << ui.lastError();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Ay", "Bee", "Cee"}));
    EXPECT_EQ(player()->selectedIndex(), 1u);
    EXPECT_EQ(player()->titleLabel()->text(), "Bee");
    const auto& playing = NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    ASSERT_TRUE(playing);
    EXPECT_EQ(playing->title, "Bee");
    ASSERT_TRUE(player()->player());
    EXPECT_TRUE(player()->player()->isPlaying());
}

// Media keys arrive before the player was ever opened.
TEST_F(MusicEntryTest, AMediaKeyBeforeThePlayerWasEverOpenedDoesNoHarm) {
    AppDelegate& app = launch();
    // As after a video played: the coordinator asks for the events then.
    Application::shared().beginReceivingRemoteControlEvents();
    for (auto s : {EventSubtype::RemoteControlTogglePlayPause, EventSubtype::RemoteControlNextTrack,
                   EventSubtype::RemoteControlPause})
        key(s);
    // The keys create the shared controller, but its view stays unloaded, no player starts and
    // nothing is presented.
    ASSERT_TRUE(KQAudioPlayerController::sharedInstanceExist()) << "the key reached the player";
    EXPECT_FALSE(player()->isViewLoaded());
    EXPECT_FALSE(player()->player());
    EXPECT_FALSE(app.centerController->presentedViewController());
}

TEST_F(MusicEntryTest, AfterDoneTheKeysReachThePlayerUnderAnotherScreen) {
    song("one.mp3", "One");
    song("two.mp3", "Two");
    song("three.mp3", "Three");
    AppDelegate& app = launchWithOpenDrawer();
    tapMusicPlayer();
    // Starts the first of the three songs, index 0.
    player()->play();
    ASSERT_TRUE(player()->player()->isPlaying());
    player()->dismissAudioPlayer();
    // Done only dismisses the screen; playback goes on.
    EXPECT_TRUE(player()->player()->isPlaying()) << "music keeps playing after Done";

    // The Downloads screen on top, then nobody holding the keys at all.
    TAMenuViewController::sharedInstance()->showModalDownloads();
    ASSERT_TRUE(app.centerController->presentedViewController());
    // With Downloads on top, next track moves the selection from 0 to 1.
    key(EventSubtype::RemoteControlNextTrack);
    EXPECT_EQ(player()->selectedIndex(), 1u);
    // With no first responder left, the key below still reaches the player and moves it to index
    // 2.
    Application::shared().firstResponder()->resignFirstResponder();
    ASSERT_FALSE(Application::shared().firstResponder());
    key(EventSubtype::RemoteControlNextTrack);
    EXPECT_EQ(player()->selectedIndex(), 2u);
    // Toggle while playing pauses.
    key(EventSubtype::RemoteControlTogglePlayPause);
    EXPECT_FALSE(player()->player()->isPlaying());
}

}  // namespace
}  // namespace tdl::testing
