/*
 * Reads this process's accessibility tree over the AT-SPI D-Bus interfaces. A worker thread asks
 * the session bus for the accessibility bus address, connects to that bus, finds the unique name
 * whose process id is this process, and walks the tree from the application root, reading each
 * node's name, description, role, showing state and numeric value. The calls are synchronous on
 * the worker because the answers come from this process's own main loop, which readOwn keeps
 * running until the worker sets done.
 */
#include "platform/testing/AccessibilityTree.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/foundation/RunLoop.h"

namespace tdl {

namespace {

// Each synchronous call gives up after this many milliseconds, so a silent peer costs at most five
// seconds per call.
constexpr int kCallTimeoutMs = 5000;
// Caps on the walk: after 20000 nodes no further children are read, and nodes at depth 200 are
// kept without their children, which bounds both time and recursion depth.
constexpr size_t kMaxNodes = 20000;
constexpr int kMaxDepth = 200;
// AT-SPI's state bit for "showing" (visible and mapped on screen).
constexpr unsigned kStateShowing = 25;

struct VariantDeleter {
    void operator()(GVariant* v) const {
        if (v) g_variant_unref(v);
    }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

struct Reader {
    GDBusConnection* bus = nullptr;  // the accessibility bus
    std::string error;
    // Nodes read so far across the whole walk, checked against kMaxNodes.
    size_t count = 0;

    VariantPtr call(const std::string& name, const std::string& path, const char* interface,
                    const char* method, GVariant* args, const char* replyType) {
        GError* err = nullptr;
        // GDBus checks the reply against replyType, so an answer of the wrong type fails like a
        // missing one. Null args send an empty body, and a floating args variant is consumed by
        // the call.
        GVariant* reply = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), interface, method,
                                                      args, replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &err);
        if (!reply) {
            // Only the first failure is kept, so the error a caller sees names the call that went
            // wrong first, e.g. "GetChildren: ...".
            if (error.empty()) error = std::string(method) + ": " + (err ? err->message : "no reply");
            if (err) g_error_free(err);
        }
        return VariantPtr(reply);
    }

    std::optional<std::string> stringProperty(const std::string& name, const std::string& path,
                                              const char* interface, const char* property) {
        // Standard Properties.Get answers with the value boxed in a variant. A failed call or a
        // non-string value yields nullopt, which read turns into an empty string.
        auto reply = call(name, path, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", interface, property), "(v)");
        if (!reply) return std::nullopt;
        GVariant* boxed = nullptr;
        g_variant_get(reply.get(), "(v)", &boxed);
        VariantPtr inner(boxed);
        if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
        return std::string(g_variant_get_string(inner.get(), nullptr));
    }

    std::vector<std::pair<std::string, std::string>> children(const std::string& name,
                                                              const std::string& path) {
        std::vector<std::pair<std::string, std::string>> out;
        // Each child comes as a bus name and object path, because a child may live on another
        // connection. A failed call yields no children.
        auto reply = call(name, path, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))");
        if (!reply) return out;
        GVariantIter* iter = nullptr;
        g_variant_get(reply.get(), "(a(so))", &iter);
        const char *bus = nullptr, *object = nullptr;
        while (g_variant_iter_next(iter, "(&s&o)", &bus, &object)) out.emplace_back(bus, object);
        g_variant_iter_free(iter);
        return out;
    }

    AccessibleNode read(const std::string& name, const std::string& path, int depth) {
        AccessibleNode node;
        // Counted before the node is read, so the node being read already counts toward kMaxNodes.
        ++count;
        node.name = stringProperty(name, path, "org.a11y.atspi.Accessible", "Name").value_or("");
        node.description =
            stringProperty(name, path, "org.a11y.atspi.Accessible", "Description").value_or("");
        // A field whose call fails keeps its default: an empty role, not showing, no value.
        if (auto role = call(name, path, "org.a11y.atspi.Accessible", "GetRoleName", nullptr, "(s)")) {
            const char* text = nullptr;
            g_variant_get(role.get(), "(&s)", &text);
            node.role = text;
        }
        if (auto state = call(name, path, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)")) {
            GVariantIter* iter = nullptr;
            g_variant_get(state.get(), "(au)", &iter);
            guint32 word = 0;
            // The state is an array of 32-bit words forming one bit set. Bit 25 lies in word 25 /
            // 32 = 0 at shift 25 % 32 = 25, so only the first word is tested.
            for (unsigned i = 0; g_variant_iter_next(iter, "u", &word); ++i)
                if (i == kStateShowing / 32) node.showing = (word >> (kStateShowing % 32)) & 1;
            g_variant_iter_free(iter);
        }
        if (auto interfaces =
                call(name, path, "org.a11y.atspi.Accessible", "GetInterfaces", nullptr, "(as)")) {
            GVariantIter* iter = nullptr;
            g_variant_get(interfaces.get(), "(as)", &iter);
            const char* interface = nullptr;
            bool hasValue = false;
            // Only objects that offer the Value interface are asked for CurrentValue, and only a
            // double answer is kept.
            while (g_variant_iter_next(iter, "&s", &interface))
                hasValue = hasValue || std::string_view(interface) == "org.a11y.atspi.Value";
            g_variant_iter_free(iter);
            if (hasValue) {
                auto reply = call(name, path, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.a11y.atspi.Value", "CurrentValue"), "(v)");
                if (reply) {
                    GVariant* boxed = nullptr;
                    g_variant_get(reply.get(), "(v)", &boxed);
                    VariantPtr inner(boxed);
                    if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_DOUBLE))
                        node.value = g_variant_get_double(inner.get());
                }
            }
        }
        // Nodes at kMaxDepth get no children. Once count reaches kMaxNodes the remaining siblings
        // are skipped, though the node being built is still returned.
        if (depth < kMaxDepth)
            for (const auto& [bus, object] : children(name, path)) {
                if (count >= kMaxNodes) break;
                node.children.push_back(read(bus, object, depth + 1));
            }
        return node;
    }

