/*
 * Listens on an ephemeral loopback port and never answers. One background thread polls a stop
 * pipe, the listening socket and each accepted client. When a client becomes readable, the thread
 * reads from it once and closes it. The constructor starts the thread only when every setup call
 * succeeded. The destructor wakes the thread through the pipe, joins it and closes the
 * descriptors.
 */
#pragma once
// A loopback server that accepts each connection on 127.0.0.1, reads what
// arrives and closes it without an answer: a server that hangs up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace tdl {

class HangUpServer {
  public:
    HangUpServer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // sin_port is zero, so bind lets the kernel pick a free port and getsockname reads that
        // port back into addr.
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 64) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || pipe2(stop_, O_CLOEXEC) != 0)
            return;  // port() stays 0
        port_ = ntohs(addr.sin_port);
        // Every connection at once: one that sends nothing keeps no other waiting.
        thread_ = std::thread([this] {
            std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
            while (poll(fds.data(), fds.size(), -1) >= 0 || errno == EINTR) {
                if (fds[0].revents) break;
                // Walks the clients from the end, so erasing one does not shift those not yet
                // visited. A single read, whether it gets data or end of stream, is enough to hang
                // up.
                for (size_t i = fds.size(); i-- > 2;) {
                    if (!fds[i].revents) continue;
                    char buf[1024];
                    (void)!read(fds[i].fd, buf, sizeof buf);
                    close(fds[i].fd);
                    fds.erase(fds.begin() + static_cast<long>(i));
                }
                if (fds[1].revents) {
                    int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                    if (client >= 0) fds.push_back({client, POLLIN, 0});
                }
                // Cleared so that a poll interrupted by a signal, which returns -1, does not
                // replay the previous round's readiness.
                for (auto& f : fds) f.revents = 0;
            }
            for (size_t i = 2; i < fds.size(); ++i) close(fds[i].fd);
        });
    }
    ~HangUpServer() {
        if (thread_.joinable()) {
            (void)!write(stop_[1], "x", 1);
            thread_.join();
        }
        for (int fd : {fd_, stop_[0], stop_[1]})
            if (fd >= 0) close(fd);
    }
    HangUpServer(const HangUpServer&) = delete;
    HangUpServer& operator=(const HangUpServer&) = delete;
    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    int fd_ = -1;
    int stop_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
};

}  // namespace tdl
