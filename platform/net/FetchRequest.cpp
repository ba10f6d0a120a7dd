/*
 * Builds application/x-www-form-urlencoded text from name/value pairs in their given order.
 * Repeated names and empty values are written as they come, and no fields give "".
 */
#include "platform/net/FetchRequest.h"

namespace tdl {

namespace {
void encodeComponent(std::string& out, std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : s) {
        // Letters, digits and "-._~*" pass through. A space becomes "+", and any other byte
        // becomes %XX in upper-case hex, so "a b&c" gives "a+b%26c".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~' || c == '*') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
}
}  // namespace

std::string FetchRequest::formEncode(const Fields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // "&" goes only between pairs, never before the first or after the last.
        if (!out.empty()) out += '&';
        encodeComponent(out, name);
        out += '=';
        encodeComponent(out, value);
    }
    return out;
}

}  // namespace tdl
