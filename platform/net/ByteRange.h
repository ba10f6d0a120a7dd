#pragma once
// The answer to a "Range" request header for a file of known size: one
// satisfiable range is sent alone (206), several ranges or a header that does
// not parse get the whole file (200), a range past the end gets 416.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tdl {

struct ByteRange {
    enum class Kind { Whole, Partial, Unsatisfiable };
    Kind kind = Kind::Whole;
    uint64_t first = 0;   // Partial: first byte sent
    uint64_t length = 0;  // Partial: bytes sent

    static ByteRange forHeader(std::optional<std::string_view> header, uint64_t size);
};

}  // namespace tdl
