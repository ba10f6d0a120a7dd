#pragma once
// Reads a settings schema (Settings.bundle/<file>.plist, its list
// PreferenceSpecifiers) into sections of rows: a group entry starts a
// section; rows before the first group form an untitled section.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/SettingsSpecifier.h"

namespace tdl {

// Posted with the changed key (a std::string) as object whenever a settings
// screen stores a value the user chose.
inline constexpr const char* kSettingChangedNotificationName = "kAppSettingChanged";

class SettingsReader {
  public:
    // The resources' settings bundle.
    static std::string defaultBundlePath();

    // file: the schema's name without ".plist" ("Root"). A missing or
    // unreadable schema reads as no sections.
    explicit SettingsReader(std::string file, std::string bundlePath = defaultBundlePath());
    // Its specifiers refer back to it for their strings.
    SettingsReader(const SettingsReader&) = delete;
    SettingsReader& operator=(const SettingsReader&) = delete;

    const std::string& file() const { return file_; }
    const std::string& bundlePath() const { return bundlePath_; }
    bool isLoaded() const { return loaded_; }

    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfRowsForSection(int section) const;
    // "" for an untitled section.
    std::string titleForSection(int section) const;
    // nullptr outside the table.
    std::shared_ptr<SettingsSpecifier> specifierForIndexPath(const IndexPath& indexPath) const;
    std::shared_ptr<SettingsSpecifier> specifierForKey(const std::string& key) const;
    // The full path of an image the schema names (inside the bundle).
    std::string pathForImageNamed(const std::string& name) const;
    // A text through the schema's strings table (the text itself when it has none).
    std::string localizedString(const std::string& text) const;

  private:
    struct Section {
        std::shared_ptr<SettingsSpecifier> group;  // nullptr for the leading untitled section
        std::vector<std::shared_ptr<SettingsSpecifier>> rows;
    };
    void load();

    std::string file_, bundlePath_;
    bool loaded_ = false;
    std::vector<Section> sections_;
    PlistValue strings_;
};

}  // namespace tdl
