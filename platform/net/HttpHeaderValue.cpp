/*
 * Pulls pieces out of HTTP header field values by scanning the text left to right with a small
 * cursor class, never backing up. Scanner holds the text, the current index and the set of
 * separator characters, and its quote handling lets parameter() step over separators inside quoted
 * strings. parameter() reads key=value pairs until one matches the name. contentRange() splits a
 * Content-Range value at '/' and '-' and checks each number with decimal(). mediaType() keeps what
 * precedes the first ';'.
 */
#include "platform/net/HttpHeaderValue.h"

#include <strings.h>

#include <charconv>

#include "platform/foundation/Text.h"

namespace tdl {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The size test comes first, so strncasecmp never reads past the shorter view.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

class Scanner {
  public:
    Scanner(std::string_view text, std::string_view separators) : s_(text), separators_(separators) {}

    bool atEnd() const { return i_ >= s_.size(); }
    char peek() const { return s_[i_]; }
    bool atSeparator() const { return !atEnd() && separators_.find(s_[i_]) != std::string_view::npos; }
    size_t position() const { return i_; }
    void advance() { ++i_; }
    void skipSpace() {
        while (!atEnd() && isAsciiSpace(s_[i_])) ++i_;
    }

    // At an opening quote: the unquoted text, the scanner after the closing
    // quote (or at the end when there is none).
    std::string readQuoted() {
        std::string out;
        ++i_;
        while (!atEnd()) {
            char c = s_[i_];
            if (c == '\\' && i_ + 1 < s_.size()) {
                out += s_[i_ + 1];
                i_ += 2;
            } else if (c == '"') {
                ++i_;
                break;
            } else {
                out += c;
                ++i_;
            }
        }
        return out;
    }

    // Up to the next separator outside quotes.
    void skipToSeparator() {
        while (!atEnd() && !atSeparator()) {
            if (s_[i_] == '"')
                readQuoted();
            else
                ++i_;
        }
    }

    std::string_view slice(size_t from, size_t to) const { return s_.substr(from, to - from); }

  private:
    std::string_view s_;
    std::string_view separators_;
    size_t i_ = 0;
};

// The last blank-separated word: "Basic realm" gives "realm".
std::string_view lastWord(std::string_view s) {
    s = trimWhitespace(s);
    size_t i = s.size();
    while (i > 0 && !isAsciiSpace(s[i - 1])) --i;
    return s.substr(i);
}

}  // namespace

std::optional<std::string> HttpHeaderValue::parameter(std::string_view value, std::string_view name,
                                                      std::string_view separators) {
    Scanner sc(value, separators);
    while (!sc.atEnd()) {
        size_t keyStart = sc.position();
        while (!sc.atEnd() && sc.peek() != '=' && !sc.atSeparator() && sc.peek() != '"') sc.advance();
        // Text with no '=' after it ends the search, so trailing words are ignored.
        if (sc.atEnd()) break;
        if (sc.peek() == '"') {
            // A quoted word before any '=' (an odd value): not a parameter name.
            sc.readQuoted();
            sc.skipToSeparator();
            continue;
        }
        // A piece with no '=' before its separator, such as "attachment" in `attachment;
        // filename=x`, is stepped over.
        if (sc.atSeparator()) {
            sc.advance();
            continue;
        }
        // For `Basic realm="Vault"` with separator ',', the slice is "Basic realm" and the key
        // becomes "realm".
        std::string_view key = lastWord(sc.slice(keyStart, sc.position()));
        sc.advance();  // '='
        sc.skipSpace();
        std::string found;
        if (!sc.atEnd() && sc.peek() == '"') {
            found = sc.readQuoted();
            sc.skipToSeparator();
        } else {
            size_t start = sc.position();
            while (!sc.atEnd() && !sc.atSeparator()) sc.advance();
            found = std::string(trimWhitespace(sc.slice(start, sc.position())));
        }
        // Every pair is parsed before the name is compared, so the scan stays in step. The first
        // match returns at once.
        if (!key.empty() && equalsIgnoringCase(key, name)) return found;
    }
    return std::nullopt;
}

std::string HttpHeaderValue::mediaType(std::string_view contentType) {
    // When no ';' is present, find gives npos and substr keeps the whole string: " Video/MP4 "
    // gives "video/mp4".
    return asciiLower(trimWhitespace(contentType.substr(0, contentType.find(';'))));
}

std::optional<int64_t> HttpHeaderValue::decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // from_chars would accept a leading '-', so every character is checked to be a digit first.
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // A number too large for int64 makes from_chars report result_out_of_range, and nullopt is
    // returned.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<HttpHeaderValue::ContentRange> HttpHeaderValue::contentRange(std::string_view value) {
    std::string_view v = trimWhitespace(value);
    if (v.size() < 5 || !equalsIgnoringCase(v.substr(0, 5), "bytes")) return std::nullopt;
    v = v.substr(5);
    // "bytes" must be followed by whitespace, so "bytes=0-9/10" and "bytesx" are refused.
    if (v.empty() || !isAsciiSpace(v.front())) return std::nullopt;
    v = trimWhitespace(v);
    size_t slash = v.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view range = trimWhitespace(v.substr(0, slash));
    std::string_view total = trimWhitespace(v.substr(slash + 1));
    ContentRange out;
    // For "bytes 0-99/200", range "0-99" gives first 0 and last 99, and total is 200.
    if (range != "*") {
        size_t dash = range.find('-');
        if (dash == std::string_view::npos) return std::nullopt;
        auto first = decimal(trimWhitespace(range.substr(0, dash)));
        auto last = decimal(trimWhitespace(range.substr(dash + 1)));
        // A reversed range such as "5-3" is refused.
        if (!first || !last || *last < *first) return std::nullopt;
        out.first = *first;
        out.last = *last;
    }
    if (total != "*") {
        auto t = decimal(total);
        if (!t) return std::nullopt;
        out.total = *t;
    } else if (range == "*") {
        return std::nullopt;  // "*/*" says nothing
    }
    return out;
}

}  // namespace tdl
