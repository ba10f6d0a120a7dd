/*
 * Builds responses from a server's header fields and works out a download file name for them.
 * suggestedFilename tries the Content-Disposition name, then the URL's last path component, then
 * its host. Each candidate goes through sanitizeFilename, which is cleanFilename followed by a
 * byte-length cut that keeps the extension whole. A MIME-type table adds an extension when the
 * chosen name lacks one, and always for a name taken from the host. URLs are split with libcurl's
 * URL parser; character sets are checked and converted with GLib.
 */
#include "platform/net/URLResponse.h"

#include <curl/curl.h>
#include <glib.h>

#include <algorithm>
#include <cctype>

#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/net/HttpHeaderValue.h"

namespace tdl {

namespace {

struct UrlParts {
    std::string host;
    std::string path;  // decoded
};

// Any failure (no handle, a URL curl rejects, a missing part) leaves that field empty instead of
// reporting an error, so the caller falls through to the next source of a name.
UrlParts parts(const std::string& url) {
    UrlParts p;
    CURLU* u = curl_url();
    if (!u) {
        return p;
    }
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* v = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &v, 0) == CURLUE_OK && v) {
            p.host = v;
            curl_free(v);
        }
        v = nullptr;
        if (curl_url_get(u, CURLUPART_PATH, &v, 0) == CURLUE_OK && v) {
            // The path is percent-decoded here, so "/a%20b.mp4" yields "/a b.mp4", and the name is
            // later cleaned as readable text.
            p.path = URL::percentDecode(v);
            curl_free(v);
        }
    }
    curl_url_cleanup(u);
    return p;
}

struct MimeExtension {
    const char* mime;
    const char* ext;
};

// Common media and document types; the first entry for a type wins.
constexpr MimeExtension kMimeTable[] = {
    {"video/mp4", "mp4"},
    {"video/x-m4v", "m4v"},
    {"video/quicktime", "mov"},
    {"video/x-matroska", "mkv"},
    {"video/webm", "webm"},
    {"video/x-flv", "flv"},
    {"video/3gpp", "3gp"},
    {"video/3gpp2", "3g2"},
    {"video/x-msvideo", "avi"},
    {"video/avi", "avi"},
    {"video/mpeg", "mpg"},
    {"video/mp2t", "ts"},
    {"video/x-ms-wmv", "wmv"},
    {"video/ogg", "ogv"},
    {"audio/mpeg", "mp3"},
    {"audio/mp3", "mp3"},
    {"audio/mp4", "m4a"},
    {"audio/x-m4a", "m4a"},
    {"audio/aac", "aac"},
    {"audio/x-aac", "aac"},
    {"audio/wav", "wav"},
    {"audio/x-wav", "wav"},
    {"audio/ogg", "ogg"},
    {"audio/flac", "flac"},
    {"audio/x-flac", "flac"},
    {"audio/webm", "weba"},
    {"audio/x-ms-wma", "wma"},
    {"image/jpeg", "jpg"},
    {"image/png", "png"},
    {"image/gif", "gif"},
    {"image/webp", "webp"},
    {"image/bmp", "bmp"},
    {"image/svg+xml", "svg"},
    {"application/pdf", "pdf"},
    {"application/zip", "zip"},
    {"application/x-zip-compressed", "zip"},
    {"application/epub+zip", "epub"},
    {"application/x-mpegurl", "m3u8"},
    {"application/vnd.apple.mpegurl", "m3u8"},
    {"text/html", "html"},
    {"text/plain", "txt"},
    {"text/css", "css"},
    {"application/json", "json"},
    {"application/xml", "xml"},
    {"text/xml", "xml"},
    {"application/x-rar-compressed", "rar"},
    {"application/x-7z-compressed", "7z"},
    {"application/gzip", "gz"},
};

// True only for a dot that is neither the first nor the last character: "a.mp4" counts, but ".mp4"
// and "a." do not, so such names still get a MIME extension.
bool hasExtension(const std::string& name) {
    auto dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 && dot + 1 < name.size();
}

}  // namespace

