#pragma once
// The embedded HTTP server on libmicrohttpd: a few threads (three for every four
// cores, at least two), each a daemon with its own epoll, serve the connections
// that one more thread accepts and spreads over them; a connection object per
// client (made by the connection factory) makes the decisions through its hooks. Files go out from
// their descriptors (sendfile) with Range answered; the service is published
// over Bonjour while the server runs. Control (start, stop, settings) is for
// the main thread; stop() joins the server's threads, so no hook runs afterwards.
// A client that holds a connection without sending a whole request head in
// time loses it (see HttpHeadWatch).
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/net/BonjourPublisher.h"
#include "platform/net/DocumentRoot.h"
#include "platform/net/HttpConnection.h"
#include "platform/net/HttpHeadWatch.h"
#include "platform/net/UniqueFd.h"

struct MHD_Daemon;

namespace tdl {

class HttpServer {
  public:
    using ConnectionFactory = std::function<std::unique_ptr<HttpConnection>(const HttpConnection::Context&)>;

    // Kept for the whole server, whichever thread serves a connection. The total
    // leaves room for many peers beside one that takes all its own.
    struct Limits {
        unsigned maxConnections = 256;
        unsigned maxConnectionsPerPeer = 16;
        unsigned idleSeconds = 60;
        // A request's head must arrive whole within this time of the connection's
        // start or of the previous answer.
        std::chrono::milliseconds headTime{10000};
    };

    enum class StartError { None, PortInUse, NoDocumentRoot, Failed };

    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    void setType(std::string type) { type_ = std::move(type); }  // Bonjour type, "" = not published
    void setDomain(std::string domain) { domain_ = std::move(domain); }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& type() const { return type_; }
    const std::string& name() const { return name_; }
    void setDocumentRoot(std::string path) { rootPath_ = std::move(path); }
    const std::string& documentRoot() const { return rootPath_; }
    // Where uploads wait until they are whole (made at start when missing; its
    // leftovers are removed then). Used only on the root's file system; without
    // it uploads wait in unnamed files beside their target.
    void setUploadFolder(std::string path) { uploadPath_ = std::move(path); }
    void setConnectionFactory(ConnectionFactory factory) { factory_ = std::move(factory); }
    void setPort(int port) { port_ = port; }  // 0 = any free port
    int port() const { return port_; }
    void setLimits(Limits limits) { limits_ = limits; }
    // Tests: the address to listen on (all IPv4 interfaces by default).
    void setListenAddress(std::string ipv4) { listenAddress_ = std::move(ipv4); }

    // Listens on the port (never shared with another socket). False with the
    // reason when it cannot, e.g. "Port 8080 in use".
    bool start(std::string* error = nullptr);
    void stop();
    bool isRunning() const { return daemon_ != nullptr; }
    StartError lastStartError() const { return lastError_; }
    // The port being listened on (the real one when 0 was asked), 0 when stopped.
    int listeningPort() const { return listeningPort_; }
    // The Bonjour name while published.
    std::optional<std::string> publishedName() const { return bonjour_.publishedName(); }

    // Peers the server talks to: loopback, private (RFC 1918) and link-local IPv4.
    static bool isAdmittedPeer(const sockaddr* address, socklen_t length);

    struct Callbacks;  // libmicrohttpd's entry points
    struct Lane;       // one serving thread

  private:
    friend struct Callbacks;
    // From the accepting thread: admits a new connection within the limits and
    // gives it to a lane; otherwise closes it.
    void handOver(UniqueFd fd, const sockaddr* address, socklen_t length);
    void releaseConnection(uint32_t peer);
    void stopLanes();

    std::string type_;
    std::string domain_;
    std::string name_;
    std::string rootPath_;
    std::string uploadPath_;
    std::string listenAddress_ = "0.0.0.0";
    ConnectionFactory factory_;
    int port_ = 8080;
    Limits limits_;
    ::MHD_Daemon* daemon_ = nullptr;  // the first lane's; set while running
    std::vector<std::unique_ptr<Lane>> lanes_;
    size_t nextLane_ = 0;  // where the next choice starts, for ties (accepting thread only)
    UniqueFd listenFd_;
    UniqueFd stopAccepting_;
    std::thread acceptor_;
    std::mutex countsMutex_;
    std::unordered_map<uint32_t, unsigned> peerConnections_;  // open connections by IPv4 peer
    unsigned openConnections_ = 0;
    std::shared_ptr<const DocumentRoot> root_;
    std::unique_ptr<HttpHeadWatch> headWatch_;
    int listeningPort_ = 0;
    StartError lastError_ = StartError::None;
    BonjourPublisher bonjour_;
};

}  // namespace tdl
