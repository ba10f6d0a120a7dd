#pragma once
// Small text helpers shared across the layers (protocol tokens, header
// values, file names' extensions, typed addresses, fixed-width keys, and
// text made fit to show).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tdl {

// The text as valid UTF-8: each byte that is not part of a valid sequence
// (a NUL too) becomes U+FFFD. Valid text comes back unchanged.
std::string validUTF8(std::string_view text);

// The text with &, <, >, " and ' written as character references: fit for
// HTML text and quoted attribute values.
std::string escapeHTML(std::string_view text);

inline std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

inline bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

inline bool startsWith(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix);
}

inline bool endsWith(std::string_view text, std::string_view suffix) {
    return text.ends_with(suffix);
}

// The same three, with ASCII letters compared without their case.
inline bool containsNoCase(std::string_view text, std::string_view part) {
    return contains(asciiLower(text), asciiLower(part));
}

inline bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && asciiLower(text.substr(0, prefix.size())) == asciiLower(prefix);
}

inline bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           asciiLower(text.substr(text.size() - suffix.size())) == asciiLower(suffix);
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

// 32 lower-case hexadecimal digits: the MD5 digest of the text's bytes (UTF-8).
std::string md5(std::string_view text);

// The text itself when it holds "http:" or "https:" anywhere (case-sensitive),
// else "http://" followed by the text. A missing text (nullptr) gives "http://".
std::string ensureHasHTTPPrefix(std::string_view text);
std::string ensureHasHTTPPrefix(const char* text);

// Every "%" followed by two hexadecimal digits replaced by the byte it names;
// nullopt when the resulting bytes are not valid UTF-8. A "%" without two hex
// digits after it stays as it is; "+" stays "+".
std::optional<std::string> decodeFromPercentEscapeString(std::string_view text);

}  // namespace tdl
