// Analytics, crash reporting, beta testing and the ad-mediation start: silent
// without configuration, and what they send when configured.
#include <gtest/gtest.h>

#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/testing/LoopbackServer.h"
#include "tests/platform/services/ServicesTestSupport.h"

namespace tdl::testing {
namespace {

using Services = ServiceTest;

// Every service started with only part of its configuration: one log line
// each, and no request reaches the server that is half-configured.
TEST_F(Services, PartlyConfiguredServicesSayItOnceAndSendNothing) {
    LoopbackServer server;
    // Any path and either method gets 200, so a request from any service, to any path, shows up in
    // requestCount.
    server.post(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    server.get(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    // name is the text the log line must mention once; serverKey is the configuration entry
    // holding that service's server URL.
    struct Case {
        const char* name;
        const char* serverKey;
        std::function<void(const std::string& key)> start;
    };
    const std::vector<Case> cases = {
        {"Analytics", "FlurryServerURL", [](const std::string& k) { Analytics::shared().startSession(k); }},
        {"Crash reporting", "CrittercismServerURL",
         [](const std::string& k) { CrashReporter::shared().enableWithAppId(k); }},
        {"Beta testing", "TestFlightServerURL",
         [](const std::string& k) { BetaTesting::shared().takeOff(k); }},
        {"Ad mediation", "MobclixServerURL", [](const std::string& k) { AdMediation::shared().start(k); }},
    };
    // A pending report is written first, so a half-configured crash reporter would have something
    // to send; the check at the end shows it is kept.
    ASSERT_TRUE(CrashReporter::writeReport("old crash"));
    for (const Case& c : cases) {
        // Each service is tried twice: with a key but no server URL, and with the server URL but
        // an empty key.
        for (bool serverSet : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (serverSet ? " without key" : " without server"));
            // Resets the services, so that each round's single log line comes from this round's
            // starts alone.
            resetServices();
            Config::set(c.serverKey, serverSet ? server.url("") : "");
            std::string key = serverSet ? "" : "KEY123";
            std::string log = logOf([&] {
                c.start(key);
                c.start(key);  // a second start says nothing more
            });
            // Both starts together must log "not configured" exactly once, naming the service
            // exactly once.
            EXPECT_EQ(count(log, "not configured"), 1u) << log;
            EXPECT_EQ(count(log, c.name), 1u) << log;
            // Clears the URL so that the next case starts with its own server unset.
            Config::set(c.serverKey, "");
        }
    }
    Analytics::shared().logEvent("ignored");
    // Gives any queued request time to reach the server before the count is read.
    RunLoop::runFor(0.3);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_FALSE(CrashReporter::shared().isEnabled());
    // The report waits for a configured start.
    EXPECT_TRUE(FileManager::exists(CrashReporter::pendingReportPath()));
}

TEST_F(Services, AnalyticsSendsSessionAndEventsWithoutTheDeviceIdentifier) {
    LoopbackServer server;
    server.post("/(session|event)",
                [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    // The base URL alone; the posts that arrive go to /session and /event.
    Config::set("FlurryServerURL", server.url(""));
    Analytics::shared().startSession("ABCDEFGHIJ0123456789");
    Analytics::shared().logEvent("opened");
    // Waits for both the session and the event post before inspecting them.
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.requestCount() == 2; }, 20));
    auto session = server.requestsFor("/session");
    auto event = server.requestsFor("/event");
    ASSERT_EQ(session.size(), 1u);
    ASSERT_EQ(event.size(), 1u);
    EXPECT_NE(session[0].body.find("api_key=ABCDEFGHIJ0123456789"), std::string::npos) << session[0].body;
    EXPECT_NE(event[0].body.find("event=opened"), std::string::npos) << event[0].body;
    // Both carry the same random session, never the device's identifier.
    std::string id = Device::current().identifierForVendor();
    // Each recorded request must carry the session id, must not contain the vendor identifier
    // anywhere in its body, and must send this User-Agent.
    for (const auto& r : server.requests()) {
        EXPECT_NE(r.body.find("session=" + Analytics::shared().sessionId()), std::string::npos);
        EXPECT_EQ(r.body.find(id), std::string::npos);
        EXPECT_EQ(r.header("User-Agent"), "TarskDL");
    }
    EXPECT_NE(Analytics::shared().sessionId(), id);
}

TEST_F(Services, CrashReportIsSentAtTheNextStartAndRemovedOnlyWhenTaken) {
    LoopbackServer server;
    // Captured by reference, so the same handler refuses with 500 first and accepts with 200 after
    // the change below.
    int status = 500;
    server.post("/crashes", [&](const httplib::Request&, httplib::Response& res) { res.status = status; });
    Config::set("CrittercismServerURL", server.url(""));
    ASSERT_TRUE(CrashReporter::writeReport("uncaught exception: boom"));

    CrashReporter::shared().enableWithAppId("0123456789abcdef01234567");
    // After the refused post, a further 0.2 seconds gives the reporter time to remove the file if
    // it was going to.
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.requestCount() == 1; }, 20));
    RunLoop::runFor(0.2);
    EXPECT_TRUE(FileManager::exists(CrashReporter::pendingReportPath()));  // refused: kept

    status = 200;
    // A fresh start, so that the report still on disk is sent a second time.
    resetServices();
    CrashReporter::shared().enableWithAppId("0123456789abcdef01234567");
    // The file's removal is the sign that the 200 answer was taken.
    ASSERT_TRUE(
        RunLoop::runUntil([&] { return !FileManager::exists(CrashReporter::pendingReportPath()); }, 20));
    auto posts = server.requestsFor("/crashes");
    // One refused post and one accepted post; the second must carry the report text and the app
    // id.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_NE(posts[1].body.find("boom"), std::string::npos);
    EXPECT_NE(posts[1].body.find("app_id=0123456789abcdef01234567"), std::string::npos);
}

TEST_F(Services, CrashReporterWithoutAPendingReportSendsNothing) {
    LoopbackServer server;
    server.post(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    Config::set("CrittercismServerURL", server.url(""));
    CrashReporter::shared().enableWithAppId("0123456789abcdef01234567");
    // Enabled, yet with no report on disk there is nothing to post.
    EXPECT_TRUE(CrashReporter::shared().isEnabled());
    RunLoop::runFor(0.3);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(Services, BetaTestingAnnouncesTheSessionAndNamesItsFeedbackPage) {
    LoopbackServer server;
    server.post("/sessions", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    // Empty before takeOff has run.
    EXPECT_EQ(BetaTesting::shared().feedbackAddress(), "");
    resetServices();
    // The base URL here ends in a slash, yet the expected feedback address below has only one
    // slash before "feedback".
    Config::set("TestFlightServerURL", server.url("/"));
    BetaTesting::shared().takeOff("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.requestCount() == 1; }, 20));
    EXPECT_NE(server.requests()[0].body.find("team_token=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"),
              std::string::npos);
    EXPECT_EQ(BetaTesting::shared().feedbackAddress(),
              server.url("/feedback?team_token=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"));
}

}  // namespace
}  // namespace tdl::testing
