/*
 * Loads one settings schema property list at construction and groups its PreferenceSpecifiers into
 * sections. Each group specifier opens a section and supplies its title, and other entries join
 * the last section. An untitled section is created for entries before the first group. Specifier
 * texts go through localizedString. Lookups by section, index path or key return 0, "" or null for
 * input out of range instead of failing.
 */
#include "platform/ui/SettingsReader.h"

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"

namespace tdl {

std::string SettingsReader::defaultBundlePath() {
    return AppContainer::resourcePath("Settings.bundle");
}

SettingsReader::SettingsReader(std::string file, std::string bundlePath)
    : file_(std::move(file)), bundlePath_(std::move(bundlePath)) {
    load();
}

void SettingsReader::load() {
    // A name that walks out of the bundle is not a schema of ours.
    if (file_.empty() || file_.find('/') != std::string::npos || file_.find("..") != std::string::npos) {
        logLine("Settings schema name refused: %s", file_.c_str());
        return;
    }
    PlistValue root = PlistValue::readFile(bundlePath_ + "/" + file_ + ".plist");
    const PlistValue::Array* entries = root["PreferenceSpecifiers"].array();
    if (!entries) {
        logLine("Settings schema %s has no PreferenceSpecifiers", file_.c_str());
        return;
    }
    // Set once the array exists, even if no entry turns into a row.
    loaded_ = true;
    // Strings of the schema: <lang>.lproj/<StringsTable or file>.strings, as a property list.
    std::string table = root["StringsTable"].toText().value_or(file_);
    if (table.find('/') == std::string::npos && table.find("..") == std::string::npos) {
        // en.lproj is tried before Base.lproj, and the first file that reads as a dictionary wins.
        // If neither does, texts stay as written.
        for (const char* lang : {"en.lproj", "Base.lproj"}) {
            PlistValue s = PlistValue::readFile(bundlePath_ + "/" + lang + "/" + table + ".strings");
            if (s.dict()) {
                strings_ = std::move(s);
                break;
            }
        }
    }
    auto localize = [this](const std::string& text) { return localizedString(text); };
    for (const PlistValue& entry : *entries) {
        const PlistValue::Dict* fields = entry.dict();
        if (!fields) continue;
        auto specifier = std::make_shared<SettingsSpecifier>(*fields, localize);
        if (specifier->type() == kPSGroupSpecifier) {
            sections_.push_back(Section{specifier, {}});
            continue;
        }
        // Holds entries that come before any group specifier.
        if (sections_.empty()) sections_.push_back(Section{});
        sections_.back().rows.push_back(std::move(specifier));
    }
}

int SettingsReader::numberOfRowsForSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(sections_[section].rows.size());
}

std::string SettingsReader::titleForSection(int section) const {
    if (section < 0 || section >= numberOfSections() || !sections_[section].group) return "";
    return sections_[section].group->title();
}

std::shared_ptr<SettingsSpecifier> SettingsReader::specifierForIndexPath(const IndexPath& indexPath) const {
    // An out-of-range section has 0 rows, so this check also rejects it before indexing.
    if (indexPath.row < 0 || indexPath.row >= numberOfRowsForSection(indexPath.section)) return nullptr;
    return sections_[indexPath.section].rows[indexPath.row];
}

std::shared_ptr<SettingsSpecifier> SettingsReader::specifierForKey(const std::string& key) const {
    // Without this guard, an empty key could match a row that has no key.
    if (key.empty()) return nullptr;
    for (const Section& s : sections_)
        for (const auto& row : s.rows)
            if (row->key() == key) return row;
    return nullptr;
}

std::string SettingsReader::pathForImageNamed(const std::string& name) const {
    if (name.empty()) return "";
    // Only joins the paths; whether the file exists is not checked.
    return bundlePath_ + "/" + name;
}

std::string SettingsReader::localizedString(const std::string& text) const {
    if (const PlistValue::Dict* d = strings_.dict()) {
        auto it = d->find(text);
        if (it != d->end())
            if (auto s = it->second.toText()) return *s;
    }
    return text;
}

}  // namespace tdl