URLResponse::URLResponse(std::string url, std::string mimeType, int64_t expectedContentLength,
                         std::string textEncodingName)
    : url_(std::move(url)),
      mimeType_(std::move(mimeType)),
      encoding_(std::move(textEncodingName)),
      expectedLength_(expectedContentLength) {}

URLResponse URLResponse::http(std::string url, int statusCode, HttpHeaders headers) {
    URLResponse r;
    r.url_ = std::move(url);
    r.status_ = statusCode;
    auto ct = headers.find("Content-Type");
    if (ct != headers.end()) {
        r.mimeType_ = HttpHeaderValue::mediaType(ct->second);
        std::string_view v = ct->second;
        // The charset is read from the text after the first semicolon, trimmed and lower-cased, so
        // "text/html; charset=UTF-8" gives "utf-8".
        auto semi = v.find(';');
        if (semi != std::string_view::npos) {
            if (auto charset = HttpHeaderValue::parameter(v.substr(semi + 1), "charset"))
                r.encoding_ = asciiLower(trimWhitespace(*charset));
        }
    }
    auto cl = headers.find("Content-Length");
    // Only a value that starts with a digit is parsed; a missing, empty or signed value leaves
    // expectedLength_ at -1.
    if (cl != headers.end() && !cl->second.empty() &&
        std::isdigit(static_cast<unsigned char>(cl->second[0]))) {
        r.expectedLength_ = std::strtoll(cl->second.c_str(), nullptr, 10);
    }
    // The headers are moved last because the lookups above read from them.
    r.headers_ = std::move(headers);
    return r;
}

std::string URLResponse::extensionForMimeType(std::string_view mimeType) {
    // Parameters after ';' are dropped and the type is lower-cased, so " Video/MP4; codecs=x"
    // matches "video/mp4" and gives "mp4".
    std::string m = asciiLower(trimWhitespace(mimeType.substr(0, mimeType.find(';'))));
    for (const auto& e : kMimeTable) {
        if (m == e.mime) {
            return e.ext;
        }
    }
    return {};
}

std::string URLResponse::filenameFromContentDisposition(std::string_view value) {
    // RFC 5987: filename*=charset'language'percent-encoded
    if (auto extended = HttpHeaderValue::parameter(value, "filename*")) {
        std::string_view ext = *extended;
        // q1 and q2 are the quotes around the language tag: in "UTF-8''a%20b.pdf", q1 is 5, q2 is
        // 6 and the name starts at 7. A value without both quotes, or with nothing after the
        // second, falls back to the plain filename parameter.
        size_t q1 = ext.find('\'');
        size_t q2 = q1 == std::string_view::npos ? q1 : ext.find('\'', q1 + 1);
        if (q2 != std::string_view::npos && q2 + 1 < ext.size()) {
            std::string decoded = URL::percentDecode(ext.substr(q2 + 1));
            // An encoded NUL would cut the name short anywhere it is used as a C string.
            decoded.erase(std::remove(decoded.begin(), decoded.end(), '\0'), decoded.end());
            std::string charset = asciiLower(trimWhitespace(ext.substr(0, q1)));
            // An empty charset counts as UTF-8. Decoded bytes that are not valid UTF-8 are dropped
            // in favour of the plain parameter, as is a failed g_convert for any other charset.
            if (charset == "utf-8" || charset.empty()) {
                if (g_utf8_validate(decoded.c_str(), static_cast<gssize>(decoded.size()), nullptr)) {
                    return decoded;
                }
            } else {
                gsize written = 0;
                gchar* utf8 = g_convert(decoded.c_str(), static_cast<gssize>(decoded.size()), "UTF-8",
                                        charset.c_str(), nullptr, &written, nullptr);
                if (utf8) {
                    std::string out(utf8, written);
                    g_free(utf8);
                    return out;
                }
            }
        }
    }
    // The plain parameter is returned as written, without decoding; "" when it is absent.
    return HttpHeaderValue::parameter(value, "filename").value_or("");
}

