/*
 * Tests JsonRequest and DataRequest against a loopback HTTP server. Each test registers a route on
 * LoopbackServer, starts a request and spins the main RunLoop until a success or a failure
 * callback sets a flag. A parameterised table of status, Content-Type and body decides which
 * answers count as a JSON document and which FetchError kind each refusal carries. Further tests
 * cover timeouts, refused connections, a body cut off by the size limit while it streams,
 * cancellation, the plain DataRequest and the User-Agent header sent by BackgroundFetch.
 */
#include "platform/net/JsonRequest.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/DataRequest.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/ReservedPort.h"
#include "platform/testing/TemporaryContainer.h"

using nlohmann::json;
using tdl::FetchError;
using tdl::JsonRequest;
using tdl::LoopbackServer;

namespace {

// Holds the outcome of one request as the handlers saw it. onMainThread starts true and is
// overwritten by whichever handler runs, so the thread check alone never fails for a request whose
// handlers did not run.
struct Answer {
    bool success = false;
    bool failure = false;
    bool onMainThread = true;
    std::optional<json> document;
    std::optional<FetchError> error;
};

// Starts a JSON request and spins the main loop until a handler has run.
Answer runJson(const std::string& url, double timeout = 10) {
    Answer a;
    // handle stays in scope through the wait below. Both handlers write into the local a by
    // reference.
    auto handle = JsonRequest::start(
        url, timeout,
        [&a](const std::optional<json>& doc) {
            a.success = true;
            // Records the thread the callback ran on, so tests can require delivery on the main
            // thread.
            a.onMainThread = tdl::isMainThread();
            a.document = doc;
        },
        [&a](const FetchError& e) {
            a.failure = true;
            a.onMainThread = tdl::isMainThread();
            a.error = e;
        });
    // The wait gives up after 30 seconds whatever the request timeout is. This is a non-fatal
    // expectation, so on failure the returned Answer has both flags false.
    EXPECT_TRUE(tdl::RunLoop::runUntil([&a] { return a.success || a.failure; }, 30));
    return a;
}

// One row of the table, giving what the server sends and what the client must report. document is
// compared only when success is true, and kind only when it is false.
struct JsonCase {
    const char* name;
    int status;
    std::string contentType;  // "" sends no Content-Type at all
    std::string body;
    bool success;
    std::optional<json> document;                       // expected on success
    FetchError::Kind kind = FetchError::Kind::Network;  // expected on failure
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const JsonCase& c, std::ostream* os) {
    *os << c.name;
}

// gtest builds a new fixture for each parameter, so every row gets its own container and server.
class JsonRules : public ::testing::TestWithParam<JsonCase> {
  protected:
    tdl::TemporaryContainer container;
    LoopbackServer server;
};

TEST_P(JsonRules, SuccessOnlyForJsonTypedTwoHundredsThatParse) {
    const JsonCase& c = GetParam();
    // The route captures the case by value and answers with exactly its status, body and optional
    // type.
    server.get("/TarskDLData.php", [c](const httplib::Request&, httplib::Response& res) {
        res.status = c.status;
        res.body = c.body;
        if (!c.contentType.empty()) res.set_header("Content-Type", c.contentType);
    });
    Answer a = runJson(server.url("/TarskDLData.php"));
    EXPECT_TRUE(a.onMainThread);
    EXPECT_NE(a.success, a.failure) << "exactly one handler runs";
    // ASSERT stops the test when the outcome is wrong, so the branch below reads document or error
    // only for the expected outcome. The message shows the error text when there is one.
    ASSERT_EQ(a.success, c.success) << (a.error ? a.error->message : "");
    if (c.success) {
        EXPECT_EQ(a.document, c.document);
    } else {
        ASSERT_TRUE(a.error);
        EXPECT_EQ(a.error->kind, c.kind) << a.error->message;
        // A refused answer keeps the HTTP status it arrived with. That is 404 or 500 for status
        // refusals, and 200 for type, parse and size refusals.
        EXPECT_EQ(a.error->status, c.status);
    }
}

// A settings object used both as a body and, once parsed, as the expected document.
const char* kSettings = R"({"data": {"AppLoadFull": 5, "TAChartboost": 1}})";

std::string nested(size_t depth) {
    // Depth d gives d opening then d closing brackets, the smallest body that reaches that
    // nesting. For example, nested(3) is "[[[]]]".
    return std::string(depth, '[') + std::string(depth, ']');
}

// Brackets inside strings, escaped quotes among them, are text, not nesting.
std::string bracketsInStrings() {
    // The first string holds 200 '[' and ends with an escaped quote, so a scan that ignored
    // escapes would end the string too early. The second holds 200 '{'. The text is valid JSON
    // that nests only one array deep.
    return R"({"a": ")" + std::string(200, '[') + R"(\"", "b": [")" + std::string(200, '{') + R"("]})";
}

