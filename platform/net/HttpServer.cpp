#include "platform/net/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/net/ByteRange.h"
#include "platform/net/UploadFile.h"

namespace tdl {

namespace {

// Free space is asked again after every this many bytes of a body, for the
// other writers on the same disk.
constexpr uint64_t kFreeSpaceRecheckBytes = 1024 * 1024;

}  // namespace

// What a body may still bring, and whether it holds a place among the uploads.
struct HttpServer::BodyBudget {
    bool counted = false;
    uint64_t received = 0;
    std::optional<uint64_t> allowed;  // none when the free space is unknown
    uint64_t checkedAt = 0;           // received when the free space was last asked
};

namespace {

// State of one request, kept by libmicrohttpd between the calls for it.
struct RequestState {
    HttpServerRequest request;
    int refusal = 0;  // a status answered before the body is read, or in its course
    HttpServer::BodyBudget body;
};

// What the server keeps per connection (libmicrohttpd's socket context).
struct ConnectionSlot {
    HttpHeadWatch::Entry head;
    std::unique_ptr<HttpConnection> connection;
};

// The peer's IPv4 address in host order; only IPv4 peers are admitted.
std::optional<uint32_t> ipv4Of(const sockaddr* address, socklen_t length) {
    if (!address || length < static_cast<socklen_t>(sizeof(sockaddr_in)) || address->sa_family != AF_INET)
        return std::nullopt;
    return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

ConnectionSlot* slotOf(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<ConnectionSlot*>(info->socket_context) : nullptr;
}

HttpConnection* connectionOf(MHD_Connection* c) {
    ConnectionSlot* slot = slotOf(c);
    return slot ? slot->connection.get() : nullptr;
}

std::string peerOf(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr || info->client_addr->sa_family != AF_INET) return {};
    char text[INET_ADDRSTRLEN] = {};
    auto* in = reinterpret_cast<const sockaddr_in*>(info->client_addr);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return text;
}

MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    static_cast<HttpServerRequest*>(cls)->headers.emplace_back(key ? key : "", value ? value : "");
    return MHD_YES;
}

// Query arguments arrive with their escapes kept (see keepEscapes).
MHD_Result collectArgument(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto decode = [](const char* raw) -> std::optional<std::string> {
        std::string text = raw ? raw : "";
        for (auto& ch : text)
            if (ch == '+') ch = ' ';
        return HttpConnection::decodePath(text);
    };
    auto name = decode(key);
    auto text = decode(value);
    if (name && text) static_cast<HttpServerRequest*>(cls)->queryArguments.emplace_back(*name, *text);
    return MHD_YES;
}

std::optional<uint64_t> parseLength(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view s = trimWhitespace(*text);
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Files up to this size are read and sent with the answer's head; larger ones with sendfile.
constexpr uint64_t kSmallFileBytes = 64 * 1024;

void freeBytes(void* bytes) {
    delete[] static_cast<char*>(bytes);
}

void releaseSharedBytes(void* held) {
    delete static_cast<std::shared_ptr<const std::string>*>(held);
}

bool readFully(int fd, char* into, uint64_t length, uint64_t offset) {
    while (length > 0) {
        ssize_t got = pread(fd, into, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // shrank under us: the answer would lie about its length
        into += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<uint64_t>(got);
    }
    return true;
}

MHD_Result queue(MHD_Connection* c, HttpServerResponse& response, const HttpServerRequest* request) {
    int status = response.statusCode();
    MHD_Response* r = nullptr;
    std::string contentRange;
    if (response.isFile()) {
        uint64_t size = response.fileSize();
        ByteRange range = ByteRange::forHeader(request ? request->header("Range") : std::nullopt, size);
        if (range.kind == ByteRange::Kind::Unsatisfiable) {
            auto refused = HttpServerResponse::status(416);
            refused->setHeader("Content-Range", "bytes */" + std::to_string(size));
            refused->setHeader("Accept-Ranges", "bytes");
            return queue(c, *refused, nullptr);
        }
        uint64_t first = range.kind == ByteRange::Kind::Partial ? range.first : 0;
        uint64_t length = range.kind == ByteRange::Kind::Partial ? range.length : size;
        if (range.kind == ByteRange::Kind::Partial) {
            status = 206;
            contentRange = "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/" +
                           std::to_string(size);
        }
        UniqueFd fd = response.takeFile();
        if (length <= kSmallFileBytes) {
            // A small answer goes out with its head in one write: read it now.
            auto bytes = std::make_unique<char[]>(std::max<uint64_t>(length, 1));
            if (!readFully(fd.get(), bytes.get(), length, first)) return MHD_NO;
            r = MHD_create_response_from_buffer_with_free_callback(length, bytes.get(), &freeBytes);
            if (r) bytes.release();
        } else {
            // Reads of a regular file never block; the flag only kept a FIFO from hanging the open.
            fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
            // libmicrohttpd owns the descriptor from here and sends it with sendfile.
            r = MHD_create_response_from_fd_at_offset64(length, fd.get(), first);
            if (r) fd.release();
        }
        if (r) MHD_add_response_header(r, "Accept-Ranges", "bytes");
        if (r && !contentRange.empty()) MHD_add_response_header(r, "Content-Range", contentRange.c_str());
    } else {
        // Sent from where it is: a page shared by many answers is never copied for one.
        auto* held = new std::shared_ptr<const std::string>(response.sharedBody());
        const std::string& body = response.body();
        r = MHD_create_response_from_buffer_with_free_callback_cls(
            body.size(), const_cast<char*>(body.data()), &releaseSharedBytes, held);
        if (!r) delete held;
    }
    if (!r) return MHD_NO;
    if (!response.contentType().empty())
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, response.contentType().c_str());
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    for (const auto& [k, v] : response.headers()) MHD_add_response_header(r, k.c_str(), v.c_str());
    MHD_Result result = MHD_queue_response(c, static_cast<unsigned>(status), r);
    MHD_destroy_response(r);
    return result;
}

// A socket of our own on the port: bound without SO_REUSEPORT, so another
// program's listener makes the start fail instead of sharing the port.
int listenSocket(const std::string& address, int port, int* realPort, int* error) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    // Lets a restart bind while connections of the last run linger in TIME_WAIT;
    // on Linux it never lets two listeners share the port.
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
        ::close(fd);
        *error = EINVAL;
        return -1;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 128) != 0) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    *realPort = ntohs(sa.sin_port);
    return fd;
}

}  // namespace

