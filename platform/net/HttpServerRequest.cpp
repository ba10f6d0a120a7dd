/*
 * Lookups on a received request and a log form of its head; both lookups scan in order and return
 * the first match, so a repeated name yields its earliest value.
 */
#include "platform/net/HttpServerRequest.h"

#include "platform/foundation/Text.h"

namespace tdl {

std::optional<std::string> HttpServerRequest::header(std::string_view name) const {
    std::string want = asciiLower(name);
    for (const auto& [key, value] : headers)
        if (asciiLower(key) == want) return value;
    return std::nullopt;
}

std::optional<std::string> HttpServerRequest::queryArgument(std::string_view name) const {
    for (const auto& [key, value] : queryArguments)
        if (key == name) return value;
    return std::nullopt;
}

std::string HttpServerRequest::messageForLog() const {
    std::string out = method + " " + rawPath + " " + version + "\n";
    for (const auto& [key, value] : headers) {
        std::string lower = asciiLower(key);
        // Names match in any letter case, so "COOKIE: a=b" is logged as "COOKIE: (not logged)".
        bool secret = lower == "authorization" || lower == "proxy-authorization" || lower == "cookie";
        out += key + ": " + (secret ? std::string("(not logged)") : value) + "\n";
    }
    // Only printable ASCII reaches the log.
    for (auto& c : out)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || static_cast<unsigned char>(c) > 0x7e)
            c = '?';
    return out;
}

}  // namespace tdl
