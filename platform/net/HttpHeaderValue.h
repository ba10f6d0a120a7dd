#pragma once
// Reading the parts of header field values that servers send (parameters of
// Content-Type, Content-Disposition and WWW-Authenticate, Content-Range). One
// pass over the text, no recursion and no regular expressions: a value may be
// as long as a header line (curl takes 100 KiB) and comes from any server.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tdl {

class HttpHeaderValue {
  public:
    // The value of the parameter name (compared without regard to case) in a
    // value such as `attachment; filename="a b.mp4"`, `text/html; charset=UTF-8`
    // or `Basic realm="Vault", charset="UTF-8"`. Parameters are separated by
    // any of separators; a quoted value is unquoted (backslash escapes taken
    // literally), a bare one runs to the next separator and is trimmed. The
    // first parameter of that name wins; nullopt when there is none.
    static std::optional<std::string> parameter(std::string_view value, std::string_view name,
                                                std::string_view separators = ";");

    // The part before the first ';', trimmed and in lower case ("video/mp4").
    static std::string mediaType(std::string_view contentType);

    // "bytes first-last/total", "bytes */total" or "bytes first-last/*".
    struct ContentRange {
        int64_t first = -1;  // -1: not given ("*")
        int64_t last = -1;
        int64_t total = -1;  // -1: unknown ("*")
    };
    // nullopt when the value is not of that form or a number does not fit.
    static std::optional<ContentRange> contentRange(std::string_view value);

    // A whole decimal number without sign; nullopt otherwise (or beyond int64).
    static std::optional<int64_t> decimal(std::string_view text);
};

}  // namespace tdl
