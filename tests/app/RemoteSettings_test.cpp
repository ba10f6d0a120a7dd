// The remote settings from the maker's server: what each answer leaves in the
// preferences and in appLoaded, against a real server on 127.0.0.1.
#include "app/RemoteSettings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/testing/LoopbackServer.h"
#include "tests/app/AppTestSupport.h"

namespace tdl::testing {
namespace {

TEST(RemoteSettingsValues, NumbersAndNumericTextsCountBooleansAndOthersDoNot) {
    using nlohmann::json;
    struct Case {
        json value;
        std::optional<int64_t> expected;
    };
    for (const Case& c : std::vector<Case>{{json(5), 5},
                                           {json(-1), -1},
                                           {json(2.9), 2},
                                           {json("1"), 1},
                                           {json(" 7 "), 7},
                                           {json("+4"), 4},
                                           {json("3.5"), 3},
                                           {json("abc"), std::nullopt},
                                           {json("5x"), std::nullopt},
                                           {json(""), std::nullopt},
                                           {json("inf"), std::nullopt},
                                           {json(true), std::nullopt},
                                           {json(nullptr), std::nullopt},
                                           {json::array({1}), std::nullopt},
                                           {json(1e300), std::nullopt},
                                           {json(18446744073709551615ull), std::nullopt}})
        EXPECT_EQ(RemoteSettings::integerValue(c.value), c.expected) << c.value.dump();
}

TEST(RemoteSettingsValues, OnlyTheDataMemberIsRead) {
    auto read = [](const char* text) {
        auto doc = nlohmann::json::parse(text);
        return RemoteSettings::fromDocument(&doc);
    };
    EXPECT_EQ(read(R"({"AppLoadFull": 5, "TAChartboost": 1})").appLoadFull, std::nullopt);
    EXPECT_EQ(read(R"({"data": [1, 2]})").chartboost, std::nullopt);
    EXPECT_TRUE(read(R"({"data": {"TAChartboost": "1"}, "other": 3})").enablesInterstitial());
    EXPECT_FALSE(read(R"({"data": {"TAChartboost": 2}})").enablesInterstitial());
    EXPECT_FALSE(RemoteSettings::fromDocument(nullptr).enablesInterstitial());
}

class RemoteSettingsAnswers : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // Points the maker's server at the loopback server, so every request made at launch
        // reaches the handlers registered in this fixture.
        Config::set("MakerServerURL", server.url(""));
        // The host list always fails with 404, so in every case only the settings answer differs.
        server.get("/hosts.plist", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        // An interval stored by an earlier run, to see whether an answer changes it.
        UserDefaults::standard().setInteger("AppLoadFull", 7);
    }
    // The lambda captures status, type and body by value, so they stay valid after answer returns
    // and the handler runs on a later request.
    void answer(int status, std::string contentType, std::string body) {
        server.get("/TarskDLData.php", [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, contentType);
        });
    }
    // Waits for the launch requests to finish, so appLoaded and the stored preferences are final
    // when the test reads them.
    AppDelegate& launchAndWait() {
        AppDelegate& app = launch();
        waitForLaunchRequests(app);
        return app;
    }
    LoopbackServer server;
};

