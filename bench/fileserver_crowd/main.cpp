// The Wi-Fi file server under a crowd, measured in its own process:
//  1. index pages: a folder of many files, and readers that each ask for
//     "GET /" and never read the answer; how far the resident memory grows;
//  2. descriptors: one upload of many one-byte file parts, left unfinished;
//     how many descriptors the process holds while it waits.
// Usage: bench_fileserver_crowd [--per-request] [FILES] [READERS] [PARTS]
// (defaults 100000 files, 256 readers from 16 loopback addresses, 1500 parts).
// --per-request gives every connection its own page builds, as before the
// pages were shared (keep READERS small with it: each holds a whole page).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fileserver/MyHTTPConnection.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/HttpServer.h"

namespace {

double residentMiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

size_t openDescriptors() {
    return tdl::FileManager::contentsOfDirectory("/proc/self/fd").size();
}

// A connection from `from` whose receive buffer is small, so that an answer stays with the server.
int connectFrom(const char* from, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return;
        at += static_cast<size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool perRequest = false;
    std::vector<long> numbers;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--per-request") == 0)
            perRequest = true;
        else
            numbers.push_back(std::atol(argv[i]));
    }
    const long files = numbers.size() > 0 ? numbers[0] : 100000;
    const long readers = numbers.size() > 1 ? numbers[1] : 256;
    const long parts = numbers.size() > 2 ? numbers[2] : 1500;

    char pattern[] = "/var/tmp/tdl-crowd-XXXXXX";
    std::string work = mkdtemp(pattern);
    std::string root = work + "/root";
    mkdir(root.c_str(), 0755);
    // Names of about a hundred bytes, a hundred to a folder.
    const std::string tail(88, 'n');
    for (long i = 0; i < files; ++i) {
        std::string folder = root + "/Folder-" + std::to_string(i / 1000);
        if (i % 1000 == 0) mkdir(folder.c_str(), 0755);
        std::string name = folder + "/clip-" + std::to_string(i) + "-" + tail + ".mp4";
        close(open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    // Pages are kept once their folders have not changed for two seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));

    auto style = std::make_shared<const std::string>(
        tdl::FileManager::readFile(tdl::AppContainer::resourcePath("style.css")).value_or(""));
    auto pages = perRequest ? nullptr : std::make_shared<tdl::IndexPages>();
    tdl::HttpServer server;
    server.setDocumentRoot(root);
    server.setUploadFolder(work + "/uploads");
    server.setListenAddress("127.0.0.1");
    server.setPort(0);
    server.setConnectionFactory([style, pages](const tdl::HttpConnection::Context& c) {
        return std::make_unique<tdl::MyHTTPConnection>(c, style, pages);
    });
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "cannot start: %s\n", error.c_str());
        return 1;
    }
    const int port = server.listeningPort();

    // 1. Index pages under unread readers.
    const double before = residentMiB();
    std::vector<int> sockets;
    for (long i = 0; i < readers; ++i) {
        std::string from = "127.0.0." + std::to_string(2 + i % 16);
        int fd = connectFrom(from.c_str(), port);
        if (fd < 0) continue;
        sendAll(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        sockets.push_back(fd);
    }
    double peak = before;
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        peak = std::max(peak, residentMiB());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The page's size, read whole by one more reader.
    size_t pageBytes = 0;
    if (int fd = connectFrom("127.0.0.99", port); fd >= 0) {
        sendAll(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        char buf[65536];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) pageBytes += static_cast<size_t>(n);
        close(fd);
    }
    std::printf(
        "index  %ld files, page %.1f MiB, %zu unread readers (%s): resident %.0f -> peak %.0f MiB, "
        "grew %.0f MiB\n",
        files, pageBytes / 1048576.0, sockets.size(), perRequest ? "a page each" : "one shared page", before,
        peak, peak - before);
    for (int fd : sockets) close(fd);
    sockets.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // 2. Descriptors under one unfinished upload of many one-byte parts.
    const size_t fdsBefore = openDescriptors();
    int upload = connectFrom("127.0.0.50", port);
    std::string body;
    for (long i = 0; i < parts; ++i)
        body += "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"p" + std::to_string(i) +
                ".bin\"\r\n\r\nx\r\n";
    sendAll(upload,
            "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=b\r\n"
            "Content-Length: 100000000\r\n\r\n" +
                body);
    size_t fdsPeak = fdsBefore;
    start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        fdsPeak = std::max(fdsPeak, openDescriptors());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::printf(
        "upload %ld one-byte parts, %zu bytes, unfinished: descriptors %zu -> peak %zu "
        "(the client's socket and the server's end of it included)\n",
        parts, body.size(), fdsBefore, fdsPeak);
    close(upload);
    server.stop();
    tdl::FileManager::remove(work);
    return 0;
}
