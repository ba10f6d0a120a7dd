/*
 * Checks the loopback test server. Requests are recorded in arrival order with method, path, full
 * target, headers and body. They are routed by method and path, and a path with no route gets 404.
 * serve() answers byte ranges and checks If-Range against the resource's etag. A handler parked in
 * waitForRelease is let go either by release() or by destroying the server.
 */
#include "platform/testing/LoopbackServer.h"

#include <gtest/gtest.h>

#include <future>

namespace tdl {
namespace {

TEST(LoopbackServer, RecordsRequestsAndRoutesByMethod) {
    LoopbackServer server;
    server.get("/hello",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
    server.post("/form", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("got " + req.body, "text/plain");
    });
    httplib::Client client("127.0.0.1", server.port());
    auto r1 = client.Get("/hello?x=1", httplib::Headers{{"X-Test", "yes"}});
    ASSERT_TRUE(r1);
    EXPECT_EQ(r1->body, "hi");
    auto r2 = client.Post("/form", "a=b", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->body, "got a=b");
    // The unrouted request still counts as one of the three recorded.
    auto r3 = client.Get("/missing");
    ASSERT_TRUE(r3);
    EXPECT_EQ(r3->status, 404);

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path, "/hello");
    // path drops the query string, while target keeps it.
    EXPECT_EQ(reqs[0].target, "/hello?x=1");
    EXPECT_EQ(reqs[0].header("X-Test"), "yes");
    EXPECT_EQ(reqs[1].body, "a=b");
    EXPECT_EQ(server.requestsFor("/form").size(), 1u);
    EXPECT_EQ(server.url("/a"), "http://127.0.0.1:" + std::to_string(server.port()) + "/a");
}

TEST(LoopbackServer, ServeHonoursRangeAndIfRange) {
    LoopbackServer server;
    LoopbackServer::Resource resource;
    resource.body = "0123456789";
    resource.etag = "\"v1\"";
    server.serve("/f.bin", resource);
    httplib::Client client("127.0.0.1", server.port());
    struct Case {
        httplib::Headers headers;
        int status;
        std::string body;
    } cases[] = {
        {{}, 200, "0123456789"},
        {{{"Range", "bytes=4-"}}, 206, "456789"},
        {{{"Range", "bytes=2-3"}}, 206, "23"},
        {{{"Range", "bytes=-3"}}, 206, "789"},
        {{{"Range", "bytes=4-"}, {"If-Range", "\"v1\""}}, 206, "456789"},
        {{{"Range", "bytes=4-"}, {"If-Range", "\"old\""}}, 200, "0123456789"},
        {{{"Range", "bytes=10-"}}, 416, ""},
    };
    for (const auto& c : cases) {
        auto r = client.Get("/f.bin", c.headers);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->body, c.body);
    }
}

TEST(LoopbackServer, BlockedHandlersAreReleasedAndStopIsClean) {
    auto server = std::make_unique<LoopbackServer>();
    // A raw pointer lets the handler reach the server without owning it; it stays valid until
    // server.reset().
    LoopbackServer* s = server.get();
    server->get("/block", [s](const httplib::Request&, httplib::Response& res) {
        s->waitForRelease();
        res.set_content("done", "text/plain");
    });
    int port = server->port();
    auto first = std::async(std::launch::async, [port] {
        httplib::Client c("127.0.0.1", port);
        auto r = c.Get("/block");
        return r ? r->body : std::string("error");
    });
    // Polls until the handler is parked, so that release() cannot come before the wait it is meant
    // to end.
    while (s->blockedCount() < 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    s->release();
    EXPECT_EQ(first.get(), "done");

    // A handler still blocked when the server goes away must not hang the destructor.
    auto second = std::async(std::launch::async, [port] {
        httplib::Client c("127.0.0.1", port);
        c.Get("/block");
    });
    while (s->blockedCount() < 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Destroys the server while the second handler is still blocked; the destructor must return,
    // and the client's future must then finish.
    server.reset();
    second.get();
}

}  // namespace
}  // namespace tdl