// A valid array just over the size limit.
std::string oversized() {
    // Appends "0," until the text is longer than kMaxBodyBytes, then closes with "0]", so the body
    // is valid JSON and only its size can cause a refusal. With a limit of 5, the loop stops at
    // "[0,0,0," (7 bytes) and the body is "[0,0,0,0]".
    std::string body = "[";
    while (body.size() <= JsonRequest::kMaxBodyBytes) body += "0,";
    return body + "0]";
}

// Success needs a status from 200 to 299, a JSON media type (application/json, text/json or
// text/javascript, in any letter case, with parameters allowed) and a body that parses. An empty
// or whitespace-only body succeeds with no document. A latin-1 charset is converted to UTF-8
// before parsing, while invalid UTF-8 is a parse error.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonRules,
    ::testing::Values(
        JsonCase{"object", 200, "application/json", kSettings, true, json::parse(kSettings)},
        JsonCase{"with charset", 200, "application/json; charset=utf-8", kSettings, true,
                 json::parse(kSettings)},
        JsonCase{"text/json", 200, "text/json", "[1,2]", true, json::parse("[1,2]")},
        JsonCase{"text/javascript", 200, "text/javascript", "\"s\"", true, json("s")},
        JsonCase{"type in capitals", 200, "Application/JSON", "{}", true, json::object()},
        JsonCase{"201", 201, "application/json", "{}", true, json::object()},
        JsonCase{"299", 299, "application/json", "{}", true, json::object()},
        JsonCase{"empty body", 200, "application/json", "", true, std::nullopt},
        JsonCase{"blank body", 200, "application/json", " \r\n", true, std::nullopt},
        JsonCase{"latin-1 body", 200, "application/json; charset=iso-8859-1", "{\"n\":\"caf\xE9\"}", true,
                 json{{"n", "caf\xC3\xA9"}}},
        JsonCase{"html type with valid JSON", 200, "text/html", kSettings, false, std::nullopt,
                 FetchError::Kind::ContentType},
        JsonCase{"text/plain", 200, "text/plain", kSettings, false, std::nullopt,
                 FetchError::Kind::ContentType},
        JsonCase{"no content type", 200, "", kSettings, false, std::nullopt, FetchError::Kind::ContentType},
        JsonCase{"json-like suffix type", 200, "application/json-patch", "{}", false, std::nullopt,
                 FetchError::Kind::ContentType},
        JsonCase{"not JSON", 200, "application/json", "<html>oops</html>", false, std::nullopt,
                 FetchError::Kind::Parse},
        JsonCase{"cut-off JSON", 200, "application/json", "{\"data\": {", false, std::nullopt,
                 FetchError::Kind::Parse},
        JsonCase{"trailing garbage", 200, "application/json", "{} x", false, std::nullopt,
                 FetchError::Kind::Parse},
        JsonCase{"invalid UTF-8", 200, "application/json", "{\"n\":\"\xFF\"}", false, std::nullopt,
                 FetchError::Kind::Parse},
        JsonCase{"404 with JSON", 404, "application/json", "{}", false, std::nullopt,
                 FetchError::Kind::Status},
        JsonCase{"500 with JSON", 500, "application/json", kSettings, false, std::nullopt,
                 FetchError::Kind::Status},
        JsonCase{"300", 300, "application/json", "{}", false, std::nullopt, FetchError::Kind::Status},
        JsonCase{"nested to the limit", 200, "application/json", nested(JsonRequest::kMaxDepth), true,
                 json::parse(nested(JsonRequest::kMaxDepth))},
        JsonCase{"nested one level deeper", 200, "application/json", nested(JsonRequest::kMaxDepth + 1),
                 false, std::nullopt, FetchError::Kind::Parse},
        JsonCase{"brackets in strings", 200, "application/json", bracketsInStrings(), true,
                 json::parse(bracketsInStrings())},
        JsonCase{"over the size limit", 200, "application/json", oversized(), false, std::nullopt,
                 FetchError::Kind::TooLarge}),
    [](const auto& info) {
        std::string n;
        // gtest names allow only letters, digits and underscores, so every other byte becomes '_'.
        // For example, "with charset" becomes with_charset.
        for (const char* p = info.param.name; *p; ++p) n += g_ascii_isalnum(*p) ? *p : '_';
        return n;
    });

