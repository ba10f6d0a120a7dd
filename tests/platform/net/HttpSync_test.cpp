/*
 * Tests HttpSync's blocking fetches against a LoopbackServer that records every request it
 * receives, so each test checks both what the client sent (through requestsFor) and what
 * FetchResult reports back. Each test registers handlers on the fixture's server, calls
 * HttpSync::get, postForm or perform, then compares the recorded request and the result. The cases
 * cover status and headers, the user agent, form and raw POST bodies, redirects, failure kinds,
 * timeouts and charset decoding of the body text.
 */
#include "platform/net/HttpSync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/ReservedPort.h"
#include "platform/testing/TemporaryContainer.h"

using namespace std::string_literals;
using tdl::FetchError;
using tdl::FetchRequest;
using tdl::FetchResult;
using tdl::HttpSync;
using tdl::LoopbackServer;

namespace {

// A private container, so that the registered user agent of one test stays there.
class HttpSyncTest : public ::testing::Test {
  protected:
    // Declared before server, so the container is built first and destroyed last, and it outlives
    // every request the server handles.
    tdl::TemporaryContainer container;
    LoopbackServer server;
};

TEST_F(HttpSyncTest, GetReturnsStatusHeadersBodyAndAddress) {
    server.get("/page", [](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.set_header("X-Test", "yes");
        res.set_content("<p>hello</p>", "text/html");
    });
    // The second argument is the timeout; SlowServerTimesOut passes 0.5 to make it fire.
    FetchResult r = HttpSync::get(server.url("/page?q=1"), 10);
    ASSERT_TRUE(r.completed()) << r.error->message;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "<p>hello</p>");
    EXPECT_EQ(r.text(), "<p>hello</p>");
    // Header lookup ignores case: the handler sets "X-Test" and the lookup asks for "x-test".
    EXPECT_EQ(r.header("x-test"), "yes");
    EXPECT_EQ(r.mimeType(), "text/html");
    // With no redirect, finalURL is the requested address, query included.
    EXPECT_EQ(r.finalURL, server.url("/page?q=1"));
    ASSERT_EQ(server.requestsFor("/page").size(), 1u);
    EXPECT_EQ(server.requestsFor("/page")[0].method, "GET");
    // The target keeps the query string, so the query reaches the server as written.
    EXPECT_EQ(server.requestsFor("/page")[0].target, "/page?q=1");
}

TEST_F(HttpSyncTest, ErrorStatusStillCompletesWithItsBody) {
    server.get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<h1>Not Found</h1>", "text/html");
    });
    FetchResult r = HttpSync::get(server.url("/missing"), 10);
    // completed() only means the exchange finished; a 404 still completes, and isSuccessStatus()
    // is what tells the failure.
    EXPECT_TRUE(r.completed());
    EXPECT_EQ(r.status, 404);
    EXPECT_FALSE(r.isSuccessStatus());
    EXPECT_EQ(r.body, "<h1>Not Found</h1>");
}

TEST_F(HttpSyncTest, SendsRegisteredUserAgentUnlessRequestNamesOne) {
    server.get("/ua",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });

    // Sent before any UserAgent default is registered; the check below is only that it differs,
    // since the built-in agent value is not pinned here.
    HttpSync::get(server.url("/ua"), 10);
    // The default is registered after the first request and is used by the next one, so the agent
    // is looked up for each request.
    tdl::UserDefaults::standard().registerDefaults({{"UserAgent", "Agent/1.0 Vidmarsh and udid:[X]"}});
    HttpSync::get(server.url("/ua"), 10);
    FetchRequest own(server.url("/ua"), 10);
    // An agent set on the request wins over the registered default.
    own.userAgent = "Other/2";
    HttpSync::perform(own);

    auto reqs = server.requestsFor("/ua");
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_NE(reqs[0].header("User-Agent"), "Agent/1.0 Vidmarsh and udid:[X]");
    EXPECT_EQ(reqs[1].header("User-Agent"), "Agent/1.0 Vidmarsh and udid:[X]");
    EXPECT_EQ(reqs[2].header("User-Agent"), "Other/2");
}

TEST_F(HttpSyncTest, PostFormEncodesKeysAndValues) {
    server.post("/form", [](const httplib::Request& req, httplib::Response& res) {
        std::string seen;
        for (const auto& [k, v] : req.params) seen += "[" + k + "=" + v + "]";
        res.set_content(seen, "text/plain");
    });
    // The fields include reserved characters, a space in a key, a percent sign, multibyte bytes,
    // an empty value and a repeated key; both "op" entries are sent in the given order.
    FetchRequest::Fields fields{{"op", "download"},      {"id", "a b&c=d+e"}, {"name with space", "100%"},
                                {"utf8", "caf\xC3\xA9"}, {"empty", ""},       {"op", "second"}};
    FetchResult r = HttpSync::postForm(server.url("/form"), fields, 10);
    ASSERT_TRUE(r.completed()) << r.error->message;
    EXPECT_EQ(r.status, 200);

    auto reqs = server.requestsFor("/form");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // Spaces become '+', while '&', '=', '+' and '%' are percent-encoded, each byte of a multibyte
    // character becomes its own %XX, and an empty value still sends "key=".
    EXPECT_EQ(reqs[0].body,
              "op=download&id=a+b%26c%3Dd%2Be&name+with+space=100%25&utf8=caf%C3%A9&empty=&op=second");
    // The server decodes every field back to what was given (params is a multimap, sorted by key).
    EXPECT_EQ(r.body,
              "[empty=][id=a b&c=d+e][name with space=100%][op=download][op=second][utf8=caf\xC3\xA9]");
}

