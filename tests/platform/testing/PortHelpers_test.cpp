// The helpers that give tests ports of their own: a reserved port stays the
// test's until it lets go, and the server that hangs up serves every
// connection at once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/testing/HangUpServer.h"
#include "platform/testing/ReservedPort.h"

namespace tdl {
namespace {

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// A connected socket, or -errno.
int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        int error = errno;
        close(fd);
        return -error;
    }
    return fd;
}

// A socket bound to the port (with SO_REUSEADDR when asked), or -errno.
int bindTo(int port, bool reuse) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = loopback(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        int error = errno;
        close(fd);
        return -error;
    }
    return fd;
}

TEST(ReservedPort, RefusesConnectionsKeepsOthersOffAndLetsOurServerListenOnIt) {
    ReservedPort reserved;
    const int port = reserved.port();
    ASSERT_GT(port, 0);
    EXPECT_EQ(connectTo(port), -ECONNREFUSED);
    EXPECT_EQ(bindTo(port, false), -EADDRINUSE) << "another program's bind";

    // A server binding as HttpServer does listens on it, stops, and listens again.
    for (int round = 0; round < 2; ++round) {
        int server = bindTo(port, true);
        ASSERT_GE(server, 0) << strerror(-server);
        ASSERT_EQ(listen(server, 4), 0);
        int client = connectTo(port);
        EXPECT_GE(client, 0);
        if (client >= 0) close(client);
        close(server);
    }
    EXPECT_EQ(connectTo(port), -ECONNREFUSED);

    // Another program's listener beside it: such a server finds the port in use.
    int other = reserved.listenBeside();
    ASSERT_GE(other, 0);
    int server = bindTo(port, true);
    if (server >= 0) {
        EXPECT_NE(listen(server, 4), 0) << "two listeners on one port";
        close(server);
    } else {
        EXPECT_EQ(server, -EADDRINUSE);
    }
    close(other);
}

TEST(HangUpServer, AConnectionThatSendsNothingKeepsNoOtherWaiting) {
    HangUpServer server;
    ASSERT_GT(server.port(), 0);
    const int idle = connectTo(server.port());
    const int asking = connectTo(server.port());
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    bool sent = false, hungUp = false;
    ssize_t got = -1;
    if (idle >= 0 && asking >= 0) {
        sent = write(asking, request.data(), request.size()) == ssize_t(request.size());
        pollfd p{asking, POLLIN, 0};
        hungUp = sent && poll(&p, 1, 20000) == 1;
        char buf[16];
        if (hungUp) got = read(asking, buf, sizeof buf);
    }
    // Closed before the server goes, which must not wait for them.
    for (int fd : {asking, idle})
        if (fd >= 0) close(fd);
    ASSERT_GE(idle, 0);
    ASSERT_GE(asking, 0);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(hungUp) << "no hang-up while another connection is idle";
    EXPECT_LE(got, 0) << "closed without an answer";
}

}  // namespace
}  // namespace tdl
