#pragma once
// The outcome of one fetch: status, headers and body of the final response,
// the address it came from, and an error when the transfer did not complete.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/FetchError.h"

namespace tdl {

struct FetchResult {
    long status = 0;                                           // 0 when no answer came
    std::vector<std::pair<std::string, std::string>> headers;  // of the final response, in order
    std::string finalURL;                                      // after redirects
    std::string body;                                          // raw bytes
    std::optional<FetchError> error;                           // set when the transfer failed
    bool stoppedAfterHeaders = false;                          // onResponseHeaders ended it (body not read)

    bool completed() const { return !error; }
    bool isSuccessStatus() const { return status >= 200 && status <= 299; }
    // First header of that name, case-insensitive.
    std::optional<std::string> header(std::string_view name) const;
    // The media type of Content-Type, lower case, without parameters ("" when absent).
    std::string mimeType() const;
    // The charset parameter of Content-Type, lower case ("" when absent).
    std::string charset() const;
    // The body as UTF-8 text: decoded from the Content-Type charset (or, for
    // HTML without one, a <meta> charset when the body is not UTF-8); bytes
    // that do not decode become U+FFFD.
    std::string text() const;

    // Decodes bytes in the named charset to UTF-8 (UTF-8 when empty or unknown), leniently.
    static std::string decodeText(std::string_view bytes, std::string_view charset);
    static std::string mimeTypeOf(std::string_view contentType);
    static std::string charsetOf(std::string_view contentType);
};

}  // namespace tdl
