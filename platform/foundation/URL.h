#pragma once
// URLs, parsed and built with libcurl's URL API. A URL object always holds a
// parsed, absolute address; parse() fails for text that is not one.
#include <optional>
#include <string>
#include <string_view>

namespace tdl {

class URL {
public:
    static std::optional<URL> parse(std::string_view text);
    // Resolves a relative reference against base.
    static std::optional<URL> parse(std::string_view text, const URL& base);
    static URL fileURLWithPath(std::string_view path);

    const std::string& absoluteString() const { return absolute_; }
    std::string scheme() const;           // lower case
    std::string host() const;             // "" when none
    std::optional<int> port() const;
    std::string path() const;             // decoded; "/" or "" when none
    std::string query() const;            // without '?', "" when none
    std::string fragment() const;
    std::string lastPathComponent() const;  // decoded
    std::string pathExtension() const;      // without the dot
    bool isFileURL() const { return scheme() == "file"; }

    bool operator==(const URL& o) const { return absolute_ == o.absolute_; }

    // Percent-encodes a path for use in a URL (keeps '/' and unreserved characters).
    static std::string percentEncodePath(std::string_view path);
    static std::string percentDecode(std::string_view text);

private:
    explicit URL(std::string absolute) : absolute_(std::move(absolute)) {}
    std::string part(int which) const;
    std::string absolute_;
};

}  // namespace tdl
