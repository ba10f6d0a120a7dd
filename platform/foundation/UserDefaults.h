#pragma once
// The user-defaults store: a registration domain in memory under a persistent
// domain kept as one plist file in the container's Library/Preferences.
// Reads look in the persistent domain first, then the registration domain.
// A file that cannot be read as a dictionary is moved aside (name +
// ".corrupt-<date>") and the store starts empty; nothing is deleted. Temporary
// files of interrupted writes older than ten minutes are cleared at load.
// Safe to use from several threads.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/PlistValue.h"
#include "platform/foundation/Singleton.h"

namespace tdl {

class UserDefaults {
  public:
    // The store of the current app container (created on first use).
    static UserDefaults& standard();
    // Tests and container changes: drop the shared store; the next standard() loads again.
    static void resetSharedInstance();

    explicit UserDefaults(std::string path);
    // The file of the standard store inside a container's preferences folder.
    static constexpr const char* kFileName = "tarskdl.plist";

    void registerDefaults(const PlistValue::Dict& defaults);

    // Absent (in both domains) is nullopt, never a zero.
    std::optional<PlistValue> objectForKey(std::string_view key) const;
    // True only when the persistent domain holds the key.
    bool hasPersistentValue(std::string_view key) const;

    // Typed reads with the platform's conversions; absent reads as NO / 0 / 0.0 / nullopt.
    bool boolForKey(std::string_view key) const;
    int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    float floatForKey(std::string_view key) const { return static_cast<float>(doubleForKey(key)); }
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<PlistValue::Array> arrayForKey(std::string_view key) const;
    std::optional<PlistValue::Dict> dictionaryForKey(std::string_view key) const;

    void setObject(std::string_view key, PlistValue value);
    void setBool(std::string_view key, bool v) { setObject(key, PlistValue(v)); }
    void setInteger(std::string_view key, int64_t v) { setObject(key, PlistValue(v)); }
    void setDouble(std::string_view key, double v) { setObject(key, PlistValue(v)); }
    void setString(std::string_view key, std::string v) { setObject(key, PlistValue(std::move(v))); }
    void removeObject(std::string_view key);

    // Writes the persistent domain atomically (an interrupted write leaves the
    // old file whole); false when the write failed. Nothing is written when
    // nothing changed since the last load or write.
    bool synchronize();
    // The persistent domain as it is in memory.
    PlistValue::Dict persistentDomain() const;

    const std::string& path() const { return path_; }

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<UserDefaults>& holder();
    void load();
    std::optional<PlistValue> lookup(std::string_view key) const;  // caller holds mutex_
    mutable std::mutex mutex_;
    std::string path_;
    PlistValue::Dict persistent_;
    PlistValue::Dict registered_;
    bool dirty_ = false;
};

}  // namespace tdl
