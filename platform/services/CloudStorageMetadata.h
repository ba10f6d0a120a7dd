#pragma once
// What the cloud-storage service says about one entry: a file or a folder,
// with the entries of a folder that was listed.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tdl {

struct CloudStorageMetadata {
    bool isDirectory = false;
    std::string path;                            // as the service shows it, "/" for the root
    std::string name;                            // the last component
    double lastModifiedDate = 0;                 // the server's modification time, seconds since 1970 (files)
    std::string rev;                             // the revision (files)
    uint64_t totalBytes = 0;                     // files
    std::vector<CloudStorageMetadata> contents;  // a listed folder's entries

    // One entry of a listing or the answer of an upload ("file" or "folder";
    // nullopt for anything else, deleted entries included).
    static std::optional<CloudStorageMetadata> fromJSON(const nlohmann::json& entry);
    // "2015-05-12T15:50:38Z" -> seconds since 1970; nullopt when it does not read.
    static std::optional<double> parseDate(const std::string& text);
};

}  // namespace tdl