// One thread of the server: a libmicrohttpd daemon of its own, with the
// connections the acceptor gave it.
struct HttpServer::Lane {
    HttpServer* server = nullptr;
    MHD_Daemon* daemon = nullptr;
    std::atomic<unsigned> connections{0};
    // Whether the thread is in the request hook now (a long answer may keep it there).
    std::atomic<bool> inHook{false};
};

struct HttpServer::Callbacks {
    // Takes each new connection off the listening socket and gives it to a lane.
    static void acceptLoop(HttpServer* server) {
        pollfd fds[2] = {{server->listenFd_.get(), POLLIN, 0}, {server->stopAccepting_.get(), POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                logLine("HTTP server: waiting for connections failed: %s", std::strerror(errno));
                return;
            }
            if (fds[1].revents) return;
            for (;;) {
                sockaddr_storage address{};
                socklen_t length = sizeof address;
                int fd = accept4(server->listenFd_.get(), reinterpret_cast<sockaddr*>(&address), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) {
                    // Out of descriptors: what waits in the backlog is taken once one is free.
                    if (errno == EMFILE || errno == ENFILE) poll(nullptr, 0, 10);
                    break;
                }
                server->handOver(UniqueFd(fd), reinterpret_cast<const sockaddr*>(&address), length);
            }
        }
    }

    // Marks the lane as in the request hook for one call of it.
    struct InHook {
        explicit InHook(HttpServer::Lane* lane) : lane_(lane) {
            lane_->inHook.store(true, std::memory_order_relaxed);
        }
        ~InHook() { lane_->inHook.store(false, std::memory_order_relaxed); }
        HttpServer::Lane* lane_;
    };

    static void connectionChanged(void* cls, MHD_Connection* c, void** socketContext,
                                  MHD_ConnectionNotificationCode code) {
        auto* lane = static_cast<HttpServer::Lane*>(cls);
        auto* server = lane->server;
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            HttpConnection::Context context{server->root_, server->name_};
            auto slot = std::make_unique<ConnectionSlot>();
            slot->connection =
                server->factory_ ? server->factory_(context) : std::make_unique<HttpConnection>(context);
            const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
            slot->head.fd = info ? info->connect_fd : -1;
            slot->head.peer = peerOf(c);
            server->headWatch_->watch(&slot->head);
            *socketContext = slot.release();
        } else if (auto* slot = static_cast<ConnectionSlot*>(*socketContext)) {
            // libmicrohttpd closes the socket only after this notification.
            server->headWatch_->forget(&slot->head);
            delete slot;
            *socketContext = nullptr;
        }
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            auto peer = info ? ipv4Of(info->client_addr, sizeof(sockaddr_in)) : std::nullopt;
            if (peer) server->releaseConnection(*peer);
            lane->connections.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    // libmicrohttpd would decode the path; we take it as received and decode it once ourselves.
    static size_t keepEscapes(void*, MHD_Connection*, char* s) { return std::strlen(s); }

