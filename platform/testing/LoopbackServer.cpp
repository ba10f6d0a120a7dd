#include "platform/testing/LoopbackServer.h"

#include <cstdlib>

namespace tdl {

// Returns an empty string when the header was not recorded, so absence and an empty value look
// alike.
std::string LoopbackServer::RecordedRequest::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

LoopbackServer::LoopbackServer() {
    // Enough workers that tests with many parallel, blocked requests never
    // starve the server.
    server_.new_task_queue = [] { return new httplib::ThreadPool(24); };
    server_.set_keep_alive_timeout(1);
    auto route = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    server_.Get(".*", route);
    server_.Post(".*", route);
    server_.Put(".*", route);
    server_.Delete(".*", route);
    server_.Options(".*", route);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        std::abort();
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing before the accept loop runs, so a server destroyed
    // right away would never end: wait for the loop.
    while (!server_.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LoopbackServer::~LoopbackServer() {
    // Set before the generation bump, so every request parked in waitForRelease wakes, sees it and
    // returns false.
    stopping_ = true;
    {
        std::lock_guard lock(mutex_);
        ++releaseGeneration_;
    }
    releaseCv_.notify_all();
    server_.stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string LoopbackServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// Routes are only appended. dispatch scans them newest first, so a route added for a path that is
// already routed overrides the older one.
void LoopbackServer::addRoute(std::string method, const std::string& pattern, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_.push_back(Route{std::move(method), std::regex(pattern), std::move(handler)});
}

void LoopbackServer::get(const std::string& pattern, Handler handler) {
    addRoute("GET", pattern, std::move(handler));
}
void LoopbackServer::post(const std::string& pattern, Handler handler) {
    addRoute("POST", pattern, std::move(handler));
}
void LoopbackServer::put(const std::string& pattern, Handler handler) {
    addRoute("PUT", pattern, std::move(handler));
}
void LoopbackServer::del(const std::string& pattern, Handler handler) {
    addRoute("DELETE", pattern, std::move(handler));
}

void LoopbackServer::serve(const std::string& path, Resource resource) {
    get(std::regex_replace(path, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"),
        [resource = std::move(resource)](const httplib::Request& req, httplib::Response& res) {
            serveBytes(req, res, resource);
        });
}

void LoopbackServer::dispatch(const httplib::Request& req, httplib::Response& res) {
    // The request object is the server's own mutable local; clearing the parsed
    // ranges keeps cpp-httplib from slicing the body behind the handler's back.
    const_cast<httplib::Request&>(req).ranges.clear();
    // HEAD requests reach GET routes, so one GET route answers both.
    std::string method = req.method == "HEAD" ? "GET" : req.method;
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the handler runs, so a request held in waitForRelease already shows in
        // requests() and requestsFor().
        requests_.push_back(RecordedRequest{req.method, req.path, req.target, req.headers, req.body});
        for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
            if (it->method == method && std::regex_match(req.path, it->pattern)) {
                // The handler is copied under the lock and called after the lock is dropped.
                // Handlers can therefore block, or call methods that take mutex_, without stalling
                // other requests.
                handler = it->handler;
                break;
            }
        }
        // running_ counts handlers in progress, and maxRunning_ keeps its peak for
        // maxConcurrent().
        ++running_;
        maxRunning_ = std::max(maxRunning_, running_);
    }
    // One request per connection: a kept-alive connection would hold the
    // destructor up to the keep-alive time-out.
    res.set_header("Connection", "close");
    if (handler) {
        handler(req, res);
    } else {
        res.status = 404;
        res.set_content("not found", "text/plain");
    }
    std::lock_guard lock(mutex_);
    --running_;
}

namespace {

// Parses a single "bytes=" range against size; nullopt when unusable.
std::optional<std::pair<size_t, size_t>> parseRange(const std::string& value, size_t size,
                                                    bool& unsatisfiable) {
    unsatisfiable = false;
    // Only one range matches. A list such as "bytes=0-1,5-6" fails the regex, and the caller then
    // sends the whole body.
    static const std::regex re(R"(^\s*bytes\s*=\s*(\d*)\s*-\s*(\d*)\s*$)");
    std::smatch m;
    if (!std::regex_match(value, m, re) || (m[1].length() == 0 && m[2].length() == 0)) {
        return std::nullopt;
    }
    // Suffix form, with size 1000: "bytes=-500" gives 500-999, "bytes=-5000" is clamped to 0-999,
    // and "bytes=-0" is unsatisfiable.
    if (m[1].length() == 0) {
        size_t n = std::stoull(m[2].str());
        if (n == 0) {
            unsatisfiable = true;
            return std::nullopt;
        }
        n = std::min(n, size);
        return std::make_pair(size - n, size - 1);
    }
    size_t first = std::stoull(m[1].str());
    // An open end runs to the last byte, so "bytes=200-" on 1000 bytes gives 200-999. A start at
    // or past the size is unsatisfiable, while a reversed range is only unusable.
    size_t last = m[2].length() ? std::stoull(m[2].str()) : size - 1;
    if (first >= size) {
        unsatisfiable = true;
        return std::nullopt;
    }
    if (last < first) {
        return std::nullopt;
    }
    return std::make_pair(first, std::min(last, size - 1));
}

}  // namespace

void LoopbackServer::serveBytes(const httplib::Request& req, httplib::Response& res, const Resource& r) {
    for (const auto& [k, v] : r.extraHeaders) {
        res.set_header(k, v);
    }
    if (!r.etag.empty()) {
        res.set_header("ETag", r.etag);
    }
    if (!r.lastModified.empty()) {
        res.set_header("Last-Modified", r.lastModified);
    }
    res.set_header("Accept-Ranges", r.honourRange ? "bytes" : "none");
    bool useRange = r.honourRange && req.has_header("Range");
    if (useRange && req.has_header("If-Range")) {
        // Entity tags are compared strongly: a weak one never matches.
        std::string validator = req.get_header_value("If-Range");
        // A Range is honoured only when If-Range equals the strong ETag or the Last-Modified
        // value. Otherwise the whole body is sent with 200.
        useRange = (!r.etag.empty() && validator == r.etag && validator.rfind("W/", 0) != 0) ||
                   (!r.lastModified.empty() && validator == r.lastModified);
    }
    if (useRange) {
        bool unsatisfiable = false;
        auto range = parseRange(req.get_header_value("Range"), r.body.size(), unsatisfiable);
        if (unsatisfiable) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(r.body.size()));
            return;
        }
        if (range) {
            // For a 10-byte body and "bytes=2-4", this sends "bytes 2-4/10" and the three bytes at
            // offsets 2 to 4.
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                std::to_string(range->second) + "/" +
                                                std::to_string(r.body.size()));
            res.set_content(r.body.substr(range->first, range->second - range->first + 1),
                            r.contentType.c_str());
            return;
        }
    }
    res.status = 200;
    res.set_content(r.body, r.contentType.c_str());
}

std::vector<LoopbackServer::RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<LoopbackServer::RecordedRequest> LoopbackServer::requestsFor(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> out;
    for (const auto& r : requests_) {
        if (r.path == path) {
            out.push_back(r);
        }
    }
    return out;
}

size_t LoopbackServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void LoopbackServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

bool LoopbackServer::waitForRelease() {
    std::unique_lock lock(mutex_);
    // A handler waits for the generation to change from the one it saw on entry. Each release()
    // frees every request held at that moment, and requests arriving later wait for the next
    // release().
    long generation = releaseGeneration_;
    ++blocked_;
    releaseCv_.wait(lock, [&] { return releaseGeneration_ != generation; });
    --blocked_;
    // False only when the wake came from the destructor.
    return !stopping_;
}

void LoopbackServer::release() {
    {
        std::lock_guard lock(mutex_);
        ++releaseGeneration_;
    }
    releaseCv_.notify_all();
}

int LoopbackServer::blockedCount() const {
    std::lock_guard lock(mutex_);
    return blocked_;
}

int LoopbackServer::maxConcurrent() const {
    std::lock_guard lock(mutex_);
    return maxRunning_;
}

}  // namespace tdl
