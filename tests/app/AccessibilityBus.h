#pragma once
// A desktop's accessibility bus for tests that read the program as a screen
// reader does: a private D-Bus daemon with the registry, a session that points
// the program at it, and a client that walks every object the program shows.
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/RunLoop.h"

namespace tdl::testing {

inline constexpr const char* kBusConfig = "/usr/share/defaults/at-spi2/accessibility.conf";
inline constexpr const char* kRegistry = "/usr/libexec/at-spi2-registryd";

struct Unref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, Unref>;

// A desktop's accessibility bus, private to the test: its own D-Bus daemon
// and the registry that screen readers ask for the running programs.
class AccessibilityBus {
  public:
    AccessibilityBus() {
        if (!g_file_test(kBusConfig, G_FILE_TEST_EXISTS) ||
            !g_file_test(kRegistry, G_FILE_TEST_IS_EXECUTABLE))
            return;
        GError* error = nullptr;
        GPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE));
        // Both end with the test, even when it is stopped by a fault.
        g_subprocess_launcher_set_child_setup(
            launcher.get(), [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, nullptr);
        daemon_.reset(
            g_subprocess_launcher_spawn(launcher.get(), &error, "dbus-daemon", "--nofork", "--print-address",
                                        (std::string("--config-file=") + kBusConfig).c_str(), nullptr));
        if (!daemon_) {
            g_clear_error(&error);
            return;
        }
        GPtr<GDataInputStream> in(g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_.get())));
        gsize length = 0;
        char* line = g_data_input_stream_read_line_utf8(in.get(), &length, nullptr, nullptr);
        if (line) address_ = line;
        g_free(line);
        if (address_.empty()) return;
        g_subprocess_launcher_set_flags(launcher.get(), G_SUBPROCESS_FLAGS_NONE);
        g_subprocess_launcher_setenv(launcher.get(), "AT_SPI_BUS_ADDRESS", address_.c_str(), TRUE);
        registry_.reset(g_subprocess_launcher_spawn(launcher.get(), &error, kRegistry, nullptr));
        g_clear_error(&error);
    }
    ~AccessibilityBus() {
        for (GSubprocess* p : {registry_.get(), daemon_.get()})
            if (p) {
                g_subprocess_force_exit(p);
                g_subprocess_wait(p, nullptr, nullptr);
            }
    }
    bool running() const { return registry_ && !address_.empty(); }
    const std::string& address() const { return address_; }

  private:
    GPtr<GSubprocess> daemon_, registry_;
    std::string address_;
};

// A reference to an accessible object: its owner's bus name and its path.
using Ref = std::pair<std::string, std::string>;

inline GVariant* call(GDBusConnection* bus, const Ref& ref, const char* interface, const char* method,
                      GVariant* arguments, const char* replyType) {
    return g_dbus_connection_call_sync(bus, ref.first.c_str(), ref.second.c_str(), interface, method,
                                       arguments, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, 10000,
                                       nullptr, nullptr);
}

inline std::vector<Ref> childrenOf(GDBusConnection* bus, const Ref& ref) {
    std::vector<Ref> out;
    GVariant* reply = call(bus, ref, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))");
    if (!reply) return out;
    GVariantIter* it = nullptr;
    g_variant_get(reply, "(a(so))", &it);
    const char *name = nullptr, *path = nullptr;
    while (g_variant_iter_next(it, "(&s&o)", &name, &path)) out.emplace_back(name, path);
    g_variant_iter_free(it);
    g_variant_unref(reply);
    return out;
}

