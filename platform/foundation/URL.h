#pragma once
// URLs, parsed and built with libcurl's URL API. A URL object always holds a
// parsed, absolute address; parse() fails for text that is not one.
// absoluteString() is the text as given (resolved references come back in
// curl's normal form). Addresses without "//" ("about:blank", "mailto:...")
// and custom-scheme links that curl refuses ("tarskdl://url:http://...") are
// kept as opaque URLs: scheme plus the rest as path, no host.
#include <optional>
#include <string>
#include <string_view>

namespace tdl {

class URL {
  public:
    static std::optional<URL> parse(std::string_view text);
    // An address as a user types it, made an address as a browser's address
    // field does: where the text is none as it stands, its blanks, control
    // characters and bytes outside ASCII are percent-escaped first (escapes
    // already there stay). nullopt when it is no address even then.
    static std::optional<URL> parseTyped(std::string_view text);
    // Resolves a relative reference against base.
    static std::optional<URL> parse(std::string_view text, const URL& base);
    static URL fileURLWithPath(std::string_view path);

    const std::string& absoluteString() const { return absolute_; }
    std::string scheme() const { return scheme_; }  // lower case
    std::string host() const { return host_; }      // "" when none
    std::optional<int> port() const { return port_; }
    std::string path() const;                     // decoded; "/" or "" when none
    std::string query() const { return query_; }  // without '?', "" when none
    std::string fragment() const { return fragment_; }
    std::string lastPathComponent() const;  // decoded
    std::string pathExtension() const;      // without the dot
    bool isFileURL() const { return scheme() == "file"; }
    bool isOpaque() const { return opaque_; }
    // The path as written, still percent-encoded.
    const std::string& encodedPath() const { return path_; }

    bool operator==(const URL& o) const { return absolute_ == o.absolute_; }

    // Percent-encodes a path for use in a URL (keeps '/' and unreserved characters).
    static std::string percentEncodePath(std::string_view path);
    static std::string percentDecode(std::string_view text);

  private:
    URL() = default;
    static std::optional<URL> fromCurl(void* handle, std::string absolute);
    static std::optional<URL> opaque(std::string_view text, size_t schemeEnd);
    std::string absolute_;
    std::string scheme_;  // lower case
    std::string host_;
    std::optional<int> port_;
    std::string path_;  // encoded
    std::string query_;
    std::string fragment_;
    bool opaque_ = false;
};

}  // namespace tdl