TEST_F(HttpSyncTest, PostRequestObjectAddsFieldsInOrder) {
    server.post("/p",
                [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    FetchRequest req(server.url("/p"), 10);
    // The first argument ends up as the value and the second as the key: the body below reads
    // "first=1".
    req.addPostValue("1", "first");
    req.addPostValue("2", "second");
    FetchResult r = HttpSync::perform(req);
    ASSERT_TRUE(r.completed());
    ASSERT_EQ(server.requestsFor("/p").size(), 1u);
    // Fields are sent in the order they were added.
    EXPECT_EQ(server.requestsFor("/p")[0].body, "first=1&second=2");
}

TEST_F(HttpSyncTest, PostWithRawBodySendsItAsGiven) {
    server.post("/api", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    FetchRequest req(server.url("/api"), 10);
    req.method = FetchRequest::Method::Post;
    req.body = R"({"path":"/a b"})";
    req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}};
    // formFields is set alongside a raw body, and the assertions show that the body is sent
    // verbatim while the fields are not.
    req.formFields = {{"ignored", "1"}};
    FetchResult r = HttpSync::perform(req);
    ASSERT_TRUE(r.completed());
    auto reqs = server.requestsFor("/api");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, R"({"path":"/a b"})");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer t");
}

TEST_F(HttpSyncTest, FollowsRedirectsAndReportsFinalResponse) {
    // Two hops, a 302 and then a 301, both followed to the end.
    server.get("/r1", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/r2", 302); });
    server.get("/r2",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/final", 301); });
    server.get("/final", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Final", "1");
        res.set_content("arrived", "text/plain");
    });
    FetchResult r = HttpSync::get(server.url("/r1"), 10);
    ASSERT_TRUE(r.completed());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "arrived");
    EXPECT_EQ(r.finalURL, server.url("/final"));
    EXPECT_EQ(r.header("X-Final"), "1");
    // Only the final response's headers are kept, so the redirects' Location header is absent.
    EXPECT_FALSE(r.header("Location").has_value()) << "headers of the redirects are not mixed in";
}

TEST_F(HttpSyncTest, PostRedirectedWith303BecomesGet) {
    // A 303 reply to a POST: /done has only a GET handler, and it receives exactly one request.
    server.post("/submit",
                [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/done", 303); });
    server.get("/done", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("done", "text/plain");
    });
    FetchResult r = HttpSync::postForm(server.url("/submit"), {{"a", "1"}}, 10);
    ASSERT_TRUE(r.completed());
    EXPECT_EQ(r.body, "done");
    EXPECT_EQ(server.requestsFor("/done").size(), 1u);
}

// Each kind of transfer failure maps to a FetchError kind with a non-empty message, and none of
// them counts as a timeout.
TEST_F(HttpSyncTest, TransferFailuresAreReportedByKind) {
    server.get("/loop",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
    server.get("/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/passwd", 302);
    });
    server.get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(5000, 'x'), "text/plain");
    });
    // Holding the port bound without listening makes connections to it get refused, and no other
    // process can take the port meanwhile.
    tdl::ReservedPort nobody;  // bound, never listening
    const std::string refused = nobody.url("/nothing");

    struct Case {
        std::string name;
        FetchRequest request;
        FetchError::Kind kind;
    };
    // maxBodyBytes is 1000 against the 5000-byte body of /big, which gives TooLarge.
    FetchRequest small(server.url("/big"), 10);
    small.maxBodyBytes = 1000;
    // A redirect loop is reported as Network, like a refused connection, while a non-HTTP address
    // gives InvalidURL whether it is requested directly or reached by a redirect.
    std::vector<Case> cases{
        {"redirect loop", FetchRequest(server.url("/loop"), 10), FetchError::Kind::Network},
        {"redirect to a file", FetchRequest(server.url("/to-file"), 10), FetchError::Kind::InvalidURL},
        {"connection refused", FetchRequest(refused, 10), FetchError::Kind::Network},
        {"file address", FetchRequest("file:///etc/passwd", 10), FetchError::Kind::InvalidURL},
        {"not an address", FetchRequest("no address at all", 10), FetchError::Kind::InvalidURL},
        {"body over the limit", small, FetchError::Kind::TooLarge},
    };
    for (const auto& c : cases) {
        FetchResult r = HttpSync::perform(c.request);
        ASSERT_TRUE(r.error.has_value()) << c.name;
        EXPECT_EQ(r.error->kind, c.kind) << c.name << ": " << r.error->message;
        EXPECT_FALSE(r.error->message.empty()) << c.name;
        EXPECT_FALSE(r.error->timedOut()) << c.name;
    }
}

