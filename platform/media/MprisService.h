#pragma once
// The desktop's media controls (media keys, headset buttons, the lock screen
// and panel players) reach the program through MPRIS 2 on the session bus.
// While the application receives remote-control events, the player object is
// exported under "org.mpris.MediaPlayer2.tarskdl": its Play, Pause,
// PlayPause, Stop, Next and Previous calls arrive as remote-control events,
// Seek and SetPosition as seeking events; its Metadata shows the
// now-playing information (the artwork as a PNG file in the caches folder)
// and its PlaybackStatus follows the audio session's current player.
#include <gio/gio.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Singleton.h"

namespace tdl {

class MprisService {
  public:
    static constexpr const char* kBusName = "org.mpris.MediaPlayer2.tarskdl";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

    static MprisService& sharedInstance();

    // Connects to the session bus and follows the application from now on;
    // false (once logged) when there is no session bus.
    bool start();
    // Unexports, forgets the connection and stops following (tests, exit).
    void stop();

    bool isExported() const { return registrations_[0] != 0; }
    // The name owned while exported: kBusName, or kBusName plus
    // ".instance<pid>" when another program already holds it; "" otherwise.
    const std::string& busName() const { return ownedName_; }
    // The artwork file the metadata points at; "" when none.
    const std::string& artworkPath() const { return artworkPath_; }

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<MprisService>& holder();
    MprisService() = default;
    void sync();
    void exportObject();
    void unexportObject();
    void emitChanges();
    void refreshTrack();
    GVariant* property(const char* interface, const char* name);
    GVariant* metadata();
    void handleCall(const char* interface, const char* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation);
    bool setProperty(const char* interface, const char* name, GVariant* value);
    void removeArtworkFile();

    static void onMethodCall(GDBusConnection*, const char*, const char*, const char* interface,
                             const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer self);
    static GVariant* onGetProperty(GDBusConnection*, const char*, const char*, const char* interface,
                                   const char* name, GError** error, gpointer self);
    static gboolean onSetProperty(GDBusConnection*, const char*, const char*, const char* interface,
                                  const char* name, GVariant* value, GError** error, gpointer self);

    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* introspection_ = nullptr;
    bool started_ = false;
    bool noBusLogged_ = false;
    unsigned registrations_[2] = {0, 0};
    std::string ownedName_;
    // The track shown: a number that changes with the now-playing information.
    unsigned long trackNumber_ = 0;
    bool hasTrack_ = false;
    std::optional<std::string> shownTitle_;
    std::optional<double> shownDuration_;
    std::size_t shownArtworkHash_ = 0;
    std::string artworkPath_;
    struct VariantUnref {
        void operator()(GVariant* v) const {
            if (v) g_variant_unref(v);
        }
    };
    // The player's properties last announced in PropertiesChanged.
    std::array<std::unique_ptr<GVariant, VariantUnref>, 5> sent_;
};

}  // namespace tdl