// A string property of an accessible object ("" when it has none).
inline std::string stringProperty(GDBusConnection* bus, const Ref& ref, const char* interface,
                                  const char* name) {
    GVariant* reply = call(bus, ref, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", interface, name), "(v)");
    if (!reply) return {};
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::string text =
        g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
    g_variant_unref(value);
    g_variant_unref(reply);
    return text;
}

inline std::string roleOf(GDBusConnection* bus, const Ref& ref) {
    GVariant* reply = call(bus, ref, "org.a11y.atspi.Accessible", "GetRoleName", nullptr, "(s)");
    if (!reply) return {};
    const char* role = nullptr;
    g_variant_get(reply, "(&s)", &role);
    std::string out = role ? role : "";
    g_variant_unref(reply);
    return out;
}

// Where an object says it lies, in its window's coordinates (false when it
// does not say).
inline bool extentsOf(GDBusConnection* bus, const Ref& ref, Rect& out) {
    constexpr guint32 kWindowCoordinates = 1;
    GVariant* reply = call(bus, ref, "org.a11y.atspi.Component", "GetExtents",
                           g_variant_new("(u)", kWindowCoordinates), "((iiii))");
    if (!reply) return false;
    gint32 x = 0, y = 0, w = 0, h = 0;
    g_variant_get(reply, "((iiii))", &x, &y, &w, &h);
    g_variant_unref(reply);
    out = Rect(x, y, w, h);
    return true;
}

// What a screen reader is told of one object.
struct Announced {
    std::string role, name, description;
    // Where it lies in its window (read for controls when asked).
    std::optional<Rect> extents;
};

inline bool isControl(const std::string& role);

// Every object under the registry's applications (breadth first), as a
// screen reader's review of the screen reads them; with controlExtents, where
// each control lies. Empty when no program registered.
inline std::vector<Announced> readTree(const std::string& address, bool controlExtents = false) {
    std::vector<Announced> out;
    GError* error = nullptr;
    GPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    g_clear_error(&error);
    if (!bus) return out;
    const Ref registry{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
    std::deque<Ref> queue;
    for (int attempt = 0; attempt < 100 && queue.empty(); ++attempt) {
        for (auto& app : childrenOf(bus.get(), registry)) queue.push_back(app);
        if (queue.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (size_t visited = 0; !queue.empty() && visited < 20000; ++visited) {
        Ref ref = queue.front();
        queue.pop_front();
        Announced a;
        a.role = roleOf(bus.get(), ref);
        a.name = stringProperty(bus.get(), ref, "org.a11y.atspi.Accessible", "Name");
        if (a.role == "slider")
            a.description = stringProperty(bus.get(), ref, "org.a11y.atspi.Accessible", "Description");
        if (controlExtents && (isControl(a.role) || a.role == "text box")) {
            Rect r;
            if (extentsOf(bus.get(), ref, r)) a.extents = r;
        }
        out.push_back(std::move(a));
        for (auto& child : childrenOf(bus.get(), ref)) queue.push_back(std::move(child));
    }
    return out;
}

// The tree read on another thread while this one's loop answers the reader.
inline std::vector<Announced> readWhileServing(const std::string& address, bool controlExtents = false) {
    std::vector<Announced> tree;
    std::atomic<bool> read{false};
    std::thread reader([&] {
        tree = readTree(address, controlExtents);
        read = true;
    });
    RunLoop::runUntil([&] { return read.load(); }, 300);
    reader.join();
    return tree;
}

// Roles a user reaches to act on something: each must say what it is.
inline bool isControl(const std::string& role) {
    static const char* const kControls[] = {
        "button",    "push button", "toggle button", "check box", "radio button", "slider",   "spin button",
        "combo box", "switch",      "entry",         "text",      "link",         "menu item"};
    return std::find(std::begin(kControls), std::end(kControls), role) != std::end(kControls);
}

// GTK gives an object without a name its widget class's name ("GtkButton"),
// which is what a screen reader then says.
inline bool saysNothing(const std::string& name) {
    return name.empty() || g_type_from_name(name.c_str()) != 0;
}

// The program's accessibility goes to a private bus for the test's length.
class ScreenReaderSession {
  public:
    explicit ScreenReaderSession(const AccessibilityBus& bus) {
        // The program finds the bus as a desktop session announces it.
        g_setenv("AT_SPI_BUS_ADDRESS", bus.address().c_str(), TRUE);
        g_unsetenv("NO_AT_BRIDGE");
        g_unsetenv("GTK_A11Y");
    }
    ~ScreenReaderSession() { g_unsetenv("AT_SPI_BUS_ADDRESS"); }
};

}  // namespace tdl::testing