// In each case, loaded is the expected appLoaded. An appLoadFull of 7 means the stored interval
// was left alone. A chartboost of 0 means no switch was stored or it is off.
TEST_F(RemoteSettingsAnswers, EachAnswerLeavesWhatItShould) {
    struct Case {
        const char* name;
        int status;
        const char* type;
        std::string body;
        bool loaded;
        int64_t appLoadFull;
        int64_t chartboost;
    };
    // A 200 answer with a JSON content type (application/json, text/javascript, text/json) and a
    // parseable or empty body sets appLoaded, even without a data member. A text/html type, a body
    // that does not parse, nesting 100 arrays deep, or a 500 or 404 status leaves appLoaded false
    // and both preferences untouched. In "true switches on", the top-level TAChartboost 3 is
    // ignored because only the data member is read.
    const std::vector<Case> cases = {
        {"interval only", 200, "application/json", R"({"data": {"AppLoadFull": 5}})", true, 5, 0},
        {"numeric text switches on", 200, "application/json", R"({"data": {"TAChartboost": "1"}})", true, 7,
         1},
        {"two is not on", 200, "application/json", R"({"data": {"TAChartboost": 2}})", true, 7, 0},
        {"both", 200, "text/javascript", R"({"data": {"AppLoadFull": "4", "TAChartboost": 1}})", true, 4, 1},
        {"text/json", 200, "text/json", R"({"data": {"AppLoadFull": -1}})", true, -1, 0},
        {"no data", 200, "application/json", R"({"something": 1})", true, 7, 0},
        {"values of another kind", 200, "application/json",
         R"({"data": {"AppLoadFull": "x", "TAChartboost": [1]}})", true, 7, 0},
        {"true switches on", 200, "application/json",
         R"({"TAChartboost": 3, "data": {"TAChartboost": true}})", true, 7, 1},
        {"false leaves off, a boolean is no interval", 200, "application/json",
         R"({"data": {"AppLoadFull": true, "TAChartboost": false}})", true, 7, 0},
        {"empty body", 200, "application/json", "", true, 7, 0},
        {"html type with json body", 200, "text/html", R"({"data": {"AppLoadFull": 5, "TAChartboost": 1}})",
         false, 7, 0},
        {"not json", 200, "application/json", "<html>oops</html>", false, 7, 0},
        {"nested too deep", 200, "application/json",
         R"({"data": {"AppLoadFull": 5, "TAChartboost": 1, "x": )" + std::string(100, '[') +
             std::string(100, ']') + "}}",
         false, 7, 0},
        {"server error", 500, "application/json", R"({"data": {"AppLoadFull": 5}})", false, 7, 0},
        {"not found", 404, "text/html", "<h1>404</h1>", false, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so each one starts from a fresh launch state and the
        // interval 7 stored again.
        relaunchState();
        UserDefaults::standard().setInteger("AppLoadFull", 7);
        answer(c.status, c.type, c.body);
        AppDelegate& app = launchAndWait();
        EXPECT_EQ(app.appLoaded, c.loaded);
        EXPECT_EQ(UserDefaults::standard().integerForKey("AppLoadFull"), c.appLoadFull);
        EXPECT_EQ(UserDefaults::standard().integerForKey("TAChartboost"), c.chartboost);
    }
}

// The launch sends exactly one GET for the settings. Its User-Agent holds neither the vendor
// identifier nor the text "udid".
TEST_F(RemoteSettingsAnswers, AskedOnceWithoutTheDeviceIdentifier) {
    answer(200, "application/json", R"({"data": {}})");
    AppDelegate& app = launchAndWait();
    EXPECT_TRUE(app.appLoaded);
    auto requests = server.requestsFor("/TarskDLData.php");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    std::string agent = requests[0].header("User-Agent");
    EXPECT_EQ(agent.find(Device::current().identifierForVendor()), std::string::npos) << agent;
    EXPECT_EQ(agent.find("udid"), std::string::npos) << agent;
}

// With an empty server URL, launch starts neither the settings request nor the host-list request.
// After 0.2 seconds no request has reached the server, appLoaded is still false and no switch is
// stored.
TEST_F(RemoteSettingsAnswers, NoServerConfiguredBehavesAsAFailedRequest) {
    Config::set("MakerServerURL", "");
    answer(200, "application/json", R"({"data": {"TAChartboost": 1}})");
    AppDelegate& app = launch();
    EXPECT_FALSE(app.isLoadingRemoteSettings());
    EXPECT_FALSE(app.isLoadingHostList());
    RunLoop::runFor(0.2);
    EXPECT_FALSE(app.appLoaded);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(UserDefaults::standard().integerForKey("TAChartboost"), 0);
}

// The handler blocks until it is released. The shared delegate is reset while the request is held,
// and the answer that arrives late must not store its interval of 9.
TEST_F(RemoteSettingsAnswers, AnAnswerArrivingAfterTheDelegateWentAwayChangesNothing) {
    server.get("/TarskDLData.php", [this](const httplib::Request&, httplib::Response& res) {
        server.waitForRelease();
        res.set_content(R"({"data": {"AppLoadFull": 9}})", "application/json");
    });
    launch();
    // Waits up to 10 seconds until the server holds exactly one request, so the reset surely
    // happens before the answer is sent.
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.blockedCount() == 1; }, 10));
    AppDelegate::resetSharedInstance();
    server.release();
    // Gives the released answer 0.3 seconds to arrive and be handled before the interval is
    // checked.
    RunLoop::runFor(0.3);
    EXPECT_EQ(UserDefaults::standard().integerForKey("AppLoadFull"), 7);
}

}  // namespace
}  // namespace tdl::testing
