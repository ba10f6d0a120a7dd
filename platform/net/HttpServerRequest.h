#pragma once
// One request as the embedded server received it, handed to the connection's hooks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tdl {

struct HttpServerRequest {
    std::string method;
    std::string version;
    std::string rawPath;  // as received: percent escapes kept, query cut off
    std::string path;     // rawPath decoded exactly once
    std::vector<std::pair<std::string, std::string>> headers;
    // The query's arguments in order, "+" and percent escapes decoded (an
    // argument that decodes to a NUL byte is left out).
    std::vector<std::pair<std::string, std::string>> queryArguments;
    std::string peerAddress;  // dotted IPv4
    std::optional<uint64_t> contentLength;
    bool hasBody = false;

    // The first header of that name (any letter case).
    std::optional<std::string> header(std::string_view name) const;
    // The first query argument of that name (exact case).
    std::optional<std::string> queryArgument(std::string_view name) const;
    // Request line and headers for the log; credentials and cookies are left out.
    std::string messageForLog() const;
};

}  // namespace tdl
