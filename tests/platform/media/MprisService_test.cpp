// The MPRIS service driven from a second connection to the session bus, as
// the desktop's media controls and playerctl drive it. Needs a session bus
// (dbus-run-session).
#include "platform/media/MprisService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "MediaTestSupport.h"
#include "SessionBusClient.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioSession.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"

using namespace tdl;
using namespace mediatest;

namespace {

// Owns one GVariant reference and releases it on destruction; declaring the move constructor
// leaves the type without a copy constructor, so the reference can only be handed over, never
// shared.
struct VariantPtr {
    GVariant* v = nullptr;
    explicit VariantPtr(GVariant* value = nullptr) : v(value) {}
    ~VariantPtr() {
        if (v) g_variant_unref(v);
    }
    VariantPtr(VariantPtr&& o) noexcept : v(o.v) { o.v = nullptr; }
    VariantPtr& operator=(VariantPtr&& o) noexcept {
        // Swapping rather than unreffing first hands the old variant to the source, whose
        // destructor releases it; reassigning a held reply to a fresh one therefore frees the
        // earlier reply when the temporary dies.
        std::swap(v, o.v);
        return *this;
    }
    explicit operator bool() const { return v != nullptr; }
};

class MprisServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The bus address is checked before any shared instance is reset, so a run without a
        // session bus skips instead of failing.
        if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
        // The container home is pointed at this fixture's scratch directory before the shared
        // instances are reset, so each test starts from its own empty home.
        AppContainer::setHome(home.path());
        Application::resetSharedInstance();
        AudioSession::resetSharedInstance();
        NowPlayingInfoCenter::defaultCenter().reset();
        // Only the subtype is kept, in arrival order; the tests compare the whole sequence, so
        // every remote control event the service raises lands here.
        Application::shared().setRemoteControlEventHandler(
            [this](const Event& e) { events.push_back(e.subtype); });
        // bus is a member built before SetUp runs, so a failed connection can only be reported
        // here.
        ASSERT_TRUE(bus) << "no connection to the session bus";
        client = bus.connection();
        // start() must succeed, yet the first test shows the player is still not exported until
        // remote control events are begun.
        ASSERT_TRUE(MprisService::sharedInstance().start());
    }
    void TearDown() override {
        MprisService::sharedInstance().stop();
        // The signal callback casts its data to this fixture, so the subscription has to end
        // before the fixture is destroyed.
        if (client && signalId) g_dbus_connection_signal_unsubscribe(client, signalId);
        Application::resetSharedInstance();
        AudioSession::resetSharedInstance();
        NowPlayingInfoCenter::defaultCenter().reset();
        RunLoop::drain();
    }

    // An empty result means the call failed; the OpenUri check relies on that and on errorText
    // being filled.
    VariantPtr call(const char* interface, const char* method, GVariant* parameters = nullptr,
                    std::string* errorText = nullptr) {
        return VariantPtr(bus.call(interface, method, parameters, errorText));
    }

    VariantPtr get(const char* name) { return VariantPtr(bus.playerProperty(name)); }

    // An unreadable property gives an empty string, so a comparison with "Playing" fails instead
    // of reading a null variant.
    std::string status() {
        VariantPtr v = get("PlaybackStatus");
        return v ? g_variant_get_string(v.v, nullptr) : "";
    }

    // Asks the bus daemon itself whether any connection owns the name; a failed call counts as no
    // owner.
    bool nameHasOwner(const std::string& name) {
        GVariant* r = g_dbus_connection_call_sync(client, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        gboolean has = FALSE;
        if (r) {
            g_variant_get(r, "(b)", &has);
            g_variant_unref(r);
        }
        return has;
    }

    // Records the player interface's PropertiesChanged announcements.
    void listen() {
        // The sender and first argument are left null, so PropertiesChanged from any sender and
        // for any interface on the object path is recorded.
        signalId = g_dbus_connection_signal_subscribe(
            client, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            MprisService::kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
               gpointer data) {
                // Child 1 of the (sa{sv}as) parameters is the changed-properties dictionary; the
                // invalidated names in child 2 are not recorded.
                GVariant* changed = g_variant_get_child_value(params, 1);
                GVariantIter it;
                g_variant_iter_init(&it, changed);
                const char* key = nullptr;
                GVariant* value = nullptr;
                // "&s" borrows the key from changed, so it is copied into a std::string before
                // changed is unreffed; the value is a new reference and is released each round.
                while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
                    static_cast<MprisServiceTest*>(data)->announced.push_back(key);
                    g_variant_unref(value);
                }
                g_variant_unref(changed);
            },
            this, nullptr);
    }

    // Members are built in declaration order before SetUp and destroyed in reverse, so privateBus
    // is up before bus connects and outlives it.
    PrivateSessionBus privateBus;
    ScratchDir home;
    SessionBusClient bus;
    // Borrowed from bus and never unreffed here.
    GDBusConnection* client = nullptr;  // bus's connection
    unsigned signalId = 0;
    std::vector<EventSubtype> events;
    std::vector<std::string> announced;
};

