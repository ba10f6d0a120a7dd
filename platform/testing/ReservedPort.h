#pragma once
// A TCP port held by a test for as long as the object lives: a socket bound to
// it on every address, with SO_REUSEADDR, that never listens. The system gives
// the port to no other socket meanwhile (neither to a bind to port 0 nor to an
// outgoing connection), and another program's bind to it fails. So:
// - a connection to it is refused, for as long as the test keeps it;
// - a server that binds with SO_REUSEADDR (HttpServer does) can listen on it,
//   stop, and listen on it again, with no moment in between where anything
//   else could take it.
// For a server that must be given its port (one read from the configuration).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace tdl {

class ReservedPort {
  public:
    ReservedPort() {
        fd_ = boundSocket(INADDR_ANY, 0);
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            if (fd_ >= 0) close(fd_);
            throw std::runtime_error("no port to reserve");
        }
        port_ = ntohs(addr.sin_port);
    }
    ~ReservedPort() { close(fd_); }
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // Another program's listener on the port (on 127.0.0.1), until the caller
    // closes the socket returned (-1 when it could not listen): a server
    // started on the port meanwhile finds it in use.
    int listenBeside() const {
        int fd = boundSocket(INADDR_LOOPBACK, port_);
        if (fd >= 0 && listen(fd, 4) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

  private:
    static int boundSocket(in_addr_t address, int port) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        int one = 1;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(address);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
            bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    int fd_ = -1;
    int port_ = 0;
};

}  // namespace tdl