    static MHD_Result request(void* cls, MHD_Connection* c, const char* url, const char* method,
                              const char* version, const char* uploadData, size_t* uploadSize,
                              void** requestContext) {
        auto* lane = static_cast<HttpServer::Lane*>(cls);
        InHook inHook(lane);
        ConnectionSlot* slot = slotOf(c);
        HttpConnection* connection = slot ? slot->connection.get() : nullptr;
        if (!connection) return MHD_NO;
        auto* state = static_cast<RequestState*>(*requestContext);
        if (!state) {
            lane->server->headWatch_->headArrived(&slot->head);
            state = new RequestState;
            *requestContext = state;
            HttpServerRequest& req = state->request;
            req.method = method ? method : "";
            req.version = version ? version : "";
            req.rawPath = url ? url : "";
            req.peerAddress = peerOf(c);
            MHD_get_connection_values(c, MHD_HEADER_KIND, collectHeader, &req);
            MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, collectArgument, &req);
            req.contentLength = parseLength(req.header("Content-Length"));
            req.hasBody = (req.contentLength && *req.contentLength > 0) || req.header("Transfer-Encoding");
            connection->request_ = &req;
            if (auto refused = connection->refusalOfRequest()) {
                state->refusal = refused->statusCode();
                return queue(c, *refused, nullptr);
            }

            auto decoded = HttpConnection::decodePath(req.rawPath);
            if (!decoded || req.rawPath.empty() || req.rawPath.front() != '/') {
                state->refusal = 400;
            } else {
                req.path = *decoded;
                if (!connection->supportsMethod(req.method, req.rawPath)) {
                    state->refusal = 405;
                } else if (req.hasBody) {
                    // Refused before "100 Continue", so the client never sends what cannot be kept.
                    state->refusal = lane->server->admitBody(state->body, req.contentLength, &slot->head);
                    if (!state->refusal) connection->prepareForBodyWithSize(req.contentLength);
                }
            }
            if (state->refusal) {
                auto refused = HttpServerResponse::status(state->refusal);
                if (state->refusal == 405) refused->setHeader("Allow", connection->allowedMethods());
                if (state->refusal == 503) refused->setHeader("Retry-After", "10");
                return queue(c, *refused, nullptr);
            }
            return MHD_YES;
        }
        connection->request_ = &state->request;
        if (*uploadSize > 0) {
            size_t size = std::exchange(*uploadSize, 0);
            if (state->refusal) return MHD_YES;
            if (!lane->server->spendBody(state->body, size)) {
                // The rest would eat into the free space the rest of the system needs.
                // libmicrohttpd answers only once a body is whole: the connection is
                // closed at once instead, and the request ends cut short (what it
                // wrote is removed).
                logLine(
                    "HTTP server: a body from %s came to the free-space reserve after %llu bytes; "
                    "connection closed",
                    escapedForLog(state->request.peerAddress).c_str(),
                    static_cast<unsigned long long>(state->body.received));
                state->refusal = 413;
                return MHD_NO;
            }
            connection->processBodyData(std::string_view(uploadData, size));
            return MHD_YES;
        }
        if (state->refusal) return MHD_YES;
        lane->server->headWatch_->bodyEnded(&slot->head);
        auto response = connection->httpResponseForMethod(state->request.method, state->request.rawPath);
        // The upload is stored (or dropped): a reader slow to take the answer holds no upload place.
        lane->server->releaseBody(state->body);
        if (!response) response = HttpServerResponse::status(404);
        return queue(c, *response, &state->request);
    }

    static void completed(void* cls, MHD_Connection* c, void** requestContext,
                          MHD_RequestTerminationCode code) {
        HttpServer* server = static_cast<HttpServer::Lane*>(cls)->server;
        if (ConnectionSlot* slot = slotOf(c)) {
            server->headWatch_->bodyEnded(&slot->head);
            server->headWatch_->awaitNextHead(&slot->head);
        }
        auto* state = static_cast<RequestState*>(*requestContext);
        if (!state) return;
        server->releaseBody(state->body);
        if (HttpConnection* connection = connectionOf(c)) {
            connection->request_ = &state->request;
            connection->requestDidEnd(code == MHD_REQUEST_TERMINATED_COMPLETED_OK);
            connection->request_ = nullptr;
        }
        delete state;
        *requestContext = nullptr;
    }

    static void log(void*, const char* fmt, va_list ap) {
        char line[512];
        vsnprintf(line, sizeof line, fmt, ap);
        size_t n = std::strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
        logLine("HTTP server: %s", escapedForLog(line).c_str());
    }
};

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() {
    stop();
}

