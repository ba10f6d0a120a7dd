#pragma once
// A loopback server that accepts each connection on 127.0.0.1, reads what
// arrives and closes it without an answer: a server that hangs up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace tdl {

class HangUpServer {
  public:
    HangUpServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;  // port() stays 0
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            while (true) {
                int client = accept(fd_, nullptr, nullptr);
                if (client < 0) return;
                char buf[1024];
                (void)!read(client, buf, sizeof buf);
                close(client);
            }
        });
    }
    ~HangUpServer() {
        if (fd_ >= 0) {
            shutdown(fd_, SHUT_RDWR);  // ends the waiting accept()
            close(fd_);
        }
        if (thread_.joinable()) thread_.join();
    }
    HangUpServer(const HangUpServer&) = delete;
    HangUpServer& operator=(const HangUpServer&) = delete;
    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace tdl
