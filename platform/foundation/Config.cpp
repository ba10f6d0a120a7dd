/*
 * Reads Config.plist from the resources folder on the first call that needs it and keeps it, under
 * a mutex, as a dictionary. set() changes only the copy in memory, and reload() reads the file
 * again.
 */
#include "platform/foundation/Config.h"

#include <mutex>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

namespace tdl::Config {

namespace {

std::mutex g_mutex;
bool g_loaded = false;  // guarded by g_mutex
PlistValue g_values;    // guarded by g_mutex; always a dictionary once loaded

void loadLocked() {
    std::string path = AppContainer::resourcePath("Config.plist");
    PlistValue v = PlistValue::readFile(path);
    // A missing or unreadable file, or a root that is not a dictionary, leaves an empty
    // dictionary. Only a file that exists produces a log line.
    if (!v.dict()) {
        if (FileManager::exists(path))
            logLine("Config.plist at %s is not a dictionary; nothing is configured", path.c_str());
        v = PlistValue(PlistValue::Dict{});
    }
    g_values = std::move(v);
    g_loaded = true;
}

void ensureLoaded() {
    if (!g_loaded) loadLocked();
}

}  // namespace

std::string value(std::string_view key) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ensureLoaded();
    const PlistValue& v = g_values[key];
    if (const std::string* s = v.string()) return *s;
    // A value that is not a string, such as a number, is turned into text. One with no text form
    // gives an empty string.
    return v.toText().value_or("");
}

bool isConfigured(std::string_view key) {
    return !value(key).empty();
}

const PlistValue& all() {
    std::lock_guard<std::mutex> lock(g_mutex);
    ensureLoaded();
    return g_values;
}

void set(std::string_view key, std::string v) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ensureLoaded();
    (*g_values.dict())[std::string(key)] = PlistValue(std::move(v));
}

void reload() {
    std::lock_guard<std::mutex> lock(g_mutex);
    loadLocked();
}

}  // namespace tdl::Config
