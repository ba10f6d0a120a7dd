#pragma once
// The place of a row in a table: section and row, ordered section first.
#include <compare>
#include <string>

namespace tdl {

struct IndexPath {
    int section = 0;
    int row = 0;

    static IndexPath forRow(int row, int section) { return IndexPath{section, row}; }
    auto operator<=>(const IndexPath&) const = default;
    bool operator==(const IndexPath&) const = default;
    // "[section, row]" for logs and test messages.
    std::string description() const {
        return "[" + std::to_string(section) + ", " + std::to_string(row) + "]";
    }
};

}  // namespace tdl