TEST_F(MprisServiceTest, ThePlayerIsOnTheBusOnlyWhileRemoteControlEventsAreReceived) {
    auto& service = MprisService::sharedInstance();
    EXPECT_FALSE(service.isExported());
    EXPECT_FALSE(nameHasOwner(MprisService::kBusName));

    // Exporting follows beginning remote control events, not start().
    Application::shared().beginReceivingRemoteControlEvents();
    ASSERT_TRUE(service.isExported());
    EXPECT_EQ(service.busName(), MprisService::kBusName);
    EXPECT_TRUE(nameHasOwner(MprisService::kBusName));
    VariantPtr identity = call("org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.mpris.MediaPlayer2", "Identity"));
    ASSERT_TRUE(identity);
    EXPECT_EQ(status(), "Stopped");
    VariantPtr canSeek = get("CanSeek");
    ASSERT_TRUE(canSeek);
    // With nothing playing, seeking is not offered.
    EXPECT_FALSE(g_variant_get_boolean(canSeek.v));

    Application::shared().endReceivingRemoteControlEvents();
    EXPECT_FALSE(service.isExported());
    EXPECT_FALSE(nameHasOwner(MprisService::kBusName));
}

TEST_F(MprisServiceTest, TransportCallsArriveAsRemoteControlEventsAndSeeksAsSeekingEvents) {
    Application::shared().beginReceivingRemoteControlEvents();
    ASSERT_TRUE(MprisService::sharedInstance().isExported());
    for (const char* method : {"PlayPause", "Next", "Previous", "Play", "Pause", "Stop"})
        ASSERT_TRUE(call("org.mpris.MediaPlayer2.Player", method)) << method;
    // MPRIS offsets are in microseconds: 5000000 is five seconds forward and -5000000 five seconds
    // back, each expected as a begin and end seeking pair.
    ASSERT_TRUE(call("org.mpris.MediaPlayer2.Player", "Seek", g_variant_new("(x)", gint64(5000000))));
    ASSERT_TRUE(call("org.mpris.MediaPlayer2.Player", "Seek", g_variant_new("(x)", gint64(-5000000))));
    // SetPosition to three seconds is expected as the third begin and end pair, a forward one.
    ASSERT_TRUE(call("org.mpris.MediaPlayer2.Player", "SetPosition",
                     g_variant_new("(ox)", MprisService::kNoTrack, gint64(3000000))));
    using E = EventSubtype;
    EXPECT_EQ(events,
              (std::vector<E>{E::RemoteControlTogglePlayPause, E::RemoteControlNextTrack,
                              E::RemoteControlPreviousTrack, E::RemoteControlPlay, E::RemoteControlPause,
                              E::RemoteControlStop, E::RemoteControlBeginSeekingForward,
                              E::RemoteControlEndSeekingForward, E::RemoteControlBeginSeekingBackward,
                              E::RemoteControlEndSeekingBackward, E::RemoteControlBeginSeekingForward,
                              E::RemoteControlEndSeekingForward}));
    std::string error;
    // OpenUri is refused: the call fails and leaves error text behind.
    EXPECT_FALSE(
        call("org.mpris.MediaPlayer2.Player", "OpenUri", g_variant_new("(s)", "file:///x.mp3"), &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(MprisServiceTest, MetadataShowsTheNowPlayingInformationWithItsArtworkAsAFile) {
    Application::shared().beginReceivingRemoteControlEvents();
    listen();
    auto& center = NowPlayingInfoCenter::defaultCenter();

    // The track id is an object path; a missing key gives an empty string, which never equals
    // kNoTrack.
    auto trackId = [&](GVariant* metadata) {
        VariantPtr id(g_variant_lookup_value(metadata, "mpris:trackid", G_VARIANT_TYPE_OBJECT_PATH));
        return id ? std::string(g_variant_get_string(id.v, nullptr)) : std::string();
    };
    VariantPtr none = get("Metadata");
    ASSERT_TRUE(none);
    EXPECT_EQ(trackId(none.v), MprisService::kNoTrack);

    // A 2 by 2 RGBA picture needs 16 bytes; 187.5 seconds must come back as 187500000 microseconds
    // in mpris:length.
    center.setNowPlayingInfo(
        NowPlayingInfo{"Morning", 187.5, Image::fromRGBA(2, 2, std::vector<uint8_t>(16, 200))});
    VariantPtr meta = get("Metadata");
    ASSERT_TRUE(meta);
    const std::string first = trackId(meta.v);
    EXPECT_NE(first, MprisService::kNoTrack);
    VariantPtr title(g_variant_lookup_value(meta.v, "xesam:title", G_VARIANT_TYPE_STRING));
    ASSERT_TRUE(title);
    EXPECT_STREQ(g_variant_get_string(title.v, nullptr), "Morning");
    VariantPtr length(g_variant_lookup_value(meta.v, "mpris:length", G_VARIANT_TYPE_INT64));
    ASSERT_TRUE(length);
    EXPECT_EQ(g_variant_get_int64(length.v), 187500000);
    VariantPtr art(g_variant_lookup_value(meta.v, "mpris:artUrl", G_VARIANT_TYPE_STRING));
    ASSERT_TRUE(art);
    gchar* file = g_filename_from_uri(g_variant_get_string(art.v, nullptr), nullptr, nullptr);
    ASSERT_TRUE(file);
    const std::string artFile = file;
    g_free(file);
    // rfind with position 0 is a prefix test: the artwork file must lie under the caches folder.
    EXPECT_EQ(artFile.rfind(AppContainer::caches(), 0), 0u) << artFile;
    EXPECT_TRUE(std::filesystem::exists(artFile));
    // The first four bytes of a PNG file's signature.
    EXPECT_EQ(readFile(artFile).substr(0, 4), "\x89PNG");

    // The same information again (a fresh picture object with the same
    // pixels) is the same track; another title is another.
    center.setNowPlayingInfo(
        NowPlayingInfo{"Morning", 187.5, Image::fromRGBA(2, 2, std::vector<uint8_t>(16, 200))});
    // A new picture object with equal pixels keeps the id, so the id follows the content, not the
    // object.
    EXPECT_EQ(trackId(get("Metadata").v), first);
    center.setNowPlayingInfo(NowPlayingInfo{"Evening", 60.0, nullptr});
    meta = get("Metadata");
    EXPECT_NE(trackId(meta.v), first);
    EXPECT_FALSE(g_variant_lookup_value(meta.v, "mpris:artUrl", nullptr));
    // Replacing the information deletes the artwork file of the previous track.
    EXPECT_FALSE(std::filesystem::exists(artFile)) << "the old picture is removed";

    center.setNowPlayingInfo(std::nullopt);
    EXPECT_EQ(trackId(get("Metadata").v), MprisService::kNoTrack);
    // Announcements arrive as signals through the run loop, so the test waits for at least three
    // Metadata ones instead of counting at once.
    EXPECT_TRUE(RunLoop::runUntil(
        [&] { return std::count(announced.begin(), announced.end(), std::string("Metadata")) >= 3; }, 5));
}

TEST_F(MprisServiceTest, StatusNavigationAndVolumeFollowThePlayerAndAreAnnounced) {
    ScratchDir dir;
    ASSERT_TRUE(audiotest::writeTone(dir / "a.mp3", 2.0, audiotest::Kind::Mp3));
    // Set before the player is made, so it plays into a fakesink kept to the clock and Position
    // advances at playback speed.
    AudioPlayer::setOutputSinkDescription("fakesink sync=true");
    Application::shared().beginReceivingRemoteControlEvents();
    listen();

    auto player = AudioPlayer::createWithContentsOfURL(dir / "a.mp3", nullptr);
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->play());
    EXPECT_EQ(status(), "Playing");
    auto position = [&] {
        VariantPtr p = get("Position");
        return p ? g_variant_get_int64(p.v) : gint64(-1);
    };
    // 100000 microseconds is a tenth of a second played.
    EXPECT_TRUE(RunLoop::runUntil([&] { return position() > 100000; }, 10)) << position();
    player->pause();
    EXPECT_EQ(status(), "Paused");
    player->stop();
    EXPECT_EQ(status(), "Stopped");

    NowPlayingInfoCenter::defaultCenter().setTrackNavigation(true, false);
    EXPECT_TRUE(g_variant_get_boolean(get("CanGoNext").v));
    EXPECT_FALSE(g_variant_get_boolean(get("CanGoPrevious").v));

    // Writing Volume through Properties.Set must end up as the audio session's output volume.
    ASSERT_TRUE(
        call("org.freedesktop.DBus.Properties", "Set",
             g_variant_new("(ssv)", "org.mpris.MediaPlayer2.Player", "Volume", g_variant_new_double(0.25))));
    EXPECT_DOUBLE_EQ(AudioSession::sharedInstance().outputVolume(), 0.25);

    auto count = [&](const char* key) {
        return std::count(announced.begin(), announced.end(), std::string(key));
    };
    // Playing, Paused and Stopped make three PlaybackStatus announcements.
    EXPECT_TRUE(RunLoop::runUntil([&] { return count("PlaybackStatus") >= 3 && count("Volume") >= 1; }, 5));
    EXPECT_GE(count("CanGoNext"), 1);
}

// The client connection takes the plain name first; flag 4 is the D-Bus do-not-queue flag, so the
// request does not wait in line.
TEST_F(MprisServiceTest, ASecondProgramTakesAnInstanceName) {
    // Another program holds the plain name already.
    GVariant* r = g_dbus_connection_call_sync(
        client, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", MprisService::kBusName, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, nullptr);
    ASSERT_TRUE(r);
    g_variant_unref(r);
    Application::shared().beginReceivingRemoteControlEvents();
    const std::string name = MprisService::sharedInstance().busName();
    // Prefix test: the service must fall back to a name beginning with the plain name plus
    // ".instance".
    EXPECT_EQ(name.rfind(std::string(MprisService::kBusName) + ".instance", 0), 0u) << name;
    ASSERT_TRUE(call("org.mpris.MediaPlayer2.Player", "Next"));
    EXPECT_EQ(events, std::vector<EventSubtype>{EventSubtype::RemoteControlNextTrack});
}

}  // namespace