TEST(JsonRequest, TimeOutAndRefusedConnectionFail) {
    tdl::TemporaryContainer container;
    LoopbackServer server;
    // The handler blocks until release(), so the client's 0.5 s timeout fires first.
    server.get("/slow", [&server](const httplib::Request&, httplib::Response& res) {
        server.waitForRelease();
        res.set_content("{}", "application/json");
    });
    Answer slow = runJson(server.url("/slow"), 0.5);
    // Unblocks the handler that has waited since the request arrived, now that the client has
    // already failed.
    server.release();
    ASSERT_TRUE(slow.failure);
    // Only timedOut() is checked here, not a particular kind.
    EXPECT_TRUE(slow.error->timedOut());

    tdl::ReservedPort nobody;  // bound, never listening
    Answer refused = runJson(nobody.url("/x"));
    ASSERT_TRUE(refused.failure);
    // A refused connection is reported as a Network error.
    EXPECT_EQ(refused.error->kind, FetchError::Kind::Network);
}

// 60 MB of "[" is refused once the limit has arrived: the rest is never
// read, so neither the body nor the parse can take the memory.
TEST(JsonRequest, AnEndlessOpeningIsCutOffWhileItArrives) {
    tdl::TemporaryContainer container;
    LoopbackServer server;
    // 60 MB is declared as the length. The provider would fill all of it with '[' if the client
    // kept reading.
    const size_t total = 60u * 1000u * 1000u;
    const std::string chunk(64 * 1024, '[');
    std::atomic<size_t> sent{0};
    std::atomic<bool> ended{false};
    server.get("/TarskDLData.php", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(
            total, "application/json",
            [&](size_t offset, size_t, httplib::DataSink& sink) {
                // The last chunk is shortened so that the bytes sent never pass total.
                size_t n = std::min(chunk.size(), total - offset);
                // write fails once the client has stopped taking data, which ends the provider.
                // ended is set by the release callback that follows.
                if (!sink.write(chunk.data(), n)) return false;
                sent += n;
                return true;
            },
            [&](bool) { ended = true; });
    });
    Answer a = runJson(server.url("/TarskDLData.php"), 30);
    ASSERT_TRUE(a.failure);
    EXPECT_EQ(a.error->kind, FetchError::Kind::TooLarge) << a.error->message;
    // Waits for the server side to finish, so sent no longer grows when it is checked.
    ASSERT_TRUE(tdl::RunLoop::runUntil([&] { return ended.load(); }, 30));
    // What the socket buffers took after the client stopped reading comes on top of the limit.
    EXPECT_LT(sent.load(), total / 3);
}

TEST(JsonRequest, CancelledRequestCallsNoHandler) {
    tdl::TemporaryContainer container;
    LoopbackServer server;
    server.get("/held", [&server](const httplib::Request&, httplib::Response& res) {
        server.waitForRelease();
        res.set_content("{}", "application/json");
    });
    bool called = false;
    auto handle = JsonRequest::start(
        server.url("/held"), 10, [&called](const std::optional<json>&) { called = true; },
        [&called](const FetchError&) { called = true; });
    // Cancels only once the handler is blocked, so the request is really in flight.
    ASSERT_TRUE(tdl::RunLoop::runUntil([&server] { return server.blockedCount() == 1; }, 10));
    // Cancel comes before release, so any answer is produced only after the client has cancelled.
    handle->cancel();
    server.release();
    // Give a late answer every chance to arrive.
    ASSERT_TRUE(tdl::RunLoop::runUntil([&server] { return server.blockedCount() == 0; }, 10));
    tdl::RunLoop::runFor(0.3);
    EXPECT_FALSE(called);
    EXPECT_TRUE(handle->isCancelled());
    // A cancelled request does not count as finished.
    EXPECT_FALSE(handle->isFinished());
}

