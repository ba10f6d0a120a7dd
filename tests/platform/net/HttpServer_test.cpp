/*
 * Drives a real HTTP server on a loopback port, with curl and raw sockets as clients, against a
 * scratch document root. The fixture installs a connection factory whose connections accept POST
 * and list any folder as one line of text. Some tests swap in connections that block inside the
 * response hook, which shows whether other clients are served on other threads meanwhile. Other
 * tests set limits and a free-space probe, then check which connections are cut, refused or kept.
 * The last groups check which peer addresses are admitted and how query arguments are decoded.
 */
#include "platform/net/HttpServer.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/ReservedPort.h"
#include "tests/platform/net/ServerTestSupport.h"

using tdl::HttpConnection;
using tdl::HttpServer;
using tdl::ReservedPort;
using tdl::test::RawClient;
using tdl::test::rawGet;
using tdl::test::rawRequest;
using tdl::test::readFile;
using tdl::test::writeFile;

namespace {

// The server's own behaviour, with a connection that lists folders as a line of text.
class ListingConnection : public HttpConnection {
  public:
    using HttpConnection::HttpConnection;
    // POST is accepted here so upload tests reach the body handling; every other method is left to
    // the base class.
    bool supportsMethod(std::string_view method, std::string_view path) override {
        return method == "POST" || HttpConnection::supportsMethod(method, path);
    }
    bool isBrowseable(std::string_view) override { return true; }
    // Builds "INDEX of [folder]:" followed by each entry name after a space, so a test can match a
    // listing by the start of its body.
    std::string createBrowseableIndex(std::string_view folder) override {
        std::string out = "INDEX of [" + std::string(folder) + "]:";
        documentRoot().enumerate(folder, [&](const std::string& rel, bool) { out += " " + rel; });
        return out;
    }
};

struct CurlResult {
    long status = 0;
    std::string body;
};

// libcurl write callback: appends each block to the string passed as write data and reports every
// byte as taken, so the transfer goes on.
size_t appendBody(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// The status stays 0 when the transfer fails. NOPROXY "*" keeps any proxy settings in the
// environment from routing the loopback request elsewhere.
CurlResult curlGet(const std::string& url, const char* range = nullptr) {
    CurlResult r;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    if (range) curl_easy_setopt(c, CURLOPT_RANGE, range);
    if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_cleanup(c);
    return r;
}

class HttpServerTest : public ::testing::Test {
  protected:
    // Port 0 lets the system pick a free port; start() then reads the real one back from the
    // server.
    void SetUp() override {
        server_.setDocumentRoot(folder_.root());
        server_.setListenAddress("127.0.0.1");
        server_.setPort(0);
        server_.setConnectionFactory(
            [](const HttpConnection::Context& c) { return std::make_unique<ListingConnection>(c); });
    }
    void start() {
        std::string error;
        ASSERT_TRUE(server_.start(&error)) << error;
        port_ = server_.listeningPort();
        ASSERT_GT(port_, 0);
    }
    // Builds a loopback URL on the port that start() recorded, so it is only valid after start().
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    tdl::test::ScratchFolder folder_;
    HttpServer server_;
    int port_ = 0;
};

TEST_F(HttpServerTest, SendsFilesByteExactWithTypeLengthAndKeepAlive) {
    // An odd length a little over 3 MiB, so a body cut at a block boundary or truncated would not
    // compare equal.
    std::string video = tdl::test::patternBytes(3 * 1024 * 1024 + 17);
    writeFile(folder_.inRoot("clip.mp4"), video);
    writeFile(folder_.inRoot("notes.txt"), "hello");
    start();

    CurlResult r = curlGet(url("/clip.mp4"));
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body == video) << "body differs, " << r.body.size() << " bytes";

    // The same raw connection first gets a HEAD answer, whose headers must match the file but
    // whose body is empty, then a GET on it must still be answered.
    RawClient c(port_);
    c.send("HEAD /clip.mp4 HTTP/1.1\r\nHost: x\r\n\r\n");
    auto head = c.readResponse(10, true);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), std::to_string(video.size()));
    EXPECT_EQ(head.header("Content-Type"), "video/mp4");
    EXPECT_EQ(head.header("Accept-Ranges"), "bytes");
    EXPECT_TRUE(head.body.empty());
    // The same connection carries the next request.
    c.send("GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    auto text = c.readResponse();
    EXPECT_EQ(text.status, 200);
    EXPECT_EQ(text.body, "hello");
    EXPECT_EQ(text.header("Content-Type"), "text/plain; charset=utf-8");
}