bool HttpServer::start(std::string* error) {
    auto fail = [&](StartError kind, const std::string& why) {
        lastError_ = kind;
        if (error) *error = why;
        logLine("HTTP server: %s", why.c_str());
        return false;
    };
    if (daemon_) return true;
    std::string rootError;
    root_ = DocumentRoot::open(rootPath_, &rootError, uploadPath_);
    if (!root_) return fail(StartError::NoDocumentRoot, "no document root: " + rootError);
    if (!uploadPath_.empty() && root_->stagingFolder() < 0)
        logLine("HTTP server: %s is not on the file system of %s; uploads wait beside their target",
                uploadPath_.c_str(), rootPath_.c_str());
    UploadFile::removeLeftovers(*root_);

    int errorCode = 0;
    int realPort = 0;
    int fd = listenSocket(listenAddress_, port_, &realPort, &errorCode);
    if (fd < 0) {
        if (errorCode == EADDRINUSE)
            return fail(StartError::PortInUse, "Port " + std::to_string(port_) + " in use");
        return fail(StartError::Failed,
                    "cannot listen on port " + std::to_string(port_) + ": " + std::strerror(errorCode));
    }
    listenFd_ = UniqueFd(fd);
    stopAccepting_ = UniqueFd(eventfd(0, EFD_CLOEXEC));
    if (!stopAccepting_) {
        listenFd_.reset();
        return fail(StartError::Failed, std::string("the server did not start: ") + std::strerror(errno));
    }
    // Three threads for every four cores, at least two so that one slow answer
    // holds no other client; a quarter of the cores stays with the rest of the
    // program and the desktop. Each thread serves the connections it is given;
    // one more thread accepts them, counts them against the limits and gives
    // each to the thread with the fewest connections among those not in the
    // middle of an answer. libmicrohttpd's own pool would leave the spreading to
    // whichever thread wakes first, which takes up to ten new connections at once.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    unsigned threads = std::clamp(cores - cores / 4, 2u, 12u);
    threads = std::max(1u, std::min(threads, limits_.maxConnections));
    headWatch_ = std::make_unique<HttpHeadWatch>(
        limits_.headTime, HttpHeadWatch::Pace{limits_.bodyMinBytes, limits_.bodyWindow});
    for (unsigned i = 0; i < threads; ++i) {
        auto lane = std::make_unique<Lane>();
        lane->server = this;
        lane->daemon = MHD_start_daemon(
            MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ITC | MHD_USE_ERROR_LOG, 0,
            nullptr, nullptr, &Callbacks::request, lane.get(), MHD_OPTION_EXTERNAL_LOGGER, &Callbacks::log,
            this, MHD_OPTION_CONNECTION_LIMIT, limits_.maxConnections, MHD_OPTION_CONNECTION_TIMEOUT,
            limits_.idleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(32 * 1024),
            MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::completed, lane.get(), MHD_OPTION_NOTIFY_CONNECTION,
            &Callbacks::connectionChanged, lane.get(), MHD_OPTION_UNESCAPE_CALLBACK, &Callbacks::keepEscapes,
            this, MHD_OPTION_END);
        if (!lane->daemon) {
            stopLanes();
            headWatch_.reset();
            return fail(StartError::Failed, "the server did not start");
        }
        lanes_.push_back(std::move(lane));
    }
    daemon_ = lanes_.front()->daemon;
    acceptor_ = std::thread(&Callbacks::acceptLoop, this);
    listeningPort_ = realPort;
    lastError_ = StartError::None;
    if (!type_.empty()) bonjour_.publish(type_, domain_, name_, static_cast<uint16_t>(realPort));
    logLine("HTTP server: serving %s on port %d with %u threads", rootPath_.c_str(), realPort, threads);
    return true;
}

