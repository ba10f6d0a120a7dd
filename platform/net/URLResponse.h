#pragma once
// The first answer to a request, as the program sees it: status, header
// fields, the URL after redirects, MIME type, announced length (-1 when none)
// and the file name a download of it should get.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/HttpHeaders.h"

namespace tdl {

class URLResponse {
  public:
    URLResponse() = default;
    // A response made by the program itself, with no server behind it.
    URLResponse(std::string url, std::string mimeType, int64_t expectedContentLength,
                std::string textEncodingName = {});
    // A server's response; MIME type, encoding and length come from the fields.
    static URLResponse http(std::string url, int statusCode, HttpHeaders headers);

    const std::string& url() const { return url_; }
    int statusCode() const { return status_; }
    const HttpHeaders& allHeaderFields() const { return headers_; }
    const std::string& mimeType() const { return mimeType_; }
    const std::string& textEncodingName() const { return encoding_; }
    int64_t expectedContentLength() const { return expectedLength_; }

    // The Content-Disposition file name (RFC 5987 filename* first), else the
    // URL's last path component, else its host, else "Unknown"; an extension
    // from the MIME type is added to a name without one. Always a plain file
    // name: no folder part, no "." or "..", no control characters.
    std::string suggestedFilename() const;

    // Longest file name the file systems take, in bytes.
    static constexpr size_t kMaxFilenameBytes = 255;
    // A longer text after the last dot is no extension worth keeping whole.
    static constexpr size_t kMaxKeptExtensionBytes = 32;

    // The name as a plain file name that can be created and is listed: the
    // last path component, without control characters (bidirectional
    // controls included), invalid UTF-8 repaired (U+FFFD), trimmed, without
    // leading dots (never hidden, never "." or ".."), and at most kMaxFilenameBytes bytes, the
    // stem cut on a character boundary so that the extension stays whole.
    // "" when nothing usable is left. Use it for every name made from outside
    // text (and again after adding to a name).
    static std::string sanitizeFilename(std::string_view name);
    // The cleaning of sanitizeFilename without the cut, for a caller that
    // shortens the name by its own rule (and then calls sanitizeFilename).
    static std::string cleanFilename(std::string_view name);
    // "mp4" for "video/mp4"; "" for unknown types.
    static std::string extensionForMimeType(std::string_view mimeType);
    // The file name a Content-Disposition value names, or "" (not sanitised).
    static std::string filenameFromContentDisposition(std::string_view value);

  private:
    std::string url_;
    int status_ = 0;
    HttpHeaders headers_;
    std::string mimeType_;
    std::string encoding_;
    int64_t expectedLength_ = -1;
};

}  // namespace tdl
