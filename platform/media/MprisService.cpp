/*
 * Publishes the program's now-playing state to the desktop over the two MPRIS interfaces on the
 * session bus. start opens the bus and subscribes to Application, AudioSession and
 * NowPlayingInfoCenter. sync exports the object and claims a bus name only while the application
 * receives remote-control events. refreshTrack keeps a copy of the title, duration and artwork,
 * and writes the artwork to a PNG file; property and metadata answer the desktop's reads from that
 * copy and from the audio session. emitChanges signals only the announced properties whose value
 * differs from the last one sent, and desktop method calls become remote-control events sent
 * through Application.
 */
#include "platform/media/MprisService.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string_view>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioSession.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"

namespace tdl {

namespace {

// Incoming interface names are compared with these; property treats any interface other than the
// root one as the player interface.
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

// The order of the two interfaces matters: exportObject registers interfaces[0] and interfaces[1]
// by index, and property tells them apart by name.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)XML";

// The player's properties that change and are announced, in sent_'s order.
constexpr const char* kAnnounced[] = {"PlaybackStatus", "Metadata", "Volume", "CanGoNext", "CanGoPrevious"};

// Remote-control events of the player's transport methods.
struct MethodEvent {
    std::string_view method;
    EventSubtype subtype;
};
// handleCall searches this table first; Seek, SetPosition and OpenUri are handled separately
// because they take arguments.
constexpr MethodEvent kMethodEvents[] = {
    {"Play", EventSubtype::RemoteControlPlay},      {"Pause", EventSubtype::RemoteControlPause},
    {"Stop", EventSubtype::RemoteControlStop},      {"PlayPause", EventSubtype::RemoteControlTogglePlayPause},
    {"Next", EventSubtype::RemoteControlNextTrack}, {"Previous", EventSubtype::RemoteControlPreviousTrack},
};

// MPRIS times are int64 microseconds; NaN, infinity, negative values and zero give 0. For example,
// 2.5 s gives 2500000.
int64_t microseconds(double seconds) {
    return std::isfinite(seconds) && seconds > 0 ? static_cast<int64_t>(std::llround(seconds * 1e6)) : 0;
}

// A seek request of the desktop: begin and end of seeking in its direction.
void sendSeeking(int64_t offset) {
    // A zero offset sends no event at all.
    if (offset == 0) return;
    auto& app = Application::shared();
    // Begin and end are sent back to back, so only the sign of the offset matters, not its size:
    // +5000000 and +1 both give one forward pair.
    if (offset > 0) {
        app.sendRemoteControlEvent(EventSubtype::RemoteControlBeginSeekingForward);
        app.sendRemoteControlEvent(EventSubtype::RemoteControlEndSeekingForward);
    } else {
        app.sendRemoteControlEvent(EventSubtype::RemoteControlBeginSeekingBackward);
        app.sendRemoteControlEvent(EventSubtype::RemoteControlEndSeekingBackward);
    }
}

// The value only decides whether the artwork changed. Width and height are mixed in at different
// shifts, so equal bytes in a different shape still count as new.
std::size_t hashOf(const Image& image) {
    const auto& px = image.rgba();
    std::size_t h =
        std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(px.data()), px.size()));
    return h ^ (std::size_t(image.pixelWidth()) << 1) ^ (std::size_t(image.pixelHeight()) << 17);
}

}  // namespace

// resetWithOthers false leaves this instance out of any general reset of singletons.
Singleton<MprisService>& MprisService::holder() {
    // Kept for the whole run: bus callbacks may arrive while the process exits.
    static Singleton<MprisService> s({
        .make = [] { return std::shared_ptr<MprisService>(new MprisService()); },
        .keepInstance = true,
        .resetWithOthers = false,
    });
    return s;
}

MprisService& MprisService::sharedInstance() {
    return *holder();
}

