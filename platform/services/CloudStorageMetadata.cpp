/*
 * Turns the service's JSON entries and ISO 8601 dates into metadata.
 */
#include "platform/services/CloudStorageMetadata.h"

#include <glib.h>

#include <nlohmann/json.hpp>

namespace tdl {

std::optional<double> CloudStorageMetadata::parseDate(const std::string& text) {
    if (text.empty()) return std::nullopt;
    GDateTime* date = g_date_time_new_from_iso8601(text.c_str(), nullptr);
    if (!date) return std::nullopt;
    // Whole seconds plus the microseconds: "2015-05-12T15:50:38.5Z" gives 1431445838.5.
    double seconds = double(g_date_time_to_unix(date)) + double(g_date_time_get_microsecond(date)) / 1e6;
    g_date_time_unref(date);
    return seconds;
}

std::optional<CloudStorageMetadata> CloudStorageMetadata::fromJSON(const nlohmann::json& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto text = [&](const char* key) {
        auto it = entry.find(key);
        return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::string tag = text(".tag");
    CloudStorageMetadata m;
    m.name = text("name");
    m.path = text("path_display");
    // The path falls back to path_lower and then to "/" + name, so an entry with neither still
    // gets a path.
    if (m.path.empty()) m.path = text("path_lower");
    if (m.path.empty()) m.path = "/" + m.name;
    if (tag == "folder") {
        m.isDirectory = true;
        return m;
    }
    // An upload's answer carries no tag: a file is what has a revision.
    if (tag != "file" && !(tag.empty() && entry.contains("rev"))) return std::nullopt;
    m.rev = text("rev");
    auto modified = parseDate(text("server_modified"));
    // A file without a readable server_modified is dropped whole rather than given the date 0.
    if (!modified) return std::nullopt;
    m.lastModifiedDate = *modified;
    // A missing or non-unsigned size leaves totalBytes at 0.
    if (auto it = entry.find("size"); it != entry.end() && it->is_number_unsigned())
        m.totalBytes = it->get<uint64_t>();
    return m;
}

}  // namespace tdl
