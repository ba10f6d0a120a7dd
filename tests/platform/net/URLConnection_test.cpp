/*
 * Tests URLConnection as a probe that reports the first response after redirects and fetches no
 * body. Each test starts a connection to a loopback server with a response callback and a failure
 * callback, then spins the RunLoop. The checks cover fields taken from headers and the final URL,
 * error statuses delivered as responses, timeouts and refused connections reported only as
 * failures, and a cancel before any answer that reports nothing and frees the connection.
 */
#include "platform/net/URLConnection.h"

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/ReservedPort.h"
#include "tests/platform/net/HttpTestSupport.h"

namespace tdl {
namespace {

class URLConnectionProbe : public test::HttpClientTest {};

TEST_F(URLConnectionProbe, ReportsTheFirstResponseAfterRedirectsAndStops) {
    LoopbackServer server;
    server.get("/dl", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/files/get.php?id=7");
    });
    std::atomic<size_t> bodyBytesAsked{0};
    server.get("/files/get.php", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"Holiday.mp4\"");
        // Declares 50 MB and serves 64 KiB chunks. bodyBytesAsked counts what the provider handed
        // out, to show that the client stopped early.
        res.set_content_provider(50 * 1024 * 1024, "video/mp4",
                                 [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                     static const std::string chunk(64 * 1024, 'v');
                                     size_t n = std::min(length, chunk.size());
                                     bodyBytesAsked += n;
                                     sink.write(chunk.data(), n);
                                     (void)offset;
                                     return true;
                                 });
    });
    // The redirected request must carry this agent.
    UserDefaults::standard().setString("UserAgent", "ProbeAgent/1");
    std::optional<URLResponse> response;
    int failures = 0;
    auto c = URLConnection::start(
        server.url("/dl"), 60,
        [&](URLConnection& conn, const URLResponse& r) {
            response = r;
            // Cancelling inside the response callback stops the transfer before the body is read.
            conn.cancel();
        },
        [&](URLConnection&, const HttpError&) { ++failures; });
    ASSERT_TRUE(RunLoop::runUntil([&] { return response.has_value(); }, 20));
    EXPECT_EQ(response->statusCode(), 200);
    // url() is the address reached after the redirect, not the one the connection started with.
    EXPECT_EQ(response->url(), server.url("/files/get.php?id=7"));
    EXPECT_EQ(response->expectedContentLength(), 50 * 1024 * 1024);
    EXPECT_EQ(response->mimeType(), "video/mp4");
    EXPECT_EQ(response->suggestedFilename(), "Holiday.mp4");
    EXPECT_FALSE(c->isActive());
    RunLoop::runFor(0.2);
    EXPECT_EQ(failures, 0);
    // The body was not fetched (the server may have pushed a little before the close).
    EXPECT_LT(bodyBytesAsked.load(), 50u * 1024 * 1024);
    auto reqs = server.requests();
    // There are two requests, the original and the one that follows the redirect. The second still
    // carries the agent.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[1].header("User-Agent"), "ProbeAgent/1");
}

TEST_F(URLConnectionProbe, AnErrorStatusIsAResponseLikeAnyOther) {
    LoopbackServer server;
    server.get("/gone.mp4", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("missing", "text/html");
    });
    std::optional<URLResponse> response;
    // The returned handle is not kept, and the response still arrives.
    URLConnection::start(server.url("/gone.mp4"), 60,
                         [&](URLConnection&, const URLResponse& r) { response = r; });
    ASSERT_TRUE(RunLoop::runUntil([&] { return response.has_value(); }, 20));
    EXPECT_EQ(response->statusCode(), 404);
    // With no Content-Disposition, the name comes from the last path segment. 7 is the size of
    // "missing".
    EXPECT_EQ(response->suggestedFilename(), "gone.mp4");
    EXPECT_EQ(response->expectedContentLength(), 7);
}

TEST_F(URLConnectionProbe, NoResponseReportsOnlyAFailure) {
    LoopbackServer server;
    LoopbackServer* s = &server;
    server.get("/silent", [s](const httplib::Request&, httplib::Response& res) {
        s->waitForRelease();
        res.set_content("late", "text/plain");
    });
    ReservedPort nobody;  // bound, never listening
    struct Case {
        const char* name;
        std::string url;
        HttpErrorCode code;
    } cases[] = {
        {"silent server", server.url("/silent"), HttpErrorCode::TimedOut},
        {"nobody listening", nobody.url("/x"), HttpErrorCode::ConnectionFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int responses = 0;
        std::optional<HttpError> failure;
        // Only a weak_ptr is kept, so its expiry below shows whether anything else still owns the
        // connection.
        std::weak_ptr<URLConnection> weak = URLConnection::start(
            c.url, 1.0, [&](URLConnection&, const URLResponse&) { ++responses; },
            [&](URLConnection&, const HttpError& e) { failure = e; });
        ASSERT_TRUE(RunLoop::runUntil([&] { return failure.has_value(); }, 20));
        // code is an int, so it is compared with the enum's numeric value.
        EXPECT_EQ(failure->code, static_cast<int>(c.code));
        EXPECT_EQ(responses, 0);
        // Nothing keeps a finished probe alive.
        EXPECT_TRUE(weak.expired());
    }
    // Released after both cases, since the silent handler stays blocked well past the 1 s client
    // timeout.
    server.release();
}

TEST_F(URLConnectionProbe, CancelBeforeTheResponseReportsNothing) {
    LoopbackServer server;
    LoopbackServer* s = &server;
    server.get("/wait", [s](const httplib::Request&, httplib::Response& res) {
        s->waitForRelease();
        res.set_content("x", "text/plain");
    });
    int calls = 0;
    std::weak_ptr<URLConnection> weak = URLConnection::start(
        server.url("/wait"), 60, [&](URLConnection&, const URLResponse&) { ++calls; },
        [&](URLConnection&, const HttpError&) { ++calls; });
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.blockedCount() == 1; }, 20));
    // cancel() drops the last owner at once: weak expires before the server is released.
    weak.lock()->cancel();
    EXPECT_TRUE(weak.expired());
    server.release();
    RunLoop::runFor(0.3);
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace tdl
