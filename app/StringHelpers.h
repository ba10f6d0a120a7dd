#pragma once
// Text helpers shared across the program: a fixed-width key for a text,
// a scheme for typed addresses, and percent-escape decoding.
#include <optional>
#include <string>
#include <string_view>

namespace tdl {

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
