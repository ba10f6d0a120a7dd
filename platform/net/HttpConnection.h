#pragma once
// One connection of the embedded HTTP server. The server parses requests and
// sends responses; a subclass decides through the hooks below which methods
// it takes, what a request body becomes and what each request is answered with.
// Hooks run on the server's threads: one connection's hooks one at a time, on
// one thread, but different connections' at the same time. They may touch the
// document root and their own connection's state freely; anything shared
// between connections needs a lock of its own.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/DocumentRoot.h"
#include "platform/net/HttpServerRequest.h"
#include "platform/net/HttpServerResponse.h"

namespace tdl {

class HttpConnection {
  public:
    struct Context {
        std::shared_ptr<const DocumentRoot> documentRoot;
        std::string serverName;
    };

    explicit HttpConnection(Context context);
    virtual ~HttpConnection() = default;
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // Hooks.
    // GET and HEAD by default.
    virtual bool supportsMethod(std::string_view method, std::string_view path);
    // The methods named in a 405 answer's Allow header.
    virtual std::string allowedMethods() const { return "GET, HEAD"; }
    // Whether the request is refused on its head alone, before anything else
    // (the body included) is looked at: the answer that refuses it, or
    // nullptr (the default) to take it.
    virtual std::unique_ptr<HttpServerResponse> refusalOfRequest() { return nullptr; }
    // A request announces a body, before its first byte (length when the request gave one).
    virtual void prepareForBodyWithSize(std::optional<uint64_t> contentLength);
    // The next piece of the body, in order.
    virtual void processBodyData(std::string_view data);
    // The answer to the request; nullptr answers 404. uri is the path as received.
    virtual std::unique_ptr<HttpServerResponse> httpResponseForMethod(std::string_view method,
                                                                      std::string_view uri);
    virtual bool isBrowseable(std::string_view folder);
    // The HTML index of a folder (relative to the root, "" for the root itself).
    virtual std::string createBrowseableIndex(std::string_view folder);
    // The request is over: answered (completed) or cut short (client gone, time-out, server stopped).
    virtual void requestDidEnd(bool completed);

    // The server's services.
    const HttpServerRequest& request() const { return *request_; }
    const DocumentRoot& documentRoot() const { return *context_.documentRoot; }
    const std::shared_ptr<const DocumentRoot>& documentRootRef() const { return context_.documentRoot; }
    const std::string& serverName() const { return context_.serverName; }

    // The path's folder relative to the root, percent escapes decoded once and
    // the query cut off; "" for the root; nothing when it climbs out of the root
    // or holds a NUL byte.
    static std::optional<std::string> relativePathForURI(std::string_view uri);
    // The server's path resolution: leading slashes removed, a path ending in
    // "/" gets "index.html", the result relative to the root. A bare "/" names
    // no file (the root is always listed).
    static std::optional<std::string> filePathForURI(std::string_view uri);
    // Percent escapes decoded once; nothing when the result holds a NUL byte.
    static std::optional<std::string> decodePath(std::string_view raw);

    // The file at a root-relative path, or nullptr when it is no regular file inside the root.
    std::unique_ptr<HttpServerResponse> fileResponse(const std::string& relativePath) const;

  private:
    friend class HttpServer;
    Context context_;
    const HttpServerRequest* request_ = nullptr;  // set by the server around each request
};

}  // namespace tdl