std::string URLResponse::cleanFilename(std::string_view name) {
    // A folder part (either kind of slash) never survives: keep the last component.
    auto slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name = name.substr(slash + 1);
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        // Drops C0 controls and DEL byte by byte; bytes from 0x80 up pass, so multi-byte UTF-8
        // stays intact.
        if (u < 0x20 || u == 0x7f) continue;
        out += c;
    }
    // Repaired before the cut: every invalid byte grows to three.
    if (!g_utf8_validate(out.c_str(), static_cast<gssize>(out.size()), nullptr)) {
        gchar* valid = g_utf8_make_valid(out.c_str(), static_cast<gssize>(out.size()));
        out = valid;
        g_free(valid);
    }
    // Bidirectional embeddings, overrides and isolates (U+202A-U+202E,
    // U+2066-U+2069) would show the name reordered: "invoice", U+202E,
    // "gpj.mp4" shows as "invoice" followed by "4pm.jpg".
    std::string shown;
    shown.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        // b1 and b2 are the next two bytes, or 0 when fewer than two follow. In UTF-8 the listed
        // controls are E2 80 AA-AE and E2 81 A6-A9; a match skips all three bytes.
        auto b1 = i + 2 < out.size() ? static_cast<unsigned char>(out[i + 1]) : 0u;
        auto b2 = i + 2 < out.size() ? static_cast<unsigned char>(out[i + 2]) : 0u;
        if (static_cast<unsigned char>(out[i]) == 0xE2 &&
            ((b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9))) {
            i += 2;
            continue;
        }
        shown += out[i];
    }
    // Trimming comes after the removal, so whitespace exposed by a removed control is trimmed too.
    out = std::string(trimWhitespace(shown));
    // A name that begins with a dot is hidden: never listed, so the user could
    // neither see nor delete the file. The dots go (Rename refuses them too),
    // and "." and ".." with them.
    out.erase(0, out.find_first_not_of(". "));
    return out;
}

std::string URLResponse::sanitizeFilename(std::string_view name) {
    std::string out = cleanFilename(name);
    if (out.size() <= kMaxFilenameBytes) return out;

    // Too long for a file system: shorten the stem so that the whole name,
    // extension included, fits, cutting between characters.
    std::string_view ext;
    auto dot = out.rfind('.');
    // The extension is kept only when the dot is not first and the text from the dot, dot
    // included, is at most kMaxKeptExtensionBytes; otherwise the whole name is cut as one stem.
    if (dot != std::string::npos && dot > 0 && out.size() - dot <= kMaxKeptExtensionBytes)
        ext = std::string_view(out).substr(dot);
    // A 300-byte name ending in ".mp4" gives cut = 255 - 4 = 251. If out[251] is a continuation
    // byte (10xxxxxx), the cut moves back to the start of that character, so the result can be
    // shorter than 255 bytes.
    size_t cut = kMaxFilenameBytes - ext.size();
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    std::string stem(trimWhitespace(std::string_view(out).substr(0, cut)));
    return stem + std::string(ext);
}

std::string URLResponse::suggestedFilename() const {
    std::string name;
    bool fromHost = false;
    auto cd = headers_.find("Content-Disposition");
    if (cd != headers_.end()) {
        name = sanitizeFilename(filenameFromContentDisposition(cd->second));
    }
    UrlParts p = parts(url_);
    if (name.empty()) {
        auto slash = p.path.rfind('/');
        // A path that ends in '/' gives an empty name here, which moves on to the host.
        name = sanitizeFilename(slash == std::string::npos ? p.path : p.path.substr(slash + 1));
    }
    if (name.empty()) {
        name = sanitizeFilename(p.host);
        // fromHost forces the MIME extension, since a dotted host would otherwise pass as a name
        // with an extension.
        fromHost = !name.empty();
    }
    if (name.empty()) {
        name = "Unknown";
    }
    std::string ext = extensionForMimeType(mimeType_);
    if (!ext.empty() && (fromHost || !hasExtension(name))) {
        // Cut again with the extension on, so that it survives whole.
        name = sanitizeFilename(name + "." + ext);
    }
    return name;
}

}  // namespace tdl
