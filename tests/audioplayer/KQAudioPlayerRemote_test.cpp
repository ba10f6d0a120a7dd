// Remote-control events on the music player: each subtype's action, a player
// that has no playlist or screen yet, and the desktop's media controls driving
// it over MPRIS from a second bus connection (needs dbus-run-session).
#include <gtest/gtest.h>

#include "MusicTestSupport.h"
#include "platform/media/MprisService.h"
#include "platform/ui/Window.h"

namespace tdl::testing {
namespace {

using Controller = KQAudioPlayerController;
using RemoteTest = MusicTest;

void send(Controller& c, EventSubtype s) {
    c.remoteControlReceivedWithEvent(Event{Event::Type::RemoteControl, s});
}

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
    for (int s : {0, 1, 106, 107, 108, 109, 42, 110}) send(*c, static_cast<EventSubtype>(s));
    EXPECT_EQ(c->player(), before);
    EXPECT_EQ(c->selectedIndex(), 1u);
}

TEST_F(RemoteTest, TheRemoteNextTrackFollowsOnlyRepeatAll) {
    auto c = Controller::create(std::nullopt, "/", 0);
    c->setSoundFiles(playlist(), "/songs", 3);
    c->toggleShuffle();
    send(*c, EventSubtype::RemoteControlNextTrack);
    EXPECT_EQ(c->selectedIndex(), 3u) << "shuffle on the last entry: the remote does nothing";
    c->next();  // the on-screen button still draws a random entry
    c->toggleShuffle();
    c->setSelectedIndex(0);
    send(*c, EventSubtype::RemoteControlPreviousTrack);
    EXPECT_EQ(c->selectedIndex(), 0u);
}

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

class MprisRemoteTest : public MusicTest {
  protected:
    void SetUp() override {
        MusicTest::SetUp();
        if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        ASSERT_TRUE(address);
        client_ = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
        ASSERT_TRUE(client_);
        ASSERT_TRUE(MprisService::sharedInstance().start());
    }
    void TearDown() override {
        MprisService::sharedInstance().stop();
        if (client_) {
            g_dbus_connection_close_sync(client_, nullptr, nullptr);
            g_object_unref(client_);
        }
        MusicTest::TearDown();
    }

    // A method call of the desktop's controls; the loop runs while it waits.
    GVariant* call(const char* interface, const char* method, GVariant* parameters = nullptr) {
        struct Reply {
            bool done = false;
            GVariant* value = nullptr;
        } reply;
        g_dbus_connection_call(
            client_, MprisService::sharedInstance().busName().c_str(), MprisService::kObjectPath, interface,
            method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* r = static_cast<Reply*>(data);
                r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                r->done = true;
            },
            &reply);
        RunLoop::runUntil([&] { return reply.done; }, 10);
        return reply.value;
    }
    bool player(const char* method) {
        GVariant* r = call("org.mpris.MediaPlayer2.Player", method);
        if (r) g_variant_unref(r);
        return r != nullptr;
    }
    std::string metadataTitle() {
        GVariant* r = call("org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.mpris.MediaPlayer2.Player", "Metadata"));
        if (!r) return "?";
        GVariant* meta = nullptr;
        g_variant_get(r, "(v)", &meta);
        g_variant_unref(r);
        const char* title = nullptr;
        std::string out = g_variant_lookup(meta, "xesam:title", "&s", &title) ? title : "";
        g_variant_unref(meta);
        return out;
    }

    GDBusConnection* client_ = nullptr;
};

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

}  // namespace
}  // namespace tdl::testing
