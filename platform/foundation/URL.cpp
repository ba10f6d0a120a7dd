/*
 * Parses text into URL values. Text whose scheme is followed by "//", or whose scheme is a special
 * one, goes through libcurl's URL API and is read back part by part in fromCurl. Other text with a
 * scheme is split by hand into an opaque URL. Relative references are resolved against a parsed
 * base by curl. File URLs and percent coding are built by hand.
 */
#include "platform/foundation/URL.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <memory>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Text.h"

namespace tdl {

namespace {

struct UrlFree {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlFree>;

constexpr unsigned kSetFlags = CURLU_NON_SUPPORT_SCHEME;

// Length of the scheme ("http" in "http://..."), or 0 when the text starts with none.
size_t schemeLength(std::string_view text) {
    // The scheme starts with a letter and runs to the first colon: "mailto:x" gives 6, while
    // "1a:x", "a/b:c" and text without a colon give 0.
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':') return i;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

// Schemes whose addresses must be well-formed hierarchical URLs.
bool isSpecialScheme(std::string_view scheme) {
    static const char* const kSpecial[] = {"http", "https", "ftp", "ftps", "file", "ws", "wss"};
    for (const char* s : kSpecial)
        if (scheme == s) return true;
    return false;
}

std::optional<std::string> getPart(CURLU* h, CURLUPart part) {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, 0) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<URL> URL::fromCurl(void* handle, std::string absolute) {
    auto* h = static_cast<CURLU*>(handle);
    URL u;
    u.absolute_ = std::move(absolute);
    u.scheme_ = asciiLower(getPart(h, CURLUPART_SCHEME).value_or(""));
    if (u.scheme_.empty()) return std::nullopt;
    u.host_ = asciiLower(getPart(h, CURLUPART_HOST).value_or(""));
    if (auto port = getPart(h, CURLUPART_PORT)) {
        int value = 0;
        // The whole port text must be a number; any leftover character rejects the URL.
        auto [p, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
        if (ec != std::errc() || p != port->data() + port->size()) return std::nullopt;
        u.port_ = value;
    }
    u.path_ = getPart(h, CURLUPART_PATH).value_or("");
    u.query_ = getPart(h, CURLUPART_QUERY).value_or("");
    u.fragment_ = getPart(h, CURLUPART_FRAGMENT).value_or("");
    return u;
}

std::optional<URL> URL::opaque(std::string_view text, size_t schemeEnd) {
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
    URL u;
    u.absolute_ = std::string(text);
    u.scheme_ = asciiLower(text.substr(0, schemeEnd));
    u.opaque_ = true;
    std::string_view rest = text.substr(schemeEnd + 1);
    // The fragment is cut off first, so "x:a?b#c?d" gives path "a", query "b" and fragment "c?d".
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        u.fragment_ = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        u.query_ = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    u.path_ = std::string(rest);
    return u;
}

std::optional<URL> URL::parse(std::string_view text) {
    size_t schemeEnd = schemeLength(text);
    if (schemeEnd == 0) return std::nullopt;
    std::string scheme = asciiLower(text.substr(0, schemeEnd));
    // schemeEnd is the colon's index, so this reads the two characters after it, or fewer at the
    // end of the text.
    bool hierarchical = text.substr(schemeEnd + 1, 2) == "//";
    if (hierarchical || isSpecialScheme(scheme)) {
        UrlPtr h(curl_url());
        if (!h) return std::nullopt;
        std::string s(text);
        if (curl_url_set(h.get(), CURLUPART_URL, s.c_str(), kSetFlags) == CURLUE_OK)
            return fromCurl(h.get(), s);
        // A special scheme that curl refuses is an error; any other scheme falls back to the
        // opaque reading.
        if (isSpecialScheme(scheme)) return std::nullopt;
    }
    return opaque(text, schemeEnd);
}

std::optional<URL> URL::parseTyped(std::string_view text) {
    if (auto url = parse(text)) return url;
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7f) {
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 0xf];
        } else {
            escaped += ch;
        }
    }
    return parse(escaped);
}

std::optional<URL> URL::parse(std::string_view text, const URL& base) {
    // A scheme makes the text absolute; it is not tried as a relative reference.
    if (schemeLength(text) > 0) return parse(text);
    // An opaque base has no hierarchy to resolve against.
    if (base.opaque_) return std::nullopt;
    UrlPtr h(curl_url());
    if (!h) return std::nullopt;
    if (curl_url_set(h.get(), CURLUPART_URL, base.absolute_.c_str(), kSetFlags) != CURLUE_OK)
        return std::nullopt;
    if (text.empty() || text.front() == '#') {
        // A same-document reference: the base with the new fragment (curl would drop the file name).
        std::string fragment(text.empty() ? std::string_view() : text.substr(1));
        curl_url_set(h.get(), CURLUPART_FRAGMENT, fragment.empty() ? nullptr : fragment.c_str(), 0);
    } else {
        std::string s(text);
        // Blanks and other bytes that may not stand in an address are escaped, as a browser does.
        if (curl_url_set(h.get(), CURLUPART_URL, s.c_str(), kSetFlags | CURLU_URLENCODE) != CURLUE_OK)
            return std::nullopt;
    }
    // The resolved absolute text is read back and split into its parts, as in parse.
    auto resolved = getPart(h.get(), CURLUPART_URL);
    if (!resolved) return std::nullopt;
    return fromCurl(h.get(), *resolved);
}

URL URL::fileURLWithPath(std::string_view path) {
    std::string absolute(path);
    if (absolute.empty() || absolute[0] != '/') {
        // When getcwd fails, for instance when the folder's name needs more than 4096 bytes, the
        // path is anchored at the root instead.
        std::string cwd(4096, '\0');
        if (getcwd(cwd.data(), cwd.size())) {
            // Cuts the buffer back to the NUL-terminated name that getcwd wrote.
            cwd.resize(std::char_traits<char>::length(cwd.c_str()));
            absolute = FileManager::join(cwd, absolute);
        } else {
            absolute = "/" + absolute;
        }
    }
    URL u;
    u.scheme_ = "file";
    u.path_ = percentEncodePath(absolute);
    u.absolute_ = "file://" + u.path_;
    return u;
}

std::string URL::path() const {
    return percentDecode(path_);
}

std::string URL::lastPathComponent() const {
    // An opaque URL has no path hierarchy, so it has neither a last component nor an extension.
    if (opaque_) return {};
    return FileManager::lastPathComponent(path());
}

std::string URL::pathExtension() const {
    if (opaque_) return {};
    return FileManager::pathExtension(path());
}

std::string URL::percentEncodePath(std::string_view path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (char ch : path) {
        auto c = static_cast<unsigned char>(ch);
        // Keeps letters, digits, "-", ".", "_", "~" and "/"; every other byte, UTF-8 bytes
        // included, becomes %XX in upper-case hex.
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string URL::percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Decodes only when two hex digits follow: "%41" gives "A", while "%4" at the end or "%zz"
        // stays as written, and "+" is never turned into a space.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace tdl
