/*
 * Builds the answers a connection returns and names their content types. Each factory makes a
 * fresh response: memory answers keep the body behind a shared pointer, so sharedBody() can hand
 * it on without copying, while file answers keep only the descriptor and the given size and leave
 * body() empty. status() and redirect() are built on data(), and contentTypeForPath() maps an
 * extension through a fixed table.
 */
#include "platform/net/HttpServerResponse.h"

#include <utility>

#include "platform/foundation/Text.h"

namespace tdl {

namespace {

// One row of the extension table; extensions are lowercase, the form contentTypeForPath compares
// against after lowering.
struct TypeEntry {
    const char* extension;
    const char* type;
};

// What the download folder holds: media first, then documents and archives.
constexpr TypeEntry kTypes[] = {{"mp4", "video/mp4"},        {"m4v", "video/x-m4v"},
                                {"mov", "video/quicktime"},  {"webm", "video/webm"},
                                {"mkv", "video/x-matroska"}, {"avi", "video/x-msvideo"},
                                {"flv", "video/x-flv"},      {"3gp", "video/3gpp"},
                                {"wmv", "video/x-ms-wmv"},   {"mpg", "video/mpeg"},
                                {"mpeg", "video/mpeg"},      {"ts", "video/mp2t"},
                                {"mp3", "audio/mpeg"},       {"m4a", "audio/mp4"},
                                {"m4r", "audio/mp4"},        {"aac", "audio/aac"},
                                {"wav", "audio/wav"},        {"ogg", "audio/ogg"},
                                {"oga", "audio/ogg"},        {"opus", "audio/ogg"},
                                {"flac", "audio/flac"},      {"jpg", "image/jpeg"},
                                {"jpeg", "image/jpeg"},      {"png", "image/png"},
                                {"gif", "image/gif"},        {"webp", "image/webp"},
                                {"bmp", "image/bmp"},        {"svg", "image/svg+xml"},
                                {"pdf", "application/pdf"},  {"epub", "application/epub+zip"},
                                {"zip", "application/zip"},  {"txt", "text/plain; charset=utf-8"},
                                {"html", "text/html"},       {"htm", "text/html"},
                                {"css", "text/css"},         {"js", "text/javascript"},
                                {"json", "application/json"}};

}  // namespace

std::unique_ptr<HttpServerResponse> HttpServerResponse::data(int status, std::string contentType,
                                                             std::string body) {
    auto r = std::make_unique<HttpServerResponse>();
    r->status_ = status;
    r->contentType_ = std::move(contentType);
    r->body_ = std::make_shared<const std::string>(std::move(body));
    return r;
}

std::unique_ptr<HttpServerResponse> HttpServerResponse::html(std::string body) {
    return data(200, "text/html; charset=utf-8", std::move(body));
}

// The status stays at the default 200, and the caller's pointer is shared as it stands.
std::unique_ptr<HttpServerResponse> HttpServerResponse::html(std::shared_ptr<const std::string> body) {
    auto r = std::make_unique<HttpServerResponse>();
    r->contentType_ = "text/html; charset=utf-8";
    r->body_ = std::move(body);
    return r;
}

const std::string& HttpServerResponse::body() const {
    // File responses, and any whose body was never set, read as this one empty string, so callers
    // need no null check.
    static const std::string none;
    return body_ ? *body_ : none;
}

std::unique_ptr<HttpServerResponse> HttpServerResponse::file(UniqueFd fd, uint64_t size,
                                                             std::string contentType) {
    auto r = std::make_unique<HttpServerResponse>();
    r->fd_ = std::move(fd);
    // The size is stored as given, not checked against the descriptor.
    r->fileSize_ = size;
    r->contentType_ = std::move(contentType);
    return r;
}

std::unique_ptr<HttpServerResponse> HttpServerResponse::redirect(std::string location) {
    // The body is the short text page "301 Moved Permanently\n", with Location added as a header.
    auto r = status(301);
    r->setHeader("Location", std::move(location));
    return r;
}

std::unique_ptr<HttpServerResponse> HttpServerResponse::status(int code) {
    // Codes reason() does not know get an empty reason, so status(418) yields the body "418 \n".
    return data(code, "text/plain; charset=utf-8", std::to_string(code) + " " + reason(code) + "\n");
}

std::string HttpServerResponse::contentTypeForPath(std::string_view path) {
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    // Only the part after the last slash is looked at, so a dot in a folder name is ignored; a
    // name with no dot, or one starting with it as ".bashrc", has no extension here.
    if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
    // Matching ignores case and takes the last dot: "Clip.MP4" gives video/mp4, while "a.tar.gz"
    // gives "gz", absent from the table, so application/octet-stream.
    std::string ext = asciiLower(name.substr(dot + 1));
    for (const auto& t : kTypes)
        if (ext == t.extension) return t.type;
    return "application/octet-stream";
}

const char* HttpServerResponse::reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Content Too Large";
        case 416:
            return "Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "";
    }
}

}  // namespace tdl