bool MprisService::start() {
    // Calling start again is harmless; a connection left from an earlier failed call is reused
    // rather than reopened.
    if (started_) return true;
    if (!connection_) {
        GError* error = nullptr;
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!connection_) {
            // The missing bus is logged only once; later failed starts stay silent.
            if (!noBusLogged_)
                logLine("No session bus (%s): the desktop's media controls do not reach the program",
                        error ? error->message : "unknown error");
            noBusLogged_ = true;
            if (error) g_error_free(error);
            return false;
        }
    }
    started_ = true;
    // Application changes can switch export on or off, session changes can alter status or volume,
    // and now-playing changes first rebuild the track copy, so that the Metadata comparison sees
    // the new data.
    Application::shared().addChangeObserver(this, [this] { sync(); });
    AudioSession::sharedInstance().addObserver(this, [this] { emitChanges(); });
    NowPlayingInfoCenter::defaultCenter().addObserver(this, [this] {
        refreshTrack();
        emitChanges();
    });
    // The track copy is filled before sync, so the first export already answers with current
    // metadata.
    refreshTrack();
    sync();
    return true;
}

// Observers go first, so that no callback reaches a half-torn-down service. unexportObject runs
// before the connection is released because it needs the connection for ReleaseName and for
// unregistering.
void MprisService::stop() {
    if (started_) {
        Application::shared().removeChangeObserver(this);
        AudioSession::sharedInstance().removeObserver(this);
        NowPlayingInfoCenter::defaultCenter().removeObserver(this);
        started_ = false;
    }
    unexportObject();
    removeArtworkFile();
    hasTrack_ = false;
    shownTitle_.reset();
    shownDuration_.reset();
    shownArtworkHash_ = 0;
    if (connection_) {
        g_object_unref(connection_);
        connection_ = nullptr;
    }
}

void MprisService::sync() {
    // The object is exported only while both conditions hold; otherwise it is withdrawn, so
    // desktop controls disappear when the application stops taking remote-control events.
    const bool wanted = started_ && Application::shared().isReceivingRemoteControlEvents();
    if (wanted && !isExported())
        exportObject();
    else if (!wanted && isExported())
        unexportObject();
}

void MprisService::exportObject() {
    // The table is static so that it outlives every registration; each registration gets this as
    // user data.
    static const GDBusInterfaceVTable vtable = {
        &MprisService::onMethodCall, &MprisService::onGetProperty, &MprisService::onSetProperty, {nullptr}};
    // The XML is parsed once and kept for later exports.
    if (!introspection_) introspection_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // If the second registration fails, unexportObject also unregisters the first, leaving nothing
    // half exported.
    for (int i = 0; i < 2; ++i) {
        GError* error = nullptr;
        registrations_[i] = g_dbus_connection_register_object(
            connection_, kObjectPath, introspection_->interfaces[i], &vtable, this, nullptr, &error);
        if (!registrations_[i]) {
            logLine("The media controls' object cannot be exported: %s", error ? error->message : "");
            if (error) g_error_free(error);
            unexportObject();
            return;
        }
    }
    // Forgetting the sent values makes the next emitChanges announce all five properties afresh to
    // the new owner.
    for (auto& v : sent_) v.reset();
    // Another instance (another container) may hold the plain name; MPRIS
    // lets a second one take an instance name.
    std::string candidates[2] = {kBusName, std::string(kBusName) + ".instance" + std::to_string(getpid())};
    // The plain name is tried first, then the instance name. With DO_NOT_QUEUE, a name held
    // elsewhere returns at once and the loop tries the next; a failed call leaves result at 0 and
    // also moves on.
    for (const auto& name : candidates) {
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        guint32 result = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
        }
        if (result == 1 /* primary owner */ || result == 4 /* already owner */) {
            ownedName_ = name;
            break;
        }
    }
    // The object stays registered even without a name.
    if (ownedName_.empty()) logLine("No MPRIS bus name could be owned; the desktop's media controls are off");
}

