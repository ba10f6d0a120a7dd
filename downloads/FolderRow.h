#pragma once
// One row of the folder list: a first-level entry of the folder shown, or
// the ".." row that leads to its parent.
#include <cstdint>
#include <optional>
#include <string>

namespace tdl {

struct FolderRow {
    std::string file;  // name in the folder shown; ".." for the parent row
    bool isDir = false;
    // Bytes, for files; none for folders and for a file whose attributes
    // could not be read (it is listed so that it can still be deleted).
    std::optional<int64_t> size;
};

}  // namespace tdl
