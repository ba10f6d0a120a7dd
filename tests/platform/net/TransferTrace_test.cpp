/*
 * Checks the state-change trace that HttpRequest writes to stderr. logOfTransfer downloads one URL
 * into the fixture's folder while stderr is captured, and the tests search the captured text. With
 * TARSKDL_DEBUG=1 the trace must show queued, running and a final state in that order, and its
 * debug lines must not contain the loopback address. An unset, empty or "0" value must leave no
 * debug lines.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/net/HttpRequest.h"
#include "platform/testing/LoopbackServer.h"
#include "tests/platform/net/HttpTestSupport.h"

namespace tdl {
namespace {

class TransferTrace : public test::HttpClientTest {
  protected:
    void TearDown() override {
        // Unset after every test, so the switch does not carry over to later tests in the same
        // process.
        unsetenv("TARSKDL_DEBUG");
        test::HttpClientTest::TearDown();
    }

    // What the log receives while one transfer of url runs to its end.
    std::string logOfTransfer(const std::string& url) {
        auto request = HttpRequest::create(url);
        request->setDownloadDestinationPath(path("file"));
        bool done = false;
        request->onFinished = [&](HttpRequest&) { done = true; };
        request->onFailed = [&](HttpRequest&) { done = true; };
        ::testing::internal::CaptureStderr();
        request->startAsynchronous();
        // Capture stops only after the transfer has ended, so every line logged up to completion
        // is in log.
        bool ended = RunLoop::runUntil([&] { return done; }, 20);
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ended);
        // Clears the callbacks before returning, since they refer to the local done.
        request->clearDelegatesAndCancel();
        return log;
    }
};

TEST_F(TransferTrace, WithDebuggingOnEveryChangeOfStateIsLoggedInOrder) {
    LoopbackServer server;
    LoopbackServer::Resource resource;
    resource.body = "data";
    server.serve("/file", resource);
    struct Case {
        const char* name;
        std::string url;
        const char* last;
    } cases[] = {
        {"finished", server.url("/file"), "running -> finished"},
        {"failed", server.url("/missing"), "running -> failed"},
    };
    setenv("TARSKDL_DEBUG", "1", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log = logOfTransfer(c.url);
        // find returns the first occurrence, so comparing positions checks the order without
        // needing the lines to be adjacent.
        size_t queued = log.find("created -> queued");
        size_t running = log.find("queued -> running");
        size_t last = log.find(c.last);
        ASSERT_NE(queued, std::string::npos) << log;
        ASSERT_NE(running, std::string::npos) << log;
        ASSERT_NE(last, std::string::npos) << log;
        EXPECT_LT(queued, running);
        EXPECT_LT(running, last);
        // The address may carry a token: it stays out of the trace.
        for (const std::string& line : splitAt(log, "\n")) {
            if (line.find("debug:") != std::string::npos) {
                EXPECT_EQ(line.find("127.0.0.1"), std::string::npos) << line;
            }
        }
    }
}

TEST_F(TransferTrace, DebuggingIsOffUnlessTheEnvironmentSwitchesItOn) {
    LoopbackServer server;
    LoopbackServer::Resource resource;
    resource.body = "data";
    server.serve("/file", resource);
    // Covers an absent variable, an empty value and "0". None of them may turn debugging on.
    for (const char* value : {static_cast<const char*>(nullptr), "", "0"}) {
        SCOPED_TRACE(value ? std::string("TARSKDL_DEBUG=") + value : "TARSKDL_DEBUG unset");
        if (value)
            setenv("TARSKDL_DEBUG", value, 1);
        else
            unsetenv("TARSKDL_DEBUG");
        std::string log = logOfTransfer(server.url("/file"));
        EXPECT_EQ(log.find("debug:"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace tdl