void MprisService::unexportObject() {
    // The release answer is not inspected; the name is forgotten either way.
    if (!ownedName_.empty() && connection_) {
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ReleaseName", g_variant_new("(s)", ownedName_.c_str()), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }
    ownedName_.clear();
    // Ids are zeroed even without a connection, so isExported turns false.
    for (auto& id : registrations_) {
        if (id && connection_) g_dbus_connection_unregister_object(connection_, id);
        id = 0;
    }
}

// ---------------------------------------------------------------- the track

void MprisService::refreshTrack() {
    const auto& info = NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    // With nothing playing, all shown state and the artwork file are dropped, and metadata falls
    // back to the no-track id.
    if (!info) {
        hasTrack_ = false;
        shownTitle_.reset();
        shownDuration_.reset();
        shownArtworkHash_ = 0;
        removeArtworkFile();
        return;
    }
    const std::size_t artHash = info->artwork ? hashOf(*info->artwork) : 0;
    // When title, duration and artwork hash are all unchanged, the track number stays the same, so
    // the desktop keeps seeing the same track id.
    if (hasTrack_ && info->title == shownTitle_ && info->playbackDuration == shownDuration_ &&
        artHash == shownArtworkHash_)
        return;
    hasTrack_ = true;
    // Each change gives a new track id and a new file name. For example, process 1234 on its third
    // track writes now-playing-1234-3.png.
    ++trackNumber_;
    shownTitle_ = info->title;
    shownDuration_ = info->playbackDuration;
    shownArtworkHash_ = artHash;
    // The previous picture is deleted before the new one is written, so at most one artwork file
    // exists per process.
    removeArtworkFile();
    if (info->artwork) {
        // A new name for every picture: the desktop caches pictures by address.
        std::string path = AppContainer::caches() + "/now-playing-" + std::to_string(getpid()) + "-" +
                           std::to_string(trackNumber_) + ".png";
        std::string png = info->artwork->pngData();
        // Empty PNG data writes nothing. A short write or a failed close removes the file, and
        // artworkPath_ stays empty, which keeps mpris:artUrl out of the metadata.
        if (FILE* f = png.empty() ? nullptr : std::fopen(path.c_str(), "wb")) {
            const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
            if (std::fclose(f) == 0 && written)
                artworkPath_ = path;
            else
                std::remove(path.c_str());
        }
    }
}

void MprisService::removeArtworkFile() {
    if (!artworkPath_.empty()) std::remove(artworkPath_.c_str());
    artworkPath_.clear();
}

GVariant* MprisService::metadata() {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    // MPRIS requires a track id even when there is no track, so the no-track path is the only
    // entry.
    if (!hasTrack_) {
        g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(kNoTrack));
        return g_variant_builder_end(&b);
    }
    std::string track = "/org/mpris/MediaPlayer2/tarskdl/track" + std::to_string(trackNumber_);
    g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(track.c_str()));
    if (shownTitle_)
        g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(shownTitle_->c_str()));
    if (shownDuration_)
        g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(microseconds(*shownDuration_)));
    if (!artworkPath_.empty()) {
        // The artwork is offered as a file URI; if the path cannot be converted, the key is
        // omitted.
        gchar* uri = g_filename_to_uri(artworkPath_.c_str(), nullptr, nullptr);
        if (uri) g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(uri));
        g_free(uri);
    }
    return g_variant_builder_end(&b);
}

// ---------------------------------------------------------------- properties

GVariant* MprisService::property(const char* interface, const char* name) {
    // Returns a new floating value, or nullptr for an unknown name; onGetProperty turns nullptr
    // into an UnknownProperty error.
    const std::string_view n(name);
    if (std::string_view(interface) == kRootInterface) {
        // Root properties are constants: no raising, quitting or track list, and no URI schemes or
        // MIME types to open.
        if (n == "CanQuit" || n == "CanRaise" || n == "HasTrackList") return g_variant_new_boolean(FALSE);
        if (n == "Identity") return g_variant_new_string("TarskDL");
        if (n == "DesktopEntry") return g_variant_new_string("tarskdl");
        if (n == "SupportedUriSchemes" || n == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
        return nullptr;
    }
    // Player properties are read live on every call and are not cached.
    auto& session = AudioSession::sharedInstance();
    auto& center = NowPlayingInfoCenter::defaultCenter();
    if (n == "PlaybackStatus") {
        switch (session.playbackStatus()) {
            case AudioSession::PlaybackStatus::Playing:
                return g_variant_new_string("Playing");
            case AudioSession::PlaybackStatus::Paused:
                return g_variant_new_string("Paused");
            // Any status other than playing or paused is reported as Stopped.
            default:
                return g_variant_new_string("Stopped");
        }
    }
    if (n == "Metadata") return metadata();
    if (n == "Volume") return g_variant_new_double(session.outputVolume());
    if (n == "Position") {
        // With no current player, Position reads 0.
        auto player = session.currentPlayer();
        return g_variant_new_int64(player ? microseconds(player->currentTime()) : 0);
    }
    // Minimum and maximum both equal 1.0, so desktops offer no other rate.
    if (n == "Rate" || n == "MinimumRate" || n == "MaximumRate") return g_variant_new_double(1.0);
    if (n == "CanGoNext") return g_variant_new_boolean(center.canGoNext());
    if (n == "CanGoPrevious") return g_variant_new_boolean(center.canGoPrevious());
    if (n == "CanPlay" || n == "CanPause" || n == "CanControl") return g_variant_new_boolean(TRUE);
    if (n == "CanSeek") return g_variant_new_boolean(FALSE);  // seeking requests are only logged
    return nullptr;
}

// True means the write was accepted; false makes onSetProperty reply that the property is
// read-only. Volume goes to the audio session, while a Rate write is accepted and has no effect.
bool MprisService::setProperty(const char* interface, const char* name, GVariant* value) {
    if (std::string_view(interface) != kPlayerInterface) return false;
    const std::string_view n(name);
    if (n == "Volume") {
        AudioSession::sharedInstance().setOutputVolume(g_variant_get_double(value));
        return true;
    }
    return n == "Rate";  // the rate stays 1.0
}

void MprisService::emitChanges() {
    // Nothing is sent while unexported, and sent_ is cleared again on the next export.
    if (!isExported()) return;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    bool any = false;
    for (std::size_t i = 0; i < std::size(kAnnounced); ++i) {
        // Sinking takes ownership of the floating value, so it can either be kept in sent_ or
        // dropped here.
        GVariant* now = g_variant_ref_sink(property(kPlayerInterface, kAnnounced[i]));
        if (sent_[i] && g_variant_equal(sent_[i].get(), now)) {
            g_variant_unref(now);
            continue;
        }
        g_variant_builder_add(&changed, "{sv}", kAnnounced[i], now);
        sent_[i].reset(now);
        any = true;
    }
    // When nothing changed, the builder must be cleared, because it was never ended.
    if (!any) {
        g_variant_builder_clear(&changed);
        return;
    }
    // The invalidated list is empty and Position is not announced, so listeners have to read it
    // themselves.
    g_dbus_connection_emit_signal(connection_, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr), nullptr);
}