void HttpServer::handOver(UniqueFd fd, const sockaddr* address, socklen_t length) {
    // The only way in: no other check of the peer or its connections is made.
    if (!isAdmittedPeer(address, length)) return;
    const uint32_t peer = *ipv4Of(address, length);
    {
        std::lock_guard lock(countsMutex_);
        unsigned& fromPeer = peerConnections_[peer];
        // A peer within its own limit finds room when all are taken: the
        // connection that has moved least for longest gives up its place.
        if (fromPeer >= limits_.maxConnectionsPerPeer ||
            (openConnections_ >= limits_.maxConnections && !headWatch_->closeLeastActive())) {
            if (fromPeer == 0) peerConnections_.erase(peer);
            return;  // closed here, before a byte is read
        }
        ++fromPeer;
        ++openConnections_;
    }
    Lane* chosen = nullptr;
    bool chosenFree = false;
    unsigned chosenLoad = 0;
    for (size_t i = 0; i < lanes_.size(); ++i) {
        Lane* lane = lanes_[(nextLane_ + i) % lanes_.size()].get();
        bool free = !lane->inHook.load(std::memory_order_relaxed);
        unsigned load = lane->connections.load(std::memory_order_relaxed);
        if (!chosen || (free && !chosenFree) || (free == chosenFree && load < chosenLoad)) {
            chosen = lane;
            chosenFree = free;
            chosenLoad = load;
        }
    }
    nextLane_ = (nextLane_ + 1) % lanes_.size();
    chosen->connections.fetch_add(1, std::memory_order_relaxed);
    // The daemon owns the socket from here, and closes it when it refuses it;
    // a refused connection never reaches connectionChanged.
    if (MHD_add_connection(chosen->daemon, fd.release(), address, length) != MHD_YES) {
        chosen->connections.fetch_sub(1, std::memory_order_relaxed);
        releaseConnection(peer);
    }
}

int HttpServer::admitBody(BodyBudget& budget, const std::optional<uint64_t>& contentLength,
                          HttpHeadWatch::Entry* watch) {
    if (auto free = freeSpace()) {
        budget.allowed = *free > limits_.freeSpaceReserve ? *free - limits_.freeSpaceReserve : 0;
        if (contentLength && *contentLength > *budget.allowed) return 413;
    }
    // All places taken: the upload that has moved least for longest gives up its own.
    if (openBodies_.load(std::memory_order_relaxed) >= limits_.maxUploads &&
        !headWatch_->closeLeastActive(true))
        return 503;
    openBodies_.fetch_add(1, std::memory_order_relaxed);
    budget.counted = true;
    headWatch_->bodyStarted(watch);
    return 0;
}

bool HttpServer::spendBody(BodyBudget& budget, size_t bytes) {
    budget.received += bytes;
    if (budget.allowed && budget.received > *budget.allowed) return false;
    if (budget.received - budget.checkedAt >= kFreeSpaceRecheckBytes) {
        budget.checkedAt = budget.received;
        auto free = freeSpace();
        if (free && *free < limits_.freeSpaceReserve + bytes) return false;
    }
    return true;
}

void HttpServer::releaseBody(BodyBudget& budget) {
    if (std::exchange(budget.counted, false)) openBodies_.fetch_sub(1, std::memory_order_relaxed);
}

std::optional<uint64_t> HttpServer::freeSpace() const {
    if (freeSpaceProbe_) return freeSpaceProbe_();
    return root_ ? root_->freeSpace() : std::nullopt;
}

void HttpServer::releaseConnection(uint32_t peer) {
    std::lock_guard lock(countsMutex_);
    auto it = peerConnections_.find(peer);
    if (it != peerConnections_.end() && --it->second == 0) peerConnections_.erase(it);
    if (openConnections_ > 0) --openConnections_;
}

void HttpServer::stopLanes() {
    if (acceptor_.joinable()) {
        uint64_t one = 1;
        while (::write(stopAccepting_.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        acceptor_.join();
    }
    listenFd_.reset();
    stopAccepting_.reset();
    // Joins the server threads; open requests end with requestDidEnd(false) first.
    for (auto& lane : lanes_)
        if (lane->daemon) MHD_stop_daemon(lane->daemon);
    lanes_.clear();
    std::lock_guard lock(countsMutex_);
    peerConnections_.clear();
    openConnections_ = 0;
    openBodies_ = 0;
}

void HttpServer::stop() {
    if (!daemon_) return;
    bonjour_.unpublish();
    stopLanes();
    daemon_ = nullptr;
    headWatch_.reset();
    listeningPort_ = 0;
    root_.reset();
    logLine("HTTP server: stopped");
}

bool HttpServer::isAdmittedPeer(const sockaddr* address, socklen_t length) {
    auto peer = ipv4Of(address, length);
    if (!peer) return false;
    uint32_t a = *peer;
    auto in = [a](uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return in(0x7F000000, 8)       // 127.0.0.0/8 loopback
           || in(0x0A000000, 8)    // 10.0.0.0/8
           || in(0xAC100000, 12)   // 172.16.0.0/12
           || in(0xC0A80000, 16)   // 192.168.0.0/16
           || in(0xA9FE0000, 16);  // 169.254.0.0/16 link-local
}

}  // namespace tdl