TEST_F(HttpServerTest, AnswersRangesForStreaming) {
    std::string data = tdl::test::patternBytes(1000);
    writeFile(folder_.inRoot("v.mp4"), data);
    start();
    struct Case {
        const char* range;
        int status;
        std::string body;
        const char* contentRange;
    } cases[] = {
        {"bytes=0-99", 206, data.substr(0, 100), "bytes 0-99/1000"},
        {"bytes=100-", 206, data.substr(100), "bytes 100-999/1000"},
        {"bytes=-100", 206, data.substr(900), "bytes 900-999/1000"},
        {"bytes=2000-", 416, "", "bytes */1000"},
        {"bytes=0-1,5-9", 200, data, ""},
    };
    for (const auto& c : cases) {
        auto r = rawRequest(port_, std::string("GET /v.mp4 HTTP/1.1\r\nHost: x\r\nRange: ") + c.range +
                                       "\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(r.status, c.status) << c.range;
        // A 416 answer's body is not checked, only its status and Content-Range.
        if (c.status != 416) {
            EXPECT_TRUE(r.body == c.body) << c.range;
        }
        EXPECT_EQ(r.header("Content-Range"), c.contentRange) << c.range;
    }
}

TEST_F(HttpServerTest, ResolvesPathsAsDocumented) {
    mkdir(folder_.inRoot("Music").c_str(), 0755);
    mkdir(folder_.inRoot("Site").c_str(), 0755);
    writeFile(folder_.inRoot("index.html"), "ROOT INDEX FILE");
    writeFile(folder_.inRoot("Site/index.html"), "SITE INDEX FILE");
    writeFile(folder_.inRoot("Music/song.mp3"), "song");
    writeFile(folder_.inRoot("%2e"), "literal percent name");
    writeFile(folder_.inRoot("a b#c?.txt"), "odd name");
    start();
    struct Case {
        const char* target;
        int status;
        const char* bodyStart;
    } cases[] = {
        {"/", 200, "INDEX of []"},
        {"/index.html", 200, "ROOT INDEX FILE"},
        {"/Site/", 200, "SITE INDEX FILE"},
        {"/Music/", 200, "INDEX of [Music]: song.mp3"},
        {"/Music/song.mp3", 200, "song"},
        {"/Music/song.mp3?x=1", 200, "song"},
        {"/%4Dusic/song%2Emp3", 200, "song"},
        {"/Music/./../Music/song.mp3", 200, "song"},
        // Decoded once: "%252e" names the file called "%2e".
        {"/%252e", 200, "literal percent name"},
        {"/a%20b%23c%3F.txt", 200, "odd name"},
        {"/nothing-here", 404, ""},
        {"/Music/nothing/", 404, ""},
    };
    for (const auto& c : cases) {
        auto r = rawGet(port_, c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        // Only the start of each body is compared, which for an empty bodyStart checks nothing
        // beyond the status.
        EXPECT_EQ(r.body.substr(0, strlen(c.bodyStart)), c.bodyStart) << c.target;
    }
}

TEST_F(HttpServerTest, NothingOutsideTheRootIsReadOrListed) {
    // folder_.path() is the scratch folder that holds the document root, so these files lie just
    // outside it, and the symlinks point to them or to a system file.
    writeFile(folder_.path() + "/secret.txt", "TOP-SECRET");
    mkdir((folder_.path() + "/outside").c_str(), 0755);
    writeFile(folder_.path() + "/outside/deep.txt", "TOP-SECRET deep");
    symlink("../secret.txt", folder_.inRoot("link").c_str());
    symlink(folder_.path().c_str(), folder_.inRoot("linkdir").c_str());
    symlink("/etc/passwd", folder_.inRoot("passwd").c_str());
    writeFile(folder_.inRoot("inside.txt"), "inside");
    symlink("inside.txt", folder_.inRoot("goodlink").c_str());
    start();

    const std::vector<std::string> targets = {
        "/../secret.txt",
        "/..%2fsecret.txt",
        "/%2e%2e/secret.txt",
        "/%2e%2e%2fsecret.txt",
        "/%252e%252e%252fsecret.txt",
        "/..%5csecret.txt",
        "/..\\secret.txt",
        "/....//secret.txt",
        "//../secret.txt",
        "/%2F..%2Fsecret.txt",
        "/" + folder_.path() + "/secret.txt",
        "//" + folder_.path() + "/secret.txt",
        "/link",
        "/linkdir/secret.txt",
        "/linkdir/",
        "/linkdir/outside/deep.txt",
        "/passwd",
        "/etc/passwd",
        "/secret.txt%00.mp4",
        "/%00",
        "/%c0%ae%c0%ae/secret.txt",
        "http://127.0.0.1/../secret.txt",
        "/../../../../../../../../../etc/passwd",
    };
    // Every target is tried with GET and with HEAD. Each must get some answer other than 200, and
    // the raw bytes must never contain the secret text or a passwd line.
    for (const auto& t : targets) {
        for (const char* method : {"GET", "HEAD"}) {
            auto r = rawGet(port_, t, method);
            EXPECT_NE(r.status, 0) << t << " gave no answer";
            EXPECT_NE(r.status, 200) << method << " " << t;
            EXPECT_EQ(r.raw.find("TOP-SECRET"), std::string::npos) << t;
            EXPECT_EQ(r.raw.find("root:"), std::string::npos) << t;
        }
    }
    // A NUL in a path that leads nowhere is still rejected as a bad request, not looked up.
    EXPECT_EQ(rawGet(port_, "/a%00b").status, 400);
    // A link that stays inside works; the listing names links but never enters one.
    EXPECT_EQ(rawGet(port_, "/goodlink").body, "inside");
    // The root listing must not show deep.txt or secret.txt, so enumeration does not follow
    // linkdir back out of the root.
    auto index = rawGet(port_, "/");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.body.find("deep.txt"), std::string::npos) << index.body;
    EXPECT_EQ(index.body.find("secret"), std::string::npos) << index.body;
}

TEST_F(HttpServerTest, OverlongRequestsAndUnknownMethodsAreRefusedAndTheServerGoesOn) {
    writeFile(folder_.inRoot("ok.txt"), "ok");
    start();
    auto longPath = rawGet(port_, "/" + std::string(200000, 'a'));
    // A status of 0 means the server dropped the connection without an answer, which also counts
    // as a refusal here.
    EXPECT_GE(longPath.status == 0 ? 400 : longPath.status, 400);
    auto longHeader =
        rawRequest(port_, "GET /ok.txt HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(300000, 'h') +
                              "\r\nConnection: close\r\n\r\n");
    EXPECT_NE(longHeader.status, 200);
    // Methods the connection does not support get 405 with an Allow header, and the check after
    // the loop shows the server still answers afterwards.
    for (const char* method : {"PUT", "DELETE", "PROPFIND"}) {
        auto r = rawGet(port_, "/ok.txt", method);
        EXPECT_EQ(r.status, 405) << method;
        EXPECT_EQ(r.header("Allow"), "GET, HEAD");
    }
    EXPECT_EQ(rawGet(port_, "/ok.txt").body, "ok");
}

TEST_F(HttpServerTest, RefusesABodyLargerThanTheFreeSpaceBeforeItIsSent) {
    start();
    RawClient c(port_);
    // The announced length is far beyond any free space, so the answer must be 413 at once,
    // without an interim 100 Continue inviting the body.
    c.send(
        "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Type: multipart/form-data; "
        "boundary=b\r\n"
        "Content-Length: 1000000000000000000\r\n\r\n");
    auto r = c.readResponse(10);
    EXPECT_EQ(r.status, 413);
    EXPECT_FALSE(c.sawInterim());
}

TEST_F(HttpServerTest, APortInUseIsReportedAndTriedAgainLater) {
    // The port stays held by another listener until close(other); start must fail with PortInUse
    // and the message below, then succeed on the same port once it is freed.
    ReservedPort reserved;
    const int port = reserved.port();
    const int other = reserved.listenBeside();
    ASSERT_GE(other, 0);

    server_.setPort(port);
    std::string error;
    EXPECT_FALSE(server_.start(&error));
    EXPECT_EQ(error, "Port " + std::to_string(port) + " in use");
    EXPECT_EQ(server_.lastStartError(), HttpServer::StartError::PortInUse);
    EXPECT_FALSE(server_.isRunning());

    close(other);
    EXPECT_TRUE(server_.start(&error)) << error;
    EXPECT_EQ(server_.listeningPort(), port);
}

TEST_F(HttpServerTest, StopsWithAClientConnectedAndStartsAgainOnTheSamePort) {
    writeFile(folder_.inRoot("a.txt"), "A");
    ReservedPort reserved;
    const int port = reserved.port();
    server_.setPort(port);
    start();
    ASSERT_EQ(port_, port);
    RawClient idle(port_);
    idle.send("GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(idle.readResponse().body, "A");

    // Stopping must close the client connection that is still open, and a new connection to the
    // port must get no answer at all.
    server_.stop();
    EXPECT_FALSE(server_.isRunning());
    EXPECT_TRUE(idle.waitClosed(5));
    EXPECT_EQ(rawGet(port, "/a.txt").status, 0);

    // Restarting keeps the port set on the server rather than picking a new one.
    start();
    EXPECT_EQ(port_, port);
    EXPECT_EQ(rawGet(port_, "/a.txt").body, "A");
}

TEST_F(HttpServerTest, ManyIdleConnectionsDoNotLockOutAnotherClient) {
    writeFile(folder_.inRoot("a.txt"), "A");
    start();
    std::vector<std::unique_ptr<RawClient>> idle;
    // All 500 connections come from 127.0.0.1. With 16 kept per peer and one connection of slack,
    // at least 500 - 16 - 1 = 483 must be closed at once.
    for (int i = 0; i < 500; ++i) idle.push_back(std::make_unique<RawClient>(port_));
    // Those beyond the per-peer limit are closed at once; the others wait.
    int closed = 0;
    for (auto& c : idle) closed += c->waitClosed(0.01) ? 1 : 0;
    EXPECT_GE(closed, 500 - 16 - 1);

    // A different loopback address counts as another peer, so it is not held back by the first
    // peer's limit.
    RawClient other(port_, "127.0.0.2");
    ASSERT_TRUE(other.connected());
    other.send("GET /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(other.readResponse().body, "A");
}

TEST_F(HttpServerTest, IdleConnectionsTimeOut) {
    // The connection gets one keep-alive answer and then stays idle; under these limits the server
    // must close it within 5 s.
    server_.setLimits({64, 16, 1});
    start();
    RawClient c(port_);
    c.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(c.readResponse().status, 200);
    EXPECT_TRUE(c.waitClosed(5));
}

// Answers "/wait" only once the test lets it (at most after 10 s), anything else at once.
class WaitingConnection : public HttpConnection {
  public:
    // Shared between the test and every WaitingConnection made by the factory; waiting tells the
    // test a request has reached the hook, and open lets that request answer.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        bool waiting = false;
        // Whether an answer is waiting at the gate within five seconds.
        bool awaitWaiter() {
            std::unique_lock lock(mutex);
            // Waits under the mutex until a connection has set waiting, at most five seconds.
            return opened.wait_for(lock, std::chrono::seconds(5), [&] { return waiting; });
        }
        // Opens the gate; whether it was still closed.
        bool release() {
            bool wasClosed;
            {
                std::lock_guard lock(mutex);
                wasClosed = !open;
                open = true;
            }
            opened.notify_all();
            return wasClosed;
        }
    };
    // All connections from one factory share the gate through the shared_ptr, which keeps it alive
    // as long as any connection uses it.
    WaitingConnection(const Context& c, std::shared_ptr<Gate> gate)
        : HttpConnection(c), gate_(std::move(gate)) {}
    std::unique_ptr<tdl::HttpServerResponse> httpResponseForMethod(std::string_view method,
                                                                   std::string_view uri) override {
        // Holds the gate's mutex while waiting, but wait_for releases it, so release() can take it
        // and set open. The 10 s cap keeps a failing test from hanging.
        if (uri == "/wait") {
            std::unique_lock lock(gate_->mutex);
            gate_->waiting = true;
            gate_->opened.notify_all();
            gate_->opened.wait_for(lock, std::chrono::seconds(10), [&] { return gate_->open; });
            return tdl::HttpServerResponse::data(200, "text/plain", "waited");
        }
        return HttpConnection::httpResponseForMethod(method, uri);
    }

  private:
    std::shared_ptr<Gate> gate_;
};

TEST_F(HttpServerTest, AnAnswerThatTakesLongHoldsNoOtherClient) {
    // With one hardware thread the server may serve one request at a time, so the test is skipped
    // there.
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: one thread serves";
    auto gate = std::make_shared<WaitingConnection::Gate>();
    server_.setConnectionFactory(
        [gate](const HttpConnection::Context& c) { return std::make_unique<WaitingConnection>(c, gate); });
    writeFile(folder_.inRoot("a.txt"), "A");
    start();
    RawClient slow(port_);
    slow.send("GET /wait HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(gate->awaitWaiter());
    // Another client, from the same computer and from another, is answered meanwhile.
    auto same = rawGet(port_, "/a.txt");
    RawClient other(port_, "127.0.0.2");
    other.send("GET /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    auto fromOther = other.readResponse(5);
    // release() returns true only if the slow answer was still held, which shows the other two
    // answers arrived while it was blocked.
    bool stillWaiting = gate->release();
    EXPECT_TRUE(stillWaiting);
    EXPECT_EQ(same.body, "A");
    EXPECT_EQ(fromOther.body, "A");
    EXPECT_EQ(slow.readResponse(5).body, "waited");
}

// Answers "/meet" once two requests have been in the hook at the same time
// (waiting at most 3 s for that), and tells which happened.
class MeetingConnection : public HttpConnection {
  public:
    // inside counts requests now in the hook; mostInside is the most there have been at once.
    struct Room {
        std::mutex mutex;
        std::condition_variable changed;
        int inside = 0;
        int mostInside = 0;
    };
    MeetingConnection(const Context& c, std::shared_ptr<Room> room)
        : HttpConnection(c), room_(std::move(room)) {}
    std::unique_ptr<tdl::HttpServerResponse> httpResponseForMethod(std::string_view method,
                                                                   std::string_view uri) override {
        if (uri != "/meet") return HttpConnection::httpResponseForMethod(method, uri);
        std::unique_lock lock(room_->mutex);
        // Enters the room and raises the high-water mark, then wakes any request already waiting
        // for company.
        room_->mostInside = std::max(room_->mostInside, ++room_->inside);
        room_->changed.notify_all();
        bool met =
            room_->changed.wait_for(lock, std::chrono::seconds(3), [&] { return room_->mostInside >= 2; });
        --room_->inside;
        return tdl::HttpServerResponse::data(200, "text/plain", met ? "met" : "alone");
    }

  private:
    std::shared_ptr<Room> room_;
};

TEST_F(HttpServerTest, ConnectionsOpenedTogetherAreServedOnDifferentThreads) {
    auto room = std::make_shared<MeetingConnection::Room>();
    server_.setConnectionFactory(
        [room](const HttpConnection::Context& c) { return std::make_unique<MeetingConnection>(c, room); });
    start();
    // A browser opening the index page's pictures: several connections at once.
    std::vector<std::unique_ptr<RawClient>> clients;
    // Six connections are opened before any request is sent; each must answer "met", so at least
    // two requests were in the hook at the same time.
    for (int i = 0; i < 6; ++i) clients.push_back(std::make_unique<RawClient>(port_));
    for (auto& c : clients) c->send("GET /meet HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    for (auto& c : clients) EXPECT_EQ(c->readResponse(10).body, "met");
}

TEST_F(HttpServerTest, NewConnectionsGoToThreadsThatAreNotInALongAnswer) {
    auto gate = std::make_shared<WaitingConnection::Gate>();
    server_.setConnectionFactory(
        [gate](const HttpConnection::Context& c) { return std::make_unique<WaitingConnection>(c, gate); });
    writeFile(folder_.inRoot("a.txt"), "A");
    start();
    // One thread stays blocked in the slow answer while new connections arrive.
    RawClient slow(port_);
    slow.send("GET /wait HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(gate->awaitWaiter());
    // Enough connections kept open from another computer to fill every thread
    // twice over: each is answered while the long answer goes on.
    std::vector<std::unique_ptr<RawClient>> others;
    std::vector<std::string> bodies;
    for (int i = 0; i < 16; ++i) {
        others.push_back(std::make_unique<RawClient>(port_, "127.0.0.2"));
        others.back()->send("GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n");
        bodies.push_back(others.back()->readResponse(10).body);
    }
    // As before, true means every answer above arrived while the slow request was still blocked.
    bool stillWaiting = gate->release();
    EXPECT_TRUE(stillWaiting);
    EXPECT_EQ(bodies, std::vector<std::string>(16, "A"));
    EXPECT_EQ(slow.readResponse(5).body, "waited");
}

// Slow clients: a request head must arrive whole in time, however its bytes trickle in.
class SlowClients : public HttpServerTest {
  protected:
    // Connections from `peers` loopback addresses (127.0.0.10, .11, ...), each
    // having sent the start of a request head.
    std::vector<std::unique_ptr<RawClient>> openHalfHeads(int peers, int perPeer) {
        // Each client sends a request line and one header but not the blank line ending the head,
        // so the server keeps waiting for the rest.
        std::vector<std::unique_ptr<RawClient>> out;
        for (int p = 0; p < peers; ++p) {
            std::string from = "127.0.0." + std::to_string(10 + p);
            for (int i = 0; i < perPeer; ++i) {
                out.push_back(std::make_unique<RawClient>(port_, from.c_str()));
                out.back()->send("GET /a.txt HTTP/1.1\r\nHost: x\r\n");
            }
        }
        return out;
    }
    // Sends each open client one more byte of header about every 100 ms, until all are
    // closed or the time is up; the seconds until the last was closed, or -1.
    static double trickleUntilClosed(std::vector<std::unique_ptr<RawClient>>& clients, double seconds) {
        auto start = std::chrono::steady_clock::now();
        auto elapsed = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        std::vector<bool> closed(clients.size(), false);
        // On each pass, every client still open is checked for closing and otherwise sent one more
        // byte. The result is the time when no client was left open, or -1 if the time ran out
        // first.
        while (elapsed() < seconds) {
            bool all = true;
            for (size_t i = 0; i < clients.size(); ++i) {
                if (!closed[i]) closed[i] = clients[i]->waitClosed(0.01);
                if (!closed[i]) {
                    clients[i]->send("X");
                    all = false;
                }
            }
            if (all) return elapsed();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }
};

TEST_F(SlowClients, FivePeersHoldingEveryConnectionTheyMayLeaveRoomForASixth) {
    writeFile(folder_.inRoot("a.txt"), "A");
    start();
    // Five peers with 16 connections each, 80 in all, every one within the per-peer limit, must
    // not stop a sixth peer from being served.
    auto slow = openHalfHeads(5, 16);
    for (auto& c : slow) ASSERT_FALSE(c->waitClosed(0.01)) << "within the per-peer limit";
    RawClient sixth(port_, "127.0.0.99");
    ASSERT_TRUE(sixth.connected());
    sixth.send("GET /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(sixth.readResponse(5).body, "A");
}

TEST_F(SlowClients, AHeadTrickledPastItsTimeIsCutWhateverArrives) {
    server_.setLimits({256, 16, 60, std::chrono::milliseconds(1000)});
    writeFile(folder_.inRoot("a.txt"), "A");
    start();
    auto slow = openHalfHeads(3, 4);
    // Each head already has its start and keeps getting bytes. The server must cut every one after
    // more than 0.5 s and before 4 s; -1 fails the second check.
    double took = trickleUntilClosed(slow, 6);
    EXPECT_GT(took, 0.5) << "cut before its time";
    EXPECT_GT(took, 0) << "the trickle kept its connections for 6 s";
    EXPECT_LT(took, 4);
    // The peers get new connections as before.
    RawClient again(port_, "127.0.0.10");
    again.send("GET /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(again.readResponse(5).body, "A");
}

TEST_F(SlowClients, TheTimeRunsAgainAfterEachAnswerButNeverForABody) {
    server_.setLimits({256, 16, 60, std::chrono::milliseconds(1000)});
    writeFile(folder_.inRoot("a.txt"), "A");
    start();
    // A body slower than the head's time arrives whole: only the head is timed.
    RawClient upload(port_);
    // Twelve bytes sent 200 ms apart take about 2.4 s, well past the 1 s head time, yet the answer
    // must come: only the head is timed.
    std::string body(12, 'b');
    upload.send("POST /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 12\r\n\r\n");
    for (char ch : body) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(upload.send(std::string(1, ch)));
    }
    EXPECT_EQ(upload.readResponse(5).body, "A");
    // The next request on that connection has its own time, and a trickle loses it.
    upload.send("GET /a.txt HTTP/1.1\r\n");
    std::vector<std::unique_ptr<RawClient>> one;
    one.push_back(std::make_unique<RawClient>(port_));
    // A new connection gets one answer first, so the partial head that follows is timed as a
    // second request on the same connection.
    one.back()->send("GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(one.back()->readResponse(5).body, "A");
    one.back()->send("GET /a.txt HTTP/1.1\r\n");
    EXPECT_GT(trickleUntilClosed(one, 6), 0);
    EXPECT_TRUE(upload.waitClosed(3));
}

// Slow bodies: a body must keep a minimum pace, and when every place is taken
// the connection that has moved least for longest makes room for a new peer.
class SlowBodies : public HttpServerTest {
  protected:
    // A POST head announcing a body of `length` bytes.
    static std::string postHead(size_t length) {
        // The head is complete; the caller sends the body afterwards, at whatever pace the test
        // needs.
        return "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    }
    // Whether the server has taken the body of the request sent on c ("100 Continue").
    static bool awaitContinue(RawClient& c) {
        std::string seen;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Reads until a blank line ends an answer head, or 10 s pass. Only an answer that begins
        // as a 100 status counts as the body being taken.
        while (seen.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{c.fd(), POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            ssize_t n = recv(c.fd(), buf, sizeof buf, 0);
            if (n <= 0) return false;
            seen.append(buf, static_cast<size_t>(n));
        }
        return seen.rfind("HTTP/1.1 100", 0) == 0;
    }
    // Connections from `from`, each with a body taken and `bytes` bytes of it sent.
    void openBodies(std::vector<std::unique_ptr<RawClient>>& into, const char* from, int count,
                    size_t bytes) {
        // Each announces a 1000000-byte body and waits for 100 Continue, then sends only part of
        // it, so the upload stays open and unfinished.
        for (int i = 0; i < count; ++i) {
            into.push_back(std::make_unique<RawClient>(port_, from));
            into.back()->send(
                "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 1000000\r\n\r\n");
            ASSERT_TRUE(awaitContinue(*into.back()));
            into.back()->send(std::string(bytes, 'b'));
        }
    }
    // Counts the clients the server has closed, giving each 10 ms to show it.
    static int closedAmong(std::vector<std::unique_ptr<RawClient>>& clients) {
        int closed = 0;
        for (auto& c : clients) closed += c->waitClosed(0.01) ? 1 : 0;
        return closed;
    }
};

TEST_F(SlowBodies, ABodyBelowThePaceIsCutAndOneAboveItArrivesWhole) {
    HttpServer::Limits limits;
    limits.bodyWindow = std::chrono::milliseconds(1000);  // 1 KiB a second
    server_.setLimits(limits);
    start();
    struct Case {
        const char* label;
        size_t piece;
        int pieces;
        bool cut;
    } cases[] = {
        {"a byte every 100 ms", 1, 60, true},
        {"700 bytes every 200 ms", 700, 20, false},
    };
    // Each piece is sent only after waiting up to 0.2 s for a close. The first case thus sends
    // roughly 5 bytes a second, 60 bytes in all, well below the pace. The second sends about 3500
    // bytes a second, 14000 bytes in all, and must arrive whole.
    for (const auto& k : cases) {
        RawClient c(port_);
        size_t length = k.piece * static_cast<size_t>(k.pieces);
        c.send(postHead(length));
        auto begun = std::chrono::steady_clock::now();
        bool closed = false;
        for (int i = 0; i < k.pieces && !closed; ++i) {
            closed = c.waitClosed(0.2) || !c.send(std::string(k.piece, 'b'));
        }
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        if (k.cut) {
            EXPECT_TRUE(closed || c.waitClosed(5)) << k.label;
            // The cut must come after more than 0.9 s, not before the first window could be
            // judged.
            EXPECT_GT(took, 0.9) << k.label << ": cut before a window had passed";
        } else {
            EXPECT_FALSE(closed) << k.label;
            EXPECT_EQ(c.readResponse(10).status, 200) << k.label;
        }
    }
}

TEST_F(SlowBodies, WithEveryPlaceHeldByTricklingBodiesANewPeerIsAnswered) {
    HttpServer::Limits limits;
    limits.maxConnections = 32;
    server_.setLimits(limits);
    writeFile(folder_.inRoot("a.txt"), "A");
    start();
    // The first has sent one byte of its body, the others two kilobytes each.
    std::vector<std::unique_ptr<RawClient>> slow;
    openBodies(slow, "127.0.0.2", 1, 1);
    openBodies(slow, "127.0.0.2", 15, 2048);
    openBodies(slow, "127.0.0.3", 16, 2048);
    ASSERT_EQ(closedAmong(slow), 0) << "within the limits";
    // Two new connections from a fresh peer must both be answered, each one taking a place given
    // up by a slow upload.
    for (int round = 0; round < 2; ++round) {
        RawClient fresh(port_, "127.0.0.4");
        ASSERT_TRUE(fresh.connected());
        fresh.send("GET /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(fresh.readResponse(10).body, "A") << "round " << round;
    }
    // The one that had moved least made room first.
    EXPECT_TRUE(slow.front()->waitClosed(5));
    // A peer at its own limit gets no more by this.
    RawClient seventeenth(port_, "127.0.0.3");
    EXPECT_TRUE(seventeenth.waitClosed(5));
}

// Only an upload gives up its place for another: a reader that has been idle
// longer than any upload keeps its connection.
TEST_F(SlowBodies, WhenEveryUploadPlaceIsTakenTheLeastActiveUploadMakesRoom) {
    HttpServer::Limits limits;
    limits.maxUploads = 4;
    server_.setLimits(limits);
    writeFile(folder_.inRoot("a.txt"), "A");
    start();
    // The reader finishes a request and then stays idle on its keep-alive connection while the
    // four upload places are filled.
    RawClient reader(port_, "127.0.0.3");
    reader.send("GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(reader.readResponse(10).body, "A");
    std::vector<std::unique_ptr<RawClient>> uploads;
    openBodies(uploads, "127.0.0.2", 1, 1);
    openBodies(uploads, "127.0.0.2", 3, 2048);
    ASSERT_EQ(closedAmong(uploads), 0);
    RawClient another(port_, "127.0.0.5");
    // A fifth upload with its whole five-byte body needs a place, so exactly one existing upload,
    // the one-byte one, is closed while the idle reader stays connected.
    another.send(postHead(5) + "hello");
    EXPECT_EQ(another.readResponse(10).status, 200);
    EXPECT_TRUE(uploads.front()->waitClosed(5));
    EXPECT_EQ(closedAmong(uploads), 1);
    EXPECT_FALSE(reader.waitClosed(0.01)) << "the idle reader was cut to make room for an upload";
    reader.send("GET /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reader.readResponse(10).body, "A");
}

// A body without a length is counted against the free space as it arrives.
TEST_F(HttpServerTest, AChunkedBodyStopsBeforeTheFreeSpaceReserve) {
    // The probe reports 200000 bytes above the reserve, so 150000 chunked bytes fit but 400000 do
    // not, and a Content-Length of 250000 is refused with 413.
    const uint64_t reserve = HttpServer::Limits{}.freeSpaceReserve;
    server_.setFreeSpaceProbe([reserve] { return std::optional<uint64_t>(reserve + 200000); });
    start();
    // Past the reserve the connection is closed at once, without an answer.
    struct Case {
        size_t bytes;
        int status;
    } cases[] = {{150000, 200}, {400000, 0}};
    for (const auto& k : cases) {
        RawClient c(port_);
        c.send("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        std::string piece = std::string(10000, 'c');
        char size[16];
        // A chunk size line is the hexadecimal byte count followed by CRLF.
        snprintf(size, sizeof size, "%zx\r\n", piece.size());
        // Before each chunk, poll checks whether the server has already answered or closed, and
        // sending stops there. A status of 0 then means the connection closed without an answer.
        for (size_t sent = 0; sent < k.bytes; sent += piece.size()) {
            pollfd p{c.fd(), POLLIN, 0};
            if (poll(&p, 1, 0) > 0 || !c.send(size + piece + "\r\n")) break;  // closed early
        }
        c.send("0\r\n\r\n");
        EXPECT_EQ(c.readResponse(10).status, k.status) << k.bytes << " bytes";
    }
    // A length beyond what may be taken is refused before its body.
    auto r = rawRequest(port_, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 250000\r\n\r\n");
    EXPECT_EQ(r.status, 413);
}

TEST_F(HttpServerTest, ServesWhetherOrNotBonjourCanPublish) {
    // Where no Avahi daemon answers, publishing is off and the server works all the same.
    server_.setType("_http._tcp.");
    writeFile(folder_.inRoot("a.txt"), "A");
    start();
    EXPECT_EQ(rawGet(port_, "/a.txt").body, "A");
    server_.stop();
    EXPECT_FALSE(server_.publishedName());
}

TEST(HttpServerPeers, AdmitsOnlyLocalNetworks) {
    struct Case {
        const char* address;
        bool admitted;
    } cases[] = {
        {"127.0.0.1", true},       {"127.5.6.7", true},    {"10.1.2.3", true},      {"172.16.0.1", true},
        {"172.31.255.254", true},  {"192.168.1.20", true}, {"169.254.10.10", true}, {"172.32.0.1", false},
        {"172.15.255.255", false}, {"8.8.8.8", false},     {"192.169.0.1", false},  {"100.64.0.1", false},
        {"0.0.0.0", false},
    };
    for (const auto& c : cases) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        inet_pton(AF_INET, c.address, &sa.sin_addr);
        EXPECT_EQ(HttpServer::isAdmittedPeer(reinterpret_cast<sockaddr*>(&sa), sizeof sa), c.admitted)
            << c.address;
    }
    // An IPv6 address, here all zeros, is refused whatever it holds.
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    EXPECT_FALSE(HttpServer::isAdmittedPeer(reinterpret_cast<sockaddr*>(&v6), sizeof v6));
}

}  // namespace

namespace {

// Answers with the query arguments it was given, as "name=value|...".
class QueryConnection : public HttpConnection {
  public:
    using HttpConnection::HttpConnection;
    std::unique_ptr<tdl::HttpServerResponse> httpResponseForMethod(std::string_view,
                                                                   std::string_view) override {
        std::string out;
        // Lists the parsed arguments in the order kept by the request, so duplicates and order
        // show in the body.
        for (const auto& [name, value] : request().queryArguments) out += name + "=" + value + "|";
        return tdl::HttpServerResponse::data(200, "text/plain", out);
    }
};

TEST_F(HttpServerTest, QueryArgumentsAreDecodedOnceAndInOrder) {
    server_.setConnectionFactory(
        [](const HttpConnection::Context& c) { return std::make_unique<QueryConnection>(c); });
    start();
    struct Case {
        const char* target;
        const char* arguments;
    } cases[] = {
        {"/cb?code=abc&state=x_y-z", "code=abc|state=x_y-z|"},
        {"/cb?b=x%20y+z&a=%26%3D&b=2", "b=x y z|a=&=|b=2|"},
        {"/cb?flag&e=", "flag=|e=|"},
        {"/cb?bad=%00&ok=%2541", "ok=%41|"},  // a NUL is left out; escapes decode once
        {"/cb", ""},
    };
    for (const auto& c : cases) {
        auto r = rawGet(port_, c.target);
        EXPECT_EQ(r.status, 200) << c.target;
        EXPECT_EQ(r.body, c.arguments) << c.target;
    }
}

}  // namespace
