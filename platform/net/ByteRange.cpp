/*
 * Turns a single-range "bytes=" header into a ByteRange for a file of the given size. A missing
 * header, a malformed one or several ranges give Whole. A range starting at or past the end, or a
 * zero-length suffix, gives Unsatisfiable.
 */
#include "platform/net/ByteRange.h"

#include <charconv>

#include "platform/foundation/Text.h"

namespace tdl {

namespace {

std::optional<uint64_t> number(std::string_view s) {
    s = trimWhitespace(s);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

ByteRange ByteRange::forHeader(std::optional<std::string_view> header, uint64_t size) {
    ByteRange whole;
    if (!header) return whole;
    std::string_view h = trimWhitespace(*header);
    if (h.size() < 6 || asciiLower(h.substr(0, 6)) != "bytes=") return whole;
    h.remove_prefix(6);
    // Several ranges, as in "bytes=0-1,5-9", fall back to the whole file.
    if (h.find(',') != std::string_view::npos) return whole;
    auto dash = h.find('-');
    if (dash == std::string_view::npos) return whole;
    std::string_view left = trimWhitespace(h.substr(0, dash));
    std::string_view right = trimWhitespace(h.substr(dash + 1));
    ByteRange r;
    if (left.empty()) {
        // The last n bytes.
        auto n = number(right);
        if (!n) return whole;
        // Suffix form: "bytes=-500" of 1000 bytes gives first 500 and length 500. A suffix longer
        // than the file sends all of it as Partial.
        if (*n == 0 || size == 0) return {Kind::Unsatisfiable, 0, 0};
        uint64_t len = *n < size ? *n : size;
        return {Kind::Partial, size - len, len};
    }
    auto first = number(left);
    if (!first) return whole;
    std::optional<uint64_t> last;
    if (!right.empty()) {
        last = number(right);
        // A last byte before the first byte is malformed, so the whole file is sent instead of a
        // 416.
        if (!last || *last < *first) return whole;
    }
    // This check also keeps size - 1 below from wrapping when size is 0. For example,
    // "bytes=500-2000" of 1000 bytes clamps the end to 999, giving length 500.
    if (*first >= size) return {Kind::Unsatisfiable, 0, 0};
    uint64_t end = (last && *last < size - 1) ? *last : size - 1;
    return {Kind::Partial, *first, end - *first + 1};
}

}  // namespace tdl