    // This process's name on the accessibility bus.
    std::optional<std::string> ownName() {
        // Lists every name on the accessibility bus and keeps the unique ones, which start with
        // ':'. It then asks the bus for each one's process id until one equals getpid().
        auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "ListNames", nullptr, "(as)");
        if (!reply) return std::nullopt;
        GVariantIter* iter = nullptr;
        g_variant_get(reply.get(), "(as)", &iter);
        std::vector<std::string> names;
        const char* n = nullptr;
        while (g_variant_iter_next(iter, "&s", &n))
            if (n[0] == ':') names.emplace_back(n);
        g_variant_iter_free(iter);
        const char* self = g_dbus_connection_get_unique_name(bus);
        for (const std::string& candidate : names) {
            // The reader's own connection also belongs to this process but is not the application,
            // so it is skipped before the process-id test.
            if (self && candidate == self) continue;
            auto pid = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "GetConnectionUnixProcessID", g_variant_new("(s)", candidate.c_str()), "(u)");
            if (!pid) continue;
            guint32 id = 0;
            g_variant_get(pid.get(), "(u)", &id);
            if (id == static_cast<guint32>(getpid())) return candidate;
        }
        // Reached when no other connection of this process answered with a matching process id.
        error = "this process is not on the accessibility bus";
        return std::nullopt;
    }
};

// The accessibility bus's address, asked of the session bus.
std::optional<std::string> accessibilityBusAddress(std::string& error) {
    GError* err = nullptr;
    // The session bus is used only to ask for the accessibility bus's address and is released
    // right after the call.
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!session) {
        error = std::string("no session bus: ") + (err ? err->message : "");
        if (err) g_error_free(err);
        return std::nullopt;
    }
    GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &err);
    g_object_unref(session);
    if (!reply) {
        error = std::string("no accessibility bus: ") + (err ? err->message : "");
        if (err) g_error_free(err);
        return std::nullopt;
    }
    const char* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    // Copied before the reply is freed, since the "&s" string points into the reply.
    std::string out = address;
    g_variant_unref(reply);
    return out;
}

}  // namespace

std::optional<AccessibleNode> AccessibilityTree::readOwn(std::string* error) {
    // Shared through a shared_ptr by the worker and the caller. done is atomic because the main
    // thread polls it while the worker sets it.
    struct Shared {
        std::atomic<bool> done{false};
        std::optional<AccessibleNode> tree;
        std::string error;
    };
    auto shared = std::make_shared<Shared>();
    std::thread worker([shared] {
        Reader reader;
        if (auto address = accessibilityBusAddress(reader.error)) {
            GError* err = nullptr;
            // MESSAGE_BUS_CONNECTION registers the connection with the bus, which gives it the
            // unique name that ownName skips.
            reader.bus = g_dbus_connection_new_for_address_sync(
                address->c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &err);
            if (!reader.bus) {
                reader.error =
                    std::string("cannot reach the accessibility bus: ") + (err ? err->message : "");
                if (err) g_error_free(err);
            } else {
                if (auto name = reader.ownName()) {
                    // A name was found, so errors left by other candidates, such as a failed
                    // process-id query, are dropped.
                    reader.error.clear();
                    shared->tree = reader.read(*name, "/org/a11y/atspi/accessible/root", 0);
                }
                g_dbus_connection_close_sync(reader.bus, nullptr, nullptr);
                g_object_unref(reader.bus);
            }
        }
        shared->error = reader.error;
        // Set after tree and error are written, so the caller reads them only once they are
        // complete.
        shared->done = true;
    });
    // The process answers the queries from its main loop.
    while (!shared->done) RunLoop::runFor(0.02);
    worker.join();
    // error is written whenever it is given. It may hold the first failed call of the walk even
    // when a tree is returned.
    if (error) *error = shared->error;
    return shared->tree;
}

// The given node itself is not added. Each child subtree is walked depth first and cut at the
// first node that is not showing, so showing nodes under a hidden parent are left out.
std::vector<const AccessibleNode*> AccessibilityTree::showing(const AccessibleNode& node) {
    std::vector<const AccessibleNode*> out;
    std::function<void(const AccessibleNode&)> walk = [&](const AccessibleNode& n) {
        if (!n.showing) return;
        out.push_back(&n);
        for (const auto& c : n.children) walk(c);
    };
    for (const auto& c : node.children) walk(c);
    return out;
}

}  // namespace tdl
