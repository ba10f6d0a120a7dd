#pragma once
// Small text helpers shared across the layers (protocol tokens, header
// values, file names' extensions, and text made fit to show).
#include <string>
#include <string_view>
#include <vector>

namespace tdl {

// The text as valid UTF-8: each byte that is not part of a valid sequence
// (a NUL too) becomes U+FFFD. Valid text comes back unchanged.
std::string validUTF8(std::string_view text);

inline std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

inline bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Without leading and trailing white space.
inline std::string_view trimWhitespace(std::string_view s) {
    while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
    return s;
}

// One left-to-right pass: a replacement that holds its search text cannot
// loop, and an empty search text changes nothing.
inline std::string replaceAll(std::string_view text, std::string_view search, std::string_view replacement) {
    if (search.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (true) {
        size_t hit = text.find(search, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(replacement);
        pos = hit + search.size();
    }
    out.append(text.substr(pos));
    return out;
}

// The pieces between the separators, in order, empty ones included: n
// separators give n + 1 pieces. An empty separator leaves the text whole.
inline std::vector<std::string> splitAt(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    if (separator.empty()) return {std::string(text)};
    size_t start = 0;
    while (true) {
        size_t cut = text.find(separator, start);
        parts.emplace_back(
            text.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
        if (cut == std::string_view::npos) return parts;
        start = cut + separator.size();
    }
}

}  // namespace tdl
