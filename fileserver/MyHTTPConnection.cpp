/*
 * Serves the download folder over HTTP. A file address is sent under the sandbox policy, and a
 * folder address gets an HTML index, shared through IndexPages when one is given. A POST body is
 * parsed as multipart while it arrives: prepareForBodyWithSize installs the parser's callbacks,
 * processBodyData feeds it, and httpResponseForMethod commits the stored parts before answering
 * the URI. requestDidEnd drops whatever was not committed; the upload's state lives only in
 * upload_.
 */
#include "fileserver/MyHTTPConnection.h"

#include <mutex>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/net/MultipartParser.h"
#include "platform/net/URLResponse.h"
#include "platform/net/UploadFile.h"

namespace tdl {

// One request body being received. Parts go to temporary files that are put
// in place only once the closing delimiter has arrived.
struct MyHTTPConnection::Upload {
    explicit Upload(std::string boundary) : parser(std::move(boundary)) {}
    MultipartParser parser;
    // Counts every part begun, stored or not; it drives the part limit and tells a non-multipart
    // body (zero parts) from a truncated one.
    int parts = 0;
    // The part being written; null while the current part is skipped or has failed, so its data is
    // dropped.
    std::unique_ptr<UploadFile> current;
    // Whole parts, waiting with their descriptors closed: one file is open at a time.
    std::vector<std::unique_ptr<UploadFile>> received;
    // Once set, no later part is opened, so failure keeps the first error for finishUpload to log.
    bool writeFailed = false;
    bool tooManyParts = false;
    std::string failure;
};

MyHTTPConnection::MyHTTPConnection(Context context, std::shared_ptr<const std::string> styleSheet,
                                   std::shared_ptr<IndexPages> pages)
    : HttpConnection(std::move(context)), styleSheet_(std::move(styleSheet)), pages_(std::move(pages)) {}

MyHTTPConnection::~MyHTTPConnection() = default;

std::unique_ptr<HttpServerResponse> MyHTTPConnection::refusalOfRequest() {
    return admission_.refusal(request());
}

bool MyHTTPConnection::supportsMethod(std::string_view method, std::string_view path) {
    return method == "POST" || HttpConnection::supportsMethod(method, path);
}

bool MyHTTPConnection::isBrowseable(std::string_view) {
    return true;
}

void MyHTTPConnection::prepareForBodyWithSize(std::optional<uint64_t>) {
    // Clears any body state left from an earlier request on this connection; a non-POST body
    // leaves upload_ null and processBodyData ignores it.
    upload_.reset();
    if (request().method != "POST") return;
    std::string boundary =
        MultipartParser::boundaryFromContentType(request().header("Content-Type").value_or(""));
    upload_ = std::make_unique<Upload>(std::move(boundary));
    Upload* up = upload_.get();
    auto root = documentRootRef();
    // The callbacks hold a raw pointer to the Upload, which is sound because they belong to its
    // parser and die with it.
    up->parser.onPartBegin = [up, root](const MultipartParser::Part& part) {
        int index = up->parts++;
        // Indexes count from 0, so the 1001st part trips the limit and discards every part already
        // received.
        if (index >= kMaxPartsPerBody) {
            // Nothing of such a body is kept; what it stored so far goes at once.
            up->tooManyParts = true;
            up->current.reset();
            up->received.clear();
        }
        if (up->writeFailed || up->tooManyParts) return;
        auto line = part.headerLine("Content-Disposition");
        // Without a Content-Disposition line, the part's first header line is read instead.
        if (!line && !part.headerLines.empty()) line = part.headerLines.front();
        if (!line) return;
        // The first part is stored whatever it is; later ones only when they carry a file.
        bool carriesFile = line->find("filename=") != std::string::npos;
        // A first part with no filename still yields a name from its first quoted text:
        // `form-data; name="notes"` is stored as "notes".
        if (index > 0 && !carriesFile) return;
        auto name = fileNameFromHeaderLine(*line);
        if (!name) {
            logLine("Upload: part %d has no usable file name; not stored", index + 1);
            return;
        }
        std::string error;
        up->current = UploadFile::create(root, *name, &error,
                                         up->received.empty() ? nullptr : up->received.back().get());
        // A file that cannot be created fails the whole body; current stays null, so this part's
        // data goes nowhere.
        if (!up->current) {
            up->writeFailed = true;
            up->failure = escapedForLog(*name) + ": " + error;
        }
    };
    up->parser.onPartData = [up](std::string_view bytes) {
        if (!up->current) return;
        // On a failed write the part is dropped, so onPartEnd keeps nothing of it.
        if (!up->current->write(bytes)) {
            up->writeFailed = true;
            up->failure = escapedForLog(up->current->name()) + ": " + up->current->failure();
            up->current.reset();
        }
    };
    up->parser.onPartEnd = [up] {
        if (!up->current) return;
        // Parked before it joins received, so only the part being written holds an open
        // descriptor.
        up->current->park();
        up->received.push_back(std::move(up->current));
    };
}

void MyHTTPConnection::processBodyData(std::string_view data) {
    // Past the part limit the rest of the body is not parsed at all.
    if (!upload_ || upload_->tooManyParts) return;
    upload_->parser.feed(data);
}

void MyHTTPConnection::requestDidEnd(bool) {
    // Whatever was not put in place is removed with its temporary files.
    upload_.reset();
}

std::unique_ptr<HttpServerResponse> MyHTTPConnection::finishUpload() {
    // Moved out so upload_ is empty afterwards; any part not committed below goes when up is
    // destroyed at return.
    std::unique_ptr<Upload> up = std::move(upload_);
    MultipartParser& parser = up->parser;
    // Checked first because feeding stopped at the limit, so the parser never reached its closing
    // delimiter.
    if (up->tooManyParts) {
        logLine("Upload: more than %d parts in one body; nothing stored", kMaxPartsPerBody);
        return HttpServerResponse::status(413);
    }
    if (!parser.finished()) {
        if (up->parts == 0) {
            // Not a multipart body at all (a URL-encoded form...): nothing to take.
            logLine("Upload: not a multipart body (%s)", parser.error().c_str());
            return HttpServerResponse::status(404);
        }
        logLine("Upload: the body ended before its closing delimiter; nothing stored");
        return HttpServerResponse::status(400);
    }
    if (up->writeFailed) {
        logLine("Upload failed: %s", up->failure.c_str());
        return HttpServerResponse::status(500);
    }
    int stored = 0;
    // The files of one body are put in place together, never interleaved with another body's.
    static std::mutex commitLock;
    std::lock_guard lock(commitLock);
    for (auto& file : up->received) {
        std::string error;
        if (!file->commit(&error)) {
            logLine("Upload failed: %s: %s", escapedForLog(file->name()).c_str(), error.c_str());
            return HttpServerResponse::status(500);
        }
        logLine("Upload: stored %s (%llu bytes)", escapedForLog(file->name()).c_str(),
                static_cast<unsigned long long>(file->size()));
        ++stored;
    }
    // Only a body that stored at least one file is announced, and the post runs on the main
    // thread.
    if (stored > 0) {
        logLine("NewFileUploaded");
        dispatchMain([] { NotificationCenter::defaultCenter().post(kNewFileUploadedNotification); });
    }
    // Null means no failure: the caller goes on to answer the URI like any GET.
    return nullptr;
}

std::unique_ptr<HttpServerResponse> MyHTTPConnection::httpResponseForMethod(std::string_view method,
                                                                            std::string_view uri) {
    // One write for both: the server's threads share the log file.
    logLine(
        "httpResponseForURI: method:%s path:%s\n=== Request ====================\n%s"
        "================================",
        escapedForLog(method).c_str(), escapedForLog(uri).c_str(), request().messageForLog().c_str());
    if (upload_) {
        if (auto failed = finishUpload()) return failed;
    }
    return answer(uri);
}

std::unique_ptr<HttpServerResponse> MyHTTPConnection::answer(std::string_view uri) {
    if (auto file = filePathForURI(uri)) {
        if (auto r = fileResponse(*file)) {
            r->setHeader("Content-Security-Policy", kFileSandbox);
            return r;
        }
    }
    auto folder = relativePathForURI(uri);
    if (!folder || documentRoot().kindOf(*folder) != DocumentRoot::Kind::Folder || !isBrowseable(*folder))
        return nullptr;
    const std::string& raw = request().rawPath;
    if (raw.empty() || raw.back() != '/') {
        // Relative links resolve against the folder only when its address ends in "/".
        size_t start = raw.find_first_not_of('/');
        // Leading slashes collapse to one: a raw path "//docs" redirects to "/docs/".
        return HttpServerResponse::redirect(
            "/" + (start == std::string::npos ? std::string() : raw.substr(start)) + "/");
    }
    if (!pages_) return HttpServerResponse::html(createBrowseableIndex(*folder));
    // One page for every reader of the folder, until the folder changes.
    logLine("Path is: %s", escapedForLog(*folder).c_str());
    // The builder runs inside page(), so capturing folder by reference holds. The subfolders it
    // collects let IndexPages notice changes below this folder.
    return HttpServerResponse::html(
        pages_->page(documentRoot(), *folder,
                     [&](std::vector<std::string>* folders) { return indexPage(*folder, folders); }));
}

std::string MyHTTPConnection::createBrowseableIndex(std::string_view folder) {
    logLine("Path is: %s", escapedForLog(folder).c_str());
    return indexPage(folder, nullptr);
}

std::string MyHTTPConnection::indexPage(std::string_view folder, std::vector<std::string>* folders) {
    std::string page;
    page += "<html>\n<head>";
    page += "<title>Files from " + escapeHTML(serverName()) + "</title>";
    page += "\n" + (styleSheet_ ? *styleSheet_ : std::string()) + "\n";
    page +=
        "<meta name=\"viewport\" content=\"width=device-width, maximum-scale=1.0\" /> \n</head> \n<body "
        "class=\"pinstripe\">\n<panel>";
    page += "<label>TarskDL Documents</label>";
    page += "\n<fieldset>";
    documentRoot().enumerate(folder, [&](const std::string& relative, bool isDirectory) {
        if (isDirectory && folders) folders->push_back(relative);
        // Folders get a trailing "/" in both label and link, so their links end in "/" and resolve
        // relative links correctly.
        std::string name = isDirectory ? relative + "/" : relative;
        // Percent-encoded first, then HTML-escaped, so the link is both a valid URL and a valid
        // attribute value.
        page += "\n<a href=\"" + escapeHTML(linkForPath(name)) + "\">\n<div>\n<label>" + escapeHTML(name) +
                "</label>\n</div>\n</a>\n";
    });
    page += "</fieldset>\n";
    page += "</panel></body></html>";
    return page;
}

std::optional<std::string> MyHTTPConnection::fileNameFromHeaderLine(std::string_view line) {
    std::string_view text = line;
    auto marker = text.rfind("; filename=");
    // 11 is the length of "; filename=". For `form-data; name="f"; filename="C:\dir\a.txt"` the
    // name becomes a.txt after the backslash cut.
    if (marker != std::string_view::npos) text = text.substr(marker + 11);
    auto open = text.find('"');
    if (open == std::string_view::npos) return std::nullopt;
    text = text.substr(open + 1);
    auto close = text.find('"');
    // With no closing quote, the rest of the line is taken.
    if (close != std::string_view::npos) text = text.substr(0, close);
    auto backslash = text.rfind('\\');
    if (backslash != std::string_view::npos) text = text.substr(backslash + 1);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    auto slash = text.rfind('/');
    // Trailing slashes go first, so "x/y/" yields "y", not an empty name.
    if (slash != std::string_view::npos) text = text.substr(slash + 1);
    // An embedded NUL rejects the name outright instead of letting it be cut short.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    // The same rules as for names that servers give downloads: no control
    // characters, no leading dots (the file would never be listed).
    std::string name = URLResponse::sanitizeFilename(text);
    if (name.empty()) return std::nullopt;
    return name;
}

std::string MyHTTPConnection::linkForPath(std::string_view relativePath) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "./";
    // Bytes are unsigned, so the two hex digits stay in 0 to 15. "my file/" becomes
    // "./my%20file/", and each byte of a multibyte character is encoded on its own.
    for (unsigned char c : relativePath) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string MyHTTPConnection::escapeHTML(std::string_view text) {
    // Qualified, because the member of the same name hides the free function.
    return tdl::escapeHTML(text);
}

}  // namespace tdl
