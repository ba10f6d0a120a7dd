/*
 * Default hooks for a connection that serves only files below its document root: GET and HEAD are
 * accepted, request bodies are ignored and folders are not listed. httpResponseForMethod turns the
 * URI into a root-relative file path with filePathForURI and opens it through the document root.
 * Only when a subclass makes isBrowseable true does it fall back to a folder index. The path
 * helpers decode percent escapes once, strip the query and fragment, and normalise segments so
 * that no result climbs above the root.
 */
#include "platform/net/HttpConnection.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

#include "platform/foundation/URL.h"

namespace tdl {

namespace {

std::string_view withoutQuery(std::string_view uri) {
    // This cuts at the first '?' or '#', so "/a/b?x#y" gives "/a/b".
    auto q = uri.find_first_of("?#");
    return q == std::string_view::npos ? uri : uri.substr(0, q);
}

}  // namespace

HttpConnection::HttpConnection(Context context) : context_(std::move(context)) {}

bool HttpConnection::supportsMethod(std::string_view method, std::string_view) {
    return method == "GET" || method == "HEAD";
}

void HttpConnection::prepareForBodyWithSize(std::optional<uint64_t>) {}

void HttpConnection::processBodyData(std::string_view) {}

void HttpConnection::requestDidEnd(bool) {}

bool HttpConnection::isBrowseable(std::string_view) {
    return false;
}

std::string HttpConnection::createBrowseableIndex(std::string_view) {
    return {};
}

std::unique_ptr<HttpServerResponse> HttpConnection::httpResponseForMethod(std::string_view,
                                                                          std::string_view uri) {
    auto file = filePathForURI(uri);
    if (file) {
        // A path that opens no regular file, such as a folder asked for without a trailing slash,
        // falls through to the folder check.
        if (auto r = fileResponse(*file)) return r;
    }
    auto folder = relativePathForURI(uri);
    // A listing needs a path inside the root, a Folder kind and isBrowseable. isBrowseable is
    // false by default, so the default answer is nullptr, which gives 404.
    if (folder && documentRoot().kindOf(*folder) == DocumentRoot::Kind::Folder && isBrowseable(*folder))
        return HttpServerResponse::html(createBrowseableIndex(*folder));
    return nullptr;
}

std::optional<std::string> HttpConnection::decodePath(std::string_view raw) {
    std::string out = URL::percentDecode(raw);
    // This rejects a decoded NUL from "%00", since C-string path calls would stop reading there.
    if (out.find('\0') != std::string::npos) return std::nullopt;
    return out;
}

std::optional<std::string> HttpConnection::relativePathForURI(std::string_view uri) {
    auto decoded = decodePath(withoutQuery(uri));
    if (!decoded) return std::nullopt;
    std::vector<std::string_view> parts;
    std::string_view rest(*decoded);
    while (!rest.empty()) {
        auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Empty segments from leading or doubled slashes are dropped, and so are "." segments:
        // "//a/./b" gives "a/b".
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // ".." removes one kept segment. With none left the path would leave the root, so
            // "a/../../b" fails at the second "..".
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (auto p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

std::optional<std::string> HttpConnection::filePathForURI(std::string_view uri) {
    auto decoded = decodePath(withoutQuery(uri));
    if (!decoded) return std::nullopt;
    auto rel = relativePathForURI(uri);
    // The root itself names no file, so "/" does not become index.html.
    if (!rel || rel->empty()) return std::nullopt;
    // The trailing slash is checked on the decoded path because rel has dropped it: "/docs/" gives
    // "docs/index.html", while "/docs" gives "docs".
    if (decoded->back() == '/') return *rel + "/index.html";
    return rel;
}

std::unique_ptr<HttpServerResponse> HttpConnection::fileResponse(const std::string& relativePath) const {
    // O_NONBLOCK keeps the open of a FIFO from hanging, and O_NOCTTY keeps a terminal from
    // becoming the controlling one. The S_ISREG check below then refuses both.
    UniqueFd fd = documentRoot().openBeneath(relativePath, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!fd) return nullptr;
    struct stat st {};
    // fstat on the open descriptor checks the type and size of the very file that is served.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return HttpServerResponse::file(std::move(fd), static_cast<uint64_t>(st.st_size),
                                    HttpServerResponse::contentTypeForPath(relativePath));
}

}  // namespace tdl
