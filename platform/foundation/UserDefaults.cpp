/*
 * Keeps one plist file's dictionary in memory as the persistent domain, with a second in-memory
 * dictionary of registered defaults beneath it that is never written. The constructor loads the
 * file at once; reads look in the persistent dictionary first, setters only change memory and set
 * dirty_, and synchronize writes the whole persistent dictionary back as a binary plist. Every
 * member that touches the dictionaries locks mutex_, either itself or through objectForKey or
 * setObject. The shared store is made by a Singleton from the container's preferences folder on
 * first use of standard(), and resetSharedInstance drops it so the next standard() reads the file
 * again.
 */
#include "platform/foundation/UserDefaults.h"

#include <glib.h>

#include <memory>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

namespace tdl {

namespace {

// UTC time as fourteen digits with a dash between the date and the time part; "unknown" stands in
// if GLib cannot format it.
std::string timestamp() {
    GDateTime* now = g_date_time_new_now_utc();
    gchar* text = g_date_time_format(now, "%Y%m%d-%H%M%S");
    std::string out = text ? text : "unknown";
    g_free(text);
    g_date_time_unref(now);
    return out;
}

// Moves an unreadable preferences file out of the way under a free name.
void keepAside(const std::string& path) {
    // The first candidate is path + ".corrupt-" + stamp; while a file of that name exists, "-1",
    // "-2" and so on are appended to the stamped name. At most 999 numbered names are tried, and
    // the move then goes to the last one tried.
    std::string base = path + ".corrupt-" + timestamp();
    std::string target = base;
    for (int i = 1; FileManager::exists(target) && i < 1000; ++i) target = base + "-" + std::to_string(i);
    std::string error;
    // When the move fails the unreadable file stays where it is; since load leaves dirty_ false,
    // synchronize does not write over it until something is stored.
    if (FileManager::move(path, target, &error))
        logLine("The preferences file %s could not be read; kept it as %s and started empty", path.c_str(),
                target.c_str());
    else
        logLine("The preferences file %s could not be read nor moved aside (%s); started empty", path.c_str(),
                error.c_str());
}

// Temporary files of writes that a crash interrupted. Old ones only: a young
// one may belong to a write under way.
void removeStaleTemporaryFiles(const std::string& path) {
    // Ten minutes, compared with the file's modification time.
    constexpr double kStaleSeconds = 600;
    std::string dir = FileManager::deletingLastPathComponent(path);
    // Only names that begin with a dot, the preferences file's own name and ".tmp-" are touched,
    // so for the standard store they start ".tarskdl.plist.tmp-".
    std::string prefix = "." + FileManager::lastPathComponent(path) + ".tmp-";
    // g_get_real_time counts microseconds; dividing by 1e6 gives seconds, the unit that
    // modificationDate is compared in.
    double now = double(g_get_real_time()) / 1e6;
    // A bare file name has no folder part, so the current directory is listed instead of an empty
    // path.
    for (const auto& name : FileManager::contentsOfDirectory(dir.empty() ? "." : dir)) {
        if (name.rfind(prefix, 0) != 0) continue;
        std::string full = FileManager::join(dir, name);
        auto attrs = FileManager::attributes(full);
        // Entries whose attributes cannot be read, and folders, are left alone.
        if (attrs && !attrs->isDirectory && now - attrs->modificationDate > kStaleSeconds)
            FileManager::remove(full);
    }
}

}  // namespace

Singleton<UserDefaults>& UserDefaults::holder() {
    // The store of the test's container: whoever changes the container resets it.
    static Singleton<UserDefaults> s({
        .make =
            [] {
                // The path is taken when the instance is made, so after a reset the next store
                // follows the container's preferences folder as it is then.
                return std::make_shared<UserDefaults>(
                    FileManager::join(AppContainer::preferences(), kFileName));
            },
        .resetWithOthers = false,
    });
    return s;
}

UserDefaults& UserDefaults::standard() {
    // Dereferencing the holder yields the shared instance, which the make function above builds
    // when none exists yet.
    return *holder();
}

void UserDefaults::resetSharedInstance() {
    holder().reset();
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
    // Loading in the constructor means a new instance always starts from the file as it is on
    // disk.
    load();
}

void UserDefaults::load() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Memory is cleared first, so a missing file, a folder or an unreadable file each leave an
    // empty persistent domain that counts as unchanged; registered defaults are kept.
    persistent_.clear();
    dirty_ = false;
    removeStaleTemporaryFiles(path_);
    if (!FileManager::exists(path_)) return;
    if (FileManager::isDirectory(path_)) {
        logLine("The preferences file %s is a folder; starting empty", path_.c_str());
        return;
    }
    // Only a dictionary at the top level is accepted; any other result, a failed read included,
    // sends the file aside.
    PlistValue v = PlistValue::readFile(path_);
    if (PlistValue::Dict* d = v.dict()) {
        persistent_ = std::move(*d);
        return;
    }
    keepAside(path_);
}

