/*
 * Implements the text helpers that need GLib or the URL parser: HTML escaping, UTF-8 repair and
 * checking, an MD5 hex digest, an http prefix and percent-decoding.
 */
#include "platform/foundation/Text.h"

#include <glib.h>

#include "platform/foundation/URL.h"

namespace tdl {

std::string escapeHTML(std::string_view text) {
    std::string out;
    // The input length is only a lower bound, since each escaped character only grows.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string validUTF8(std::string_view text) {
    if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::string(text);
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(fixed ? fixed : "");
    g_free(fixed);
    return out;
}

namespace {

// g_utf8_validate refuses NUL bytes; an escaped %00 is still a character here.
bool isValidUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        // Validates the runs between NUL bytes one at a time: "a\0b" checks "a" and then "b", and
        // an empty run, such as one beside a NUL at either end, is skipped.
        size_t nul = bytes.find('\0');
        std::string_view chunk = bytes.substr(0, nul);
        if (!chunk.empty() && !g_utf8_validate_len(chunk.data(), chunk.size(), nullptr)) return false;
        if (nul == std::string_view::npos) break;
        bytes.remove_prefix(nul + 1);
    }
    return true;
}

}  // namespace

std::string md5(std::string_view text) {
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(text.data()),
                                             text.size());
    // GLib returns a newly allocated hex string, which is freed once it is copied.
    std::string out(hex ? hex : "");
    g_free(hex);
    return out;
}

std::string ensureHasHTTPPrefix(std::string_view text) {
    // The match may fall anywhere, so "a/?u=http:x" comes back unchanged.
    if (text.find("http:") != std::string_view::npos || text.find("https:") != std::string_view::npos)
        return std::string(text);
    return "http://" + std::string(text);
}

std::string ensureHasHTTPPrefix(const char* text) {
    return ensureHasHTTPPrefix(text ? std::string_view(text) : std::string_view());
}

std::optional<std::string> decodeFromPercentEscapeString(std::string_view text) {
    // URL::percentDecode keeps a lone "%" or "%4G" as written. The bytes it yields may hold NUL,
    // which isValidUtf8 accepts.
    std::string out = URL::percentDecode(text);
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

}  // namespace tdl
