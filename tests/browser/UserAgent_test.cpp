// The browser's user agent: its exact form, its registration (never stored),
// and that web views made after the launch send it.
#include "browser/UserAgent.h"

#include <gtest/gtest.h>

#include "browser/WebViewUserAgent.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/web/HeadlessWebEngine.h"
#include "platform/web/WebView.h"
#include "tests/app/AppTestSupport.h"

namespace tdl::testing {
namespace {

class BrowserAgent : public AppTest {
  protected:
    // Removes the engine factory that DefaultAgentIsComputedOnceWithOneWebView installs before the
    // base tear-down runs, so later tests build ordinary engines again.
    void TearDown() override {
        setWebEngineFactory(nullptr);
        AppTest::TearDown();
    }
    // The exact agent a launch must register: the headless engine's default agent, one blank, the
    // fixed suffix, and the vendor identifier in square brackets. AgentForm checks the same form
    // through composedAgent.
    static std::string expectedAgent() {
        return std::string(HeadlessWebEngine::kDefaultUserAgent) + " Vidmarsh and udid:[" +
               Device::current().identifierForVendor() + "]";
    }
    // Reads back the agent registered under "UserAgent"; an empty optional means no value is found
    // under that key.
    static std::optional<std::string> registered() {
        return UserDefaults::standard().stringForKey("UserAgent");
    }
};

TEST_F(BrowserAgent, LaunchRegistersTheEnginesAgentWithTheDeviceIdentifier) {
    launch();
    std::string id = Device::current().identifierForVendor();
    // 36 characters is the length of a hyphenated UUID in text form, the form the identifier is
    // expected to take here.
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(registered(), expectedAgent());
}

TEST_F(BrowserAgent, ASecondLaunchInTheSameProcessDoesNotDoubleTheSuffix) {
    launch();
    // The singletons are reset but the defaults are not, so the second launch finds the first
    // launch's agent already registered.
    resetProgramSingletons();
    launch();
    std::string agent = registered().value_or("");
    EXPECT_EQ(agent, expectedAgent());
    // find and rfind return the same position only when "Vidmarsh" occurs once. The line above
    // already rules out zero occurrences, so a suffix appended twice fails here.
    EXPECT_EQ(agent.find("Vidmarsh"), agent.rfind("Vidmarsh"));
}

TEST_F(BrowserAgent, RegisteredNotStored) {
    launch();
    // Flushing first means any value written to disk would now be there for the two checks below.
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    EXPECT_FALSE(UserDefaults::standard().hasPersistentValue("UserAgent"));
    EXPECT_FALSE(PlistValue::readFile(UserDefaults::standard().path()).has("UserAgent"));
    // After the shared instance is rebuilt from disk the key reads as absent, so the agent lived
    // only in the running instance.
    UserDefaults::resetSharedInstance();
    EXPECT_FALSE(registered());
}

TEST_F(BrowserAgent, PagesOfWebViewsMadeAfterTheLaunchCarryIt) {
    LoopbackServer server;
    server.get("/page", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>hi</body></html>", "text/html");
    });
    launch();
    auto web = std::make_shared<WebView>(Rect(0, 0, 320, 400));
    web->loadRequest(WebRequest(server.url("/page")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.requestsFor("/page").size() == 1; }, 20));
    EXPECT_EQ(server.requestsFor("/page")[0].header("User-Agent"), expectedAgent());
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), expectedAgent());
}

TEST_F(BrowserAgent, DefaultAgentIsComputedOnceWithOneWebView) {
    int engines = 0;
    // Counts every engine the factory builds. One engine for two calls shows that the result is
    // computed once and then reused.
    setWebEngineFactory([&] {
        ++engines;
        return std::make_unique<HeadlessWebEngine>();
    });
    // Forgets any agent computed earlier, so the first call below has to compute it.
    UserAgent::resetForTesting();
    // A registered agent must not leak into the engine's own.
    WebViewUserAgent::setUserAgent("Registered/1.0");
    std::string first = UserAgent::defaultUserAgent();
    std::string second = UserAgent::defaultUserAgent();
    // The engine's own default comes back rather than "Registered/1.0", and the second call gives
    // the same string.
    EXPECT_EQ(first, HeadlessWebEngine::kDefaultUserAgent);
    EXPECT_EQ(second, first);
    EXPECT_EQ(engines, 1);
}

TEST_F(BrowserAgent, RegisteringOperations) {
    // Registers the composed agent without any launch. The check uses the same form as
    // expectedAgent.
    WebViewUserAgent::resetUserAgent();
    EXPECT_EQ(registered(), expectedAgent());

    WebViewUserAgent::setUserAgent("Custom/2.0");
    EXPECT_EQ(registered(), "Custom/2.0");

    // Registered first, so the new view is made with it.
    auto web = WebViewUserAgent::webViewWithUserAgent("Made/3.0");
    ASSERT_TRUE(web);
    EXPECT_EQ(registered(), "Made/3.0");
    EXPECT_EQ(web->userAgent(), "Made/3.0");
}

TEST(AgentForm, OneBlankThenTheSuffixWithTheIdentifierInBrackets) {
    // Empty inputs still keep the single blank and the brackets, so an empty engine agent yields a
    // leading blank.
    EXPECT_EQ(UserAgent::composedAgent("Engine/1", "ID-1"), "Engine/1 Vidmarsh and udid:[ID-1]");
    EXPECT_EQ(UserAgent::composedAgent("", ""), " Vidmarsh and udid:[]");
}

}  // namespace
}  // namespace tdl::testing
