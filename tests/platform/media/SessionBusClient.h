#pragma once
// A second connection to the session bus, as the desktop's media controls
// (or playerctl) have: calls to the program's MPRIS player that let the main
// loop run while they wait, since the program answers there.
#include <gio/gio.h>

#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/media/MprisService.h"

namespace mediatest {

// The test's own session bus, started once per process before its first use:
// test programs run side by side on one session bus, and the player's
// well-known name must not be taken by another program's test meanwhile.
class PrivateSessionBus {
  public:
    PrivateSessionBus() {
        static GTestDBus* bus = [] {
            if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return static_cast<GTestDBus*>(nullptr);
            GTestDBus* made = g_test_dbus_new(G_TEST_DBUS_NONE);
            g_test_dbus_up(made);  // sets DBUS_SESSION_BUS_ADDRESS; ends with the process
            return made;
        }();
        (void)bus;
    }
};

class SessionBusClient {
  public:
    SessionBusClient() {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!address) return;
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
    }
    ~SessionBusClient() {
        if (!connection_) return;
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);  // gives up names it holds
        g_object_unref(connection_);
    }
    SessionBusClient(const SessionBusClient&) = delete;
    SessionBusClient& operator=(const SessionBusClient&) = delete;

    GDBusConnection* connection() const { return connection_; }
    explicit operator bool() const { return connection_ != nullptr; }

    // A call to the player object; the reply (owned by the caller) or nullptr
    // with the error's text in error.
    GVariant* call(const char* interface, const char* method, GVariant* parameters = nullptr,
                   std::string* error = nullptr) {
        struct Reply {
            bool done = false;
            GVariant* value = nullptr;
            std::string error;
        } reply;
        g_dbus_connection_call(
            connection_, tdl::MprisService::sharedInstance().busName().c_str(),
            tdl::MprisService::kObjectPath, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
            5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* r = static_cast<Reply*>(data);
                GError* e = nullptr;
                r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &e);
                if (e) {
                    r->error = e->message;
                    g_error_free(e);
                }
                r->done = true;
            },
            &reply);
        tdl::RunLoop::runUntil([&] { return reply.done; }, 10);
        if (error) *error = reply.error;
        return reply.value;
    }

    // A property of the player interface (owned by the caller); nullptr when it cannot be read.
    GVariant* playerProperty(const char* name) {
        GVariant* reply = call("org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.mpris.MediaPlayer2.Player", name));
        if (!reply) return nullptr;
        GVariant* inner = nullptr;
        g_variant_get(reply, "(v)", &inner);
        g_variant_unref(reply);
        return inner;
    }

  private:
    GDBusConnection* connection_ = nullptr;
};

}  // namespace mediatest