// ---------------------------------------------------------------- calls

void MprisService::handleCall(const char* interface, const char* method, GVariant* parameters,
                              GDBusMethodInvocation* invocation) {
    const std::string_view m(method);
    if (std::string_view(interface) == kPlayerInterface) {
        for (const auto& e : kMethodEvents) {
            if (e.method != m) continue;
            // The caller gets its reply before the event is dispatched, so the reply does not wait
            // on the application's handling.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            Application::shared().sendRemoteControlEvent(e.subtype);
            return;
        }
        if (m == "Seek") {
            gint64 offset = 0;
            // The offset is in microseconds; only its sign reaches sendSeeking.
            g_variant_get(parameters, "(x)", &offset);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            sendSeeking(offset);
            return;
        }
        if (m == "SetPosition") {
            const char* track = nullptr;
            gint64 position = 0;
            // The track id is read but not used. For example, position 30000000 with current time
            // 10000000 gives +20000000, which sends one forward pair.
            g_variant_get(parameters, "(&ox)", &track, &position);
            auto player = AudioSession::sharedInstance().currentPlayer();
            const int64_t now = player ? microseconds(player->currentTime()) : 0;
            g_dbus_method_invocation_return_value(invocation, nullptr);
            sendSeeking(position - now);
            return;
        }
        if (m == "OpenUri") {
            // OpenUri is refused with an error, matching the empty SupportedUriSchemes list.
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                       "Opening addresses is not supported");
            return;
        }
    }
    // Raise and Quit: CanRaise and CanQuit are false, so they do nothing.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void MprisService::onMethodCall(GDBusConnection*, const char*, const char*, const char* interface,
                                const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                gpointer self) {
    // These static trampolines recover the service from the user data given at registration.
    static_cast<MprisService*>(self)->handleCall(interface, method, parameters, invocation);
}

GVariant* MprisService::onGetProperty(GDBusConnection*, const char*, const char*, const char* interface,
                                      const char* name, GError** error, gpointer self) {
    GVariant* value = static_cast<MprisService*>(self)->property(interface, name);
    // A nullptr from property is reported as an unknown property.
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
    return value;
}

gboolean MprisService::onSetProperty(GDBusConnection*, const char*, const char*, const char* interface,
                                     const char* name, GVariant* value, GError** error, gpointer self) {
    if (static_cast<MprisService*>(self)->setProperty(interface, name, value)) return TRUE;
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "Property %s cannot be set", name);
    return FALSE;
}

}  // namespace tdl