TEST_F(HttpSyncTest, SlowServerTimesOut) {
    // The handler blocks until release(), so the client's 0.5 timeout expires first.
    server.get("/slow", [this](const httplib::Request&, httplib::Response& res) {
        server.waitForRelease();
        res.set_content("late", "text/plain");
    });
    FetchResult r = HttpSync::get(server.url("/slow"), 0.5);
    // Released only after get returns, so the blocked handler can finish and the server can shut
    // down with the fixture.
    server.release();
    ASSERT_TRUE(r.error.has_value());
    EXPECT_TRUE(r.error->timedOut()) << r.error->message;
    // timedOut() and the TimedOut kind agree for this failure.
    EXPECT_EQ(r.error->kind, FetchError::Kind::TimedOut);
}

// Body text decoding: the charset of Content-Type, converted to UTF-8; bytes
// that do not decode become U+FFFD instead of failing.
struct CharsetCase {
    // The name labels failure messages, contentType is sent as the header, body holds the raw
    // bytes sent, and expected is the UTF-8 that text() must give.
    const char* name;
    std::string contentType;
    std::string body;
    std::string expected;
};

TEST_F(HttpSyncTest, BodyTextIsDecodedFromTheDeclaredCharset) {
    const std::string R = "\xEF\xBF\xBD";  // U+FFFD
    // Beyond plain conversions, the cases show that a latin-1 label is read as windows-1252, a
    // multibyte sequence cut off at the end becomes one U+FFFD, and an unknown label falls back to
    // UTF-8. A meta charset in the body is used only when no header charset is given and the body
    // is not valid UTF-8.
    std::vector<CharsetCase> cases{
        {"utf-8", "text/html; charset=utf-8", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"no charset", "text/plain", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"latin-1", "text/html; charset=ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
        {"latin-1 quoted, read as windows-1252", "text/html; charset=\"iso-8859-1\"", "\x93q\x94",
         "\xE2\x80\x9Cq\xE2\x80\x9D"},
        {"windows-1251", "text/html;charset=windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"shift_jis", "text/html; charset=Shift_JIS", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"shift_jis cut off", "text/html; charset=shift_jis", "\x93\xFA\x93", "\xE6\x97\xA5" + R},
        {"utf-16le", "text/plain; charset=utf-16le", "h\0i\0"s, "hi"},
        {"bad utf-8", "text/plain; charset=utf-8",
         "a\xFF"
         "b",
         "a" + R + "b"},
        {"bad utf-8 no charset", "text/plain", "a\xC3", "a" + R},
        {"unknown charset read as utf-8", "text/plain; charset=x-no-such", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"meta charset when not utf-8", "text/html", "<meta charset=\"windows-1251\"><p>\xCF",
         "<meta charset=\"windows-1251\"><p>\xD0\x9F"},
        {"meta ignored for valid utf-8", "text/html", "<meta charset=\"windows-1251\"><p>\xD0\x9F",
         "<meta charset=\"windows-1251\"><p>\xD0\x9F"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // Handlers stay registered on the one server for the whole test, so each case needs its
        // own path.
        std::string path = "/cs" + std::to_string(i);
        // The case is captured by value, so the handler keeps its own copy after the loop moves
        // on.
        server.get(path, [c](const httplib::Request&, httplib::Response& res) {
            res.set_content(c.body, c.contentType.c_str());
        });
        FetchResult r = HttpSync::get(server.url(path), 10);
        ASSERT_TRUE(r.completed()) << c.name;
        // body always keeps the bytes as received; only text() decodes them.
        EXPECT_EQ(r.body, c.body) << c.name << ": the raw bytes stay as sent";
        EXPECT_EQ(r.text(), c.expected) << c.name;
    }
}

// Whatever the label, the text is UTF-8: iconv reads some spellings as UTF-8
// itself and would pass sequences beyond Unicode through.
TEST(FetchResultText, IsValidUtf8WhateverTheLabel) {
    const std::string R = "\xEF\xBF\xBD";
    // The label carries a trailing control byte. The lead byte and each of the four continuation
    // bytes become their own U+FFFD, so five replacements stand between 'a' and 'b'.
    EXPECT_EQ(FetchResult::decodeText("a\xFB\x9E\x9E\x9E\x9E"
                                      "b",
                                      "utf-8\x01"),
              "a" + R + R + R + R + R + "b");
    // A byte a single-byte charset maps to U+0000 stays that character.
    EXPECT_EQ(FetchResult::decodeText("a\0\xE9"s, "windows-1252"), "a\0\xC3\xA9"s);
}

}  // namespace
