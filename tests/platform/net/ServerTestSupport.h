/*
 * Gathers free helpers for server tests. ScratchFolder adds a root folder to a TemporaryContainer
 * and restores rights before removal. RawClient keeps one blocking socket with a receive buffer
 * that readResponse parses one response at a time, and rawRequest and rawGet wrap it for one-shot
 * requests. patternBytes, multipartBody and postHead build bodies and request heads whose layout
 * and lengths tests can check exactly. Bytes past one response stay buffered, so the next
 * readResponse on the same client starts there.
 */
#pragma once
// Helpers of the embedded-server tests: a scratch folder to serve, a raw
// socket client that sends bytes exactly as written (hostile paths, odd chunk
// sizes, bodies cut short), and a libcurl client for ordinary requests.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <glib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/Text.h"
#include "platform/testing/TemporaryContainer.h"

namespace tdl::test {

// A folder to serve (root()) inside a scratch folder.
class ScratchFolder : public TemporaryContainer {
  public:
    // Creates the served root inside the container's folder as soon as the container exists.
    ScratchFolder() : TemporaryContainer(Folder) { mkdir(root().c_str(), 0755); }
    // Tests take rights away; they come back so that everything can be removed.
    ~ScratchFolder() {
        // Runs recursively so that folders a test made unreadable or unwritable can be deleted by
        // the base destructor, which runs after this one.
        std::string cmd = "chmod -R u+rwx '" + path() + "' 2>/dev/null";
        (void)!system(cmd.c_str());
    }
    std::string root() const { return path() + "/root"; }
    std::string inRoot(const std::string& rel) const { return root() + "/" + rel; }
};

inline void writeFile(const std::string& path, const std::string& data) {
    // Truncates any existing file and writes the bytes unchanged, zero bytes included.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file reads as "<missing>", so comparisons fail with a readable value
    // instead of an exception.
    if (!in) return "<missing>";
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Bytes that differ at every position, so that any misplaced byte shows.
inline std::string patternBytes(size_t n, unsigned seed = 7) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        // Each byte is the top 8 bits of a 32-bit linear congruential step started from seed, so
        // the same n and seed give the same bytes.
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

struct RawResponse {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    // raw holds head and body exactly as received. body holds only what follows the blank line.
    std::string raw;
    std::string header(const std::string& name) const {
        // Finds a header in any letter case and returns "" when it is absent.
        auto it = headers.find(asciiLower(name));
        return it == headers.end() ? std::string() : it->second;
    }
};

// A blocking TCP client on 127.0.0.1 (or another loopback address).
class RawClient {
  public:
    explicit RawClient(int port, const char* from = nullptr, const char* to = "127.0.0.1") {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // from, when given, binds the local end to that address before connecting, so a test can
        // connect from another loopback address.
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, from, &local.sin_addr);
            bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, to, &sa.sin_addr);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        int one = 1;
        // Small writes are not held back to be merged with later ones.
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        // Resets fd_, so a later close, such as the destructor's after abort(), does nothing.
        fd_ = -1;
    }
    // Sends RST instead of FIN on close: the client vanishes mid-request.
    void abort() {
        linger l{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }

    bool send(std::string_view bytes) {
        // Loops because send may accept only part of the buffer. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of SIGPIPE. Returns false on the first error or zero-byte
        // send.
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // Reads one response (headers, then Content-Length bytes or until close).
    RawResponse readResponse(double timeoutSeconds = 10, bool headOnly = false) {
        RawResponse r;
        auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(int(timeoutSeconds * 1000));
        size_t headerEnd = std::string::npos;
        long long length = -1;
        for (;;) {
            if (headerEnd == std::string::npos) {
                // Searches the whole buffer on each pass until the blank line that ends the head
                // appears.
                headerEnd = buffer_.find("\r\n\r\n");
                if (headerEnd != std::string::npos) {
                    parseHead(buffer_.substr(0, headerEnd), r);
                    if (r.status == 100) {
                        // An interim answer: the real one follows.
                        buffer_.erase(0, headerEnd + 4);
                        r = RawResponse{};
                        r.status = 0;
                        headerEnd = std::string::npos;
                        // Records that a 100 answer came first, for sawInterim().
                        interim_ = true;
                        continue;
                    }
                    std::string cl = r.header("content-length");
                    // Without Content-Length the body runs until the peer closes (length -1).
                    // HEAD, 204 and 304 answers have no body whatever Content-Length says.
                    length = cl.empty() ? -1 : std::stoll(cl);
                    if (headOnly || r.status == 204 || r.status == 304) length = 0;
                }
            }
            // Returns once the head and length bytes are buffered, and leaves any further bytes in
            // buffer_ for the next call. A 20-byte head (blank line included) with Content-Length
            // 5 returns once 25 bytes are buffered.
            if (headerEnd != std::string::npos && length >= 0 &&
                buffer_.size() >= headerEnd + 4 + static_cast<size_t>(length)) {
                r.body = buffer_.substr(headerEnd + 4, static_cast<size_t>(length));
                r.raw = buffer_.substr(0, headerEnd + 4 + static_cast<size_t>(length));
                buffer_.erase(0, headerEnd + 4 + static_cast<size_t>(length));
                return r;
            }
            // fill fails when time runs out or the peer has closed.
            if (!fill(deadline)) break;
        }
        // Out of time or closed: whatever followed the head becomes the body. A head that never
        // completed leaves status 0.
        if (headerEnd != std::string::npos) {
            r.body = buffer_.substr(headerEnd + 4);
            r.raw = buffer_;
        }
        buffer_.clear();
        return r;
    }

    // True when the server closed the connection (or reset it) within the time.
    bool waitClosed(double timeoutSeconds) {
        auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(int(timeoutSeconds * 1000));
        // Keeps reading until time runs out or recv reports an end, appending any data to buffer_.
        // Only the end sets closedByPeer_.
        while (fill(deadline)) {
        }
        return closedByPeer_;
    }

    bool sawInterim() const { return interim_; }
    int fd() const { return fd_; }

  private:
    // Polls for at most the time left, then reads once, so true means new bytes were appended. A
    // zero-byte recv (orderly close) or an error (such as a reset) marks the peer closed.
    bool fill(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            int ready = poll(&p, 1, static_cast<int>(left.count()));
            if (ready <= 0) return false;
            char buf[65536];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                closedByPeer_ = true;
                return false;
            }
            buffer_.append(buf, static_cast<size_t>(n));
            return true;
        }
    }
    static void parseHead(const std::string& head, RawResponse& r) {
        std::istringstream in(head);
        std::string line;
        std::getline(in, line);
        // The status is the three bytes at offsets 9 to 11, the digits after "HTTP/1.1 " in
        // "HTTP/1.1 200 OK". A line of 12 bytes or fewer leaves status 0.
        if (line.size() > 12) r.status = std::atoi(line.substr(9, 3).c_str());
        while (std::getline(in, line)) {
            // getline splits only at \n, so the \r of each CRLF is removed here.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            auto colon = line.find(':');
            // Lines without a colon are skipped, and a repeated header keeps its last value.
            if (colon == std::string::npos) continue;
            r.headers[asciiLower(line.substr(0, colon))] =
                std::string(trimWhitespace(line.substr(colon + 1)));
        }
    }