// The plain document request of the host list: only a complete 2xx answer is a document.
TEST(DataRequest, OnlyCompleteSuccessfulAnswersAreDocuments) {
    tdl::TemporaryContainer container;
    LoopbackServer server;
    const std::string plist =
        "<?xml version=\"1.0\"?><plist "
        "version=\"1.0\"><dict><key>showAdInBrowser</key><true/></dict></plist>";
    server.get("/hosts.plist", [&plist](const httplib::Request&, httplib::Response& res) {
        res.set_content(plist, "text/xml");
    });
    server.get("/gone/hosts.plist", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<html><body>Not Found</body></html>", "text/html");
    });
    server.get("/slow/hosts.plist", [&server](const httplib::Request&, httplib::Response& res) {
        server.waitForRelease();
        res.set_content("late", "text/xml");
    });

    struct Case {
        std::string path;
        double timeout;
        bool success;
        FetchError::Kind kind;
        long status;
    };
    // kind is ignored for the success row. The timed-out row expects status 0 because no answer
    // arrived.
    std::vector<Case> cases{
        {"/hosts.plist", 15, true, FetchError::Kind::Network, 200},
        {"/gone/hosts.plist", 15, false, FetchError::Kind::Status, 404},
        {"/slow/hosts.plist", 0.5, false, FetchError::Kind::TimedOut, 0},
    };
    for (const auto& c : cases) {
        // Each case gets fresh flags, so one case's callback cannot satisfy the next case's wait.
        bool done = false, succeeded = false, mainThread = false;
        std::string body;
        std::optional<FetchError> error;
        auto h = tdl::DataRequest::start(
            server.url(c.path), c.timeout,
            [&](const tdl::FetchResult& r) {
                // Sets both done and succeeded.
                done = succeeded = true;
                mainThread = tdl::isMainThread();
                body = r.body;
            },
            [&](const FetchError& e) {
                done = true;
                mainThread = tdl::isMainThread();
                error = e;
            });
        ASSERT_TRUE(tdl::RunLoop::runUntil([&done] { return done; }, 30)) << c.path;
        // For the slow case this unblocks the handler after the client has already timed out.
        server.release();
        EXPECT_TRUE(mainThread) << c.path;
        ASSERT_EQ(succeeded, c.success) << c.path;
        if (c.success) {
            // The body is compared byte for byte with what the route sent.
            EXPECT_EQ(body, plist);
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind, c.kind) << c.path << ": " << error->message;
            EXPECT_EQ(error->status, c.status) << c.path;
        }
    }
}

}  // namespace

namespace {

TEST(BackgroundFetch, SendsTheAgentRegisteredWhenStarted) {
    tdl::TemporaryContainer container;
    LoopbackServer server;
    server.get("/ua",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    // The agent is registered before start, and the header must carry it unchanged, brackets
    // included.
    tdl::UserDefaults::standard().registerDefaults({{"UserAgent", "Browser/1 Vidmarsh and udid:[U]"}});
    bool done = false;
    auto h = tdl::BackgroundFetch::start(tdl::FetchRequest(server.url("/ua"), 10),
                                         [&done](tdl::FetchResult) { done = true; });
    ASSERT_TRUE(tdl::RunLoop::runUntil([&done] { return done; }, 10));
    // Exactly one request reached /ua.
    ASSERT_EQ(server.requestsFor("/ua").size(), 1u);
    EXPECT_EQ(server.requestsFor("/ua")[0].header("User-Agent"), "Browser/1 Vidmarsh and udid:[U]");
    // By the time the completion has run, the fetch reports itself finished.
    EXPECT_TRUE(h->isFinished());
}

}  // namespace