void UserDefaults::registerDefaults(const PlistValue::Dict& defaults) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A key registered again takes the later value; registered values answer reads only where the
    // persistent domain has no value for the key.
    for (const auto& [k, v] : defaults) registered_[k] = v;
}

std::optional<PlistValue> UserDefaults::lookup(std::string_view key) const {
    std::string k(key);
    // Persistent values win: a key set by the user hides the registered default until it is
    // removed.
    if (auto it = persistent_.find(k); it != persistent_.end()) return it->second;
    if (auto it = registered_.find(k); it != registered_.end()) return it->second;
    return std::nullopt;
}

std::optional<PlistValue> UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lookup(key);
}

bool UserDefaults::hasPersistentValue(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return persistent_.count(std::string(key)) > 0;
}

bool UserDefaults::boolForKey(std::string_view key) const {
    auto v = objectForKey(key);
    // A value that is present but does not convert to a bool reads as false, the same as an absent
    // key.
    return v ? v->toBool().value_or(false) : false;
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
    auto v = objectForKey(key);
    return v ? v->toInteger().value_or(0) : 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    auto v = objectForKey(key);
    return v ? v->toReal().value_or(0.0) : 0.0;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v) return std::nullopt;
    // Present but not convertible to text still comes back as nullopt, through toText.
    return v->toText();
}

std::optional<PlistValue::Array> UserDefaults::arrayForKey(std::string_view key) const {
    auto v = objectForKey(key);
    // No conversion happens here: a value of another type reads as nullopt, like an absent key.
    if (!v || !v->array()) return std::nullopt;
    return *v->array();
}

std::optional<PlistValue::Dict> UserDefaults::dictionaryForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v || !v->dict()) return std::nullopt;
    return *v->dict();
}

void UserDefaults::setObject(std::string_view key, PlistValue value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Storing nothing removes the key, as storing nil does.
    if (value.isNone()) {
        // Removing a key that was not there leaves dirty_ as it was; for example, a clean store
        // stays clean after removing a key it never held, while an earlier unsaved change keeps
        // dirty_ true.
        dirty_ = persistent_.erase(std::string(key)) > 0 || dirty_;
        return;
    }
    persistent_[std::string(key)] = std::move(value);
    dirty_ = true;
}

void UserDefaults::removeObject(std::string_view key) {
    // This relies on a default-constructed PlistValue reporting isNone, which turns the set into
    // an erase.
    setObject(key, PlistValue());
}

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Unchanged and already on disk: nothing to write.
    if (!dirty_ && FileManager::exists(path_)) return true;
    // Unchanged and empty with no file: no empty file is created. An unchanged, non-empty domain
    // whose file has vanished falls through and is written again.
    if (!dirty_ && persistent_.empty()) return true;
    std::string dir = FileManager::deletingLastPathComponent(path_);
    // The preferences folder is created first, so the first write in a new container does not fail
    // for want of it.
    if (!dir.empty()) FileManager::createDirectory(dir, true);
    if (!PlistValue(persistent_).writeFile(path_, PlistValue::Format::Binary)) {
        logLine("Cannot write the preferences file %s", path_.c_str());
        // dirty_ stays set, so a later call tries the write again.
        return false;
    }
    dirty_ = false;
    return true;
}

PlistValue::Dict UserDefaults::persistentDomain() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy taken under the lock; later changes to the store do not show in it.
    return persistent_;
}

}  // namespace tdl