    int fd_ = -1;
    bool connected_ = false;
    bool closedByPeer_ = false;
    bool interim_ = false;
    std::string buffer_;
};

// One request on a fresh connection, sent as written.
inline RawResponse rawRequest(int port, const std::string& text, bool headOnly = false) {
    // A failed connect or send shows up as a response with status 0.
    RawClient c(port);
    c.send(text);
    return c.readResponse(10, headOnly);
}

inline RawResponse rawGet(int port, const std::string& target, const std::string& method = "GET") {
    // Connection: close lets a response without Content-Length end with the connection. HEAD sets
    // headOnly so that no body is awaited.
    return rawRequest(port,
                      method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                      method == "HEAD");
}

// A multipart/form-data body with the parts given as (Content-Disposition line, content).
struct FormPart {
    // The value that follows "Content-Disposition: " in the part's head.
    std::string disposition;
    std::string content;
    // An empty value leaves out the Content-Type line.
    std::string contentType = "application/octet-stream";
};

inline std::string multipartBody(const std::string& boundary, const std::vector<FormPart>& parts) {
    std::string body;
    for (const auto& p : parts) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: " + p.disposition + "\r\n";
        if (!p.contentType.empty()) body += "Content-Type: " + p.contentType + "\r\n";
        // The CRLF after each content belongs to the next delimiter. With boundary "b" and content
        // "hi", the part reads "--b\r\n...\r\n\r\nhi\r\n" and the body ends "--b--\r\n".
        body += "\r\n" + p.content + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

// length becomes Content-Length, so it must equal the size of the body sent after this head.
inline std::string postHead(const std::string& target, const std::string& boundary, size_t length) {
    return "POST " + target +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" + boundary +
           "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

}  // namespace tdl::test
