#pragma once
// An HTTP server on 127.0.0.1 (ephemeral port, own thread) for tests: handlers
// are registered at any time, every request is recorded, and the destructor
// stops the server after releasing handlers that wait on it.
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tdl {

class LoopbackServer {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    struct RecordedRequest {
        std::string method;
        std::string path;    // without the query
        std::string target;  // as sent, query included
        httplib::Headers headers;
        std::string body;
        // Empty when absent.
        std::string header(const std::string& name) const;
        bool hasHeader(const std::string& name) const { return headers.count(name) > 0; }
    };

    // Options of serveBytes().
    struct Resource {
        std::string body;
        std::string contentType = "application/octet-stream";
        std::string etag;          // sent as ETag when not empty (give it quoted)
        std::string lastModified;  // sent as Last-Modified when not empty
        bool honourRange = true;   // false: always answer 200 with the whole body
        httplib::Headers extraHeaders;
    };

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" + path (path should start with '/').
    std::string url(std::string_view path = "/") const;

    // pattern is a regular expression matched against the whole path. Later
    // registrations win over earlier ones with the same pattern. GET handlers
    // also answer HEAD. The built-in Range slicing of cpp-httplib is turned
    // off: handlers see the Range header and answer as they like (or use
    // serveBytes()).
    void get(const std::string& pattern, Handler handler);
    void post(const std::string& pattern, Handler handler);
    void put(const std::string& pattern, Handler handler);
    void del(const std::string& pattern, Handler handler);
    // A GET resource that honours Range and If-Range (ETag or Last-Modified).
    void serve(const std::string& path, Resource resource);
    // Answers req with res from the resource, as a real static server would.
    static void serveBytes(const httplib::Request& req, httplib::Response& res, const Resource& resource);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsFor(std::string_view path) const;
    size_t requestCount() const;
    void clearRequests();

    // For handlers that block: true once the server is being destroyed.
    bool stopping() const { return stopping_; }
    // Blocks the calling handler until release() is called (or the server
    // stops); returns false when woken by the stop. Counts blocked handlers.
    bool waitForRelease();
    void release();
    int blockedCount() const;
    // Highest number of handlers that were running at once.
    int maxConcurrent() const;

    httplib::Server& server() { return server_; }

  private:
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    void addRoute(std::string method, const std::string& pattern, Handler handler);
    void dispatch(const httplib::Request& req, httplib::Response& res);

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    std::condition_variable releaseCv_;
    std::vector<Route> routes_;
    std::vector<RecordedRequest> requests_;
    int blocked_ = 0;
    long releaseGeneration_ = 0;
    int running_ = 0;
    int maxRunning_ = 0;
};

}  // namespace tdl
