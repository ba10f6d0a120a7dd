// The interstitial and more-apps service: the page for a location shown over
// the key window, the more-apps page fetched ahead and shown over the window,
// and the callbacks around them.
#include <gtest/gtest.h>

#include "platform/services/WebPageController.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/web/HeadlessWebEngine.h"
#include "platform/web/WebView.h"
#include "tests/platform/services/ServicesTestSupport.h"

namespace tdl::testing {
namespace {

// The configured identifier must appear in the fetched address, and the signature must not.
constexpr const char* kAppId = "0123456789abcdef01234567";
constexpr const char* kSignature = "fedcba9876543210fedcba9876543210fedcba98";

// Each callback appends a short name, and a dismissed interstitial adds its location, so tests
// compare whole call sequences. shouldDisplayMoreApps is logged too and answers with
// allowMoreApps.
struct RecordingDelegate : InterstitialServiceDelegate {
    bool allowMoreApps = true;
    std::vector<std::string> calls;
    bool shouldDisplayMoreApps() override {
        calls.push_back("should");
        return allowMoreApps;
    }
    void didFailToLoadMoreApps() override { calls.push_back("fail"); }
    void didCacheMoreApps() override { calls.push_back("cached"); }
    void didDismissMoreApps() override { calls.push_back("dismiss"); }
    void didCloseMoreApps() override { calls.push_back("close"); }
    void didClickMoreApps() override { calls.push_back("click"); }
    void didDismissInterstitial(const std::string& location) override {
        calls.push_back("dismiss " + location);
    }
};

// SetUp adds two routes to the loopback server. /interstitial always serves a page with one link.
// /more_apps answers with moreAppsStatus, which a test raises to make the prefetch fail.
class Interstitial : public ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        server.get("/interstitial", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body><a href='http://127.0.0.1:9/offer'>offer</a></body></html>",
                            "text/html");
        });
        // Captures this, so the status is read at request time and a later change applies to the
        // next fetch.
        server.get("/more_apps", [this](const httplib::Request&, httplib::Response& res) {
            res.status = moreAppsStatus;
            res.set_content("<html><body>more apps</body></html>", "text/html");
        });
    }
    // Left out of SetUp so one test can run with the service unconfigured. The server address goes
    // into config, and the delegate, identifier and signature are set before startSession.
    void configure() {
        Config::set("ChartboostServerURL", server.url(""));
        InterstitialService& s = InterstitialService::shared();
        s.setDelegate(&delegate);
        s.setAppId(kAppId);
        s.setAppSignature(kSignature);
        s.startSession();
    }
    // The reference dynamic_cast throws std::bad_cast if the view's engine is not a
    // HeadlessWebEngine.
    static HeadlessWebEngine& engineOf(const std::shared_ptr<WebPageController>& page) {
        return dynamic_cast<HeadlessWebEngine&>(page->webView()->engine());
    }
    LoopbackServer server;
    RecordingDelegate delegate;
    int moreAppsStatus = 200;
};

TEST_F(Interstitial, NotConfiguredShowsAndSendsNothing) {
    std::string log = logOf([&] {
        InterstitialService::shared().setAppId(kAppId);  // an identifier alone is not enough
        InterstitialService::shared().startSession();
        InterstitialService::shared().cacheMoreApps();
    });
    // Three calls produce exactly one "not configured" line, so the state is logged once and not
    // on each call.
    EXPECT_EQ(count(log, "not configured"), 1u) << log;
    EXPECT_FALSE(InterstitialService::shared().showInterstitial("app_load"));
    EXPECT_FALSE(InterstitialService::shared().showMoreApps());
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(InterstitialService::shared().interstitialAddress("app_load"), "");
    RunLoop::runFor(0.2);
    // After spinning the loop, the server still has no request, so nothing was sent in the
    // background either.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(Interstitial, ShowsTheLocationsPageOverTheRootAndCloses) {
    configure();
    ASSERT_TRUE(InterstitialService::shared().showInterstitial("app_load"));
    auto page = InterstitialService::shared().shownInterstitial();
    ASSERT_TRUE(page);
    EXPECT_EQ(root->presentedViewController(), page);
    // One at a time.
    EXPECT_FALSE(InterstitialService::shared().showInterstitial("app_load"));

    // Waits until the shown page's load reaches the server. The request must carry the location
    // and app id, plus a signature parameter whose value differs from the configured signature.
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.requestsFor("/interstitial").size() == 1; }, 20));
    std::string target = server.requestsFor("/interstitial")[0].target;
    EXPECT_NE(target.find("location=app_load"), std::string::npos) << target;
    EXPECT_NE(target.find(std::string("app_id=") + kAppId), std::string::npos) << target;
    EXPECT_NE(target.find("signature="), std::string::npos) << target;
    EXPECT_EQ(target.find(kSignature), std::string::npos) << "the signature itself must not travel";
    // The page does not learn the device identifier through the browser's agent.
    EXPECT_EQ(server.requestsFor("/interstitial")[0].header("User-Agent").find("udid"), std::string::npos);

    page->close();
    EXPECT_FALSE(root->presentedViewController());
    // Closing dismisses the page from the root and reports one dismissal naming its location.
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"dismiss app_load"});
}

TEST_F(Interstitial, SignatureDependsOnTheLocation) {
    configure();
    std::string a = InterstitialService::shared().interstitialAddress("app_load");
    std::string b = InterstitialService::shared().interstitialAddress("other");
    // Takes everything from "signature=" to the end of the address.
    auto sig = [](const std::string& address) { return address.substr(address.find("signature=")); };
    // The signature differs between locations but is the same on repeated calls for one location.
    EXPECT_NE(sig(a), sig(b));
    EXPECT_EQ(a, InterstitialService::shared().interstitialAddress("app_load"));
}

TEST_F(Interstitial, NothingToShowWithoutAKeyWindow) {
    configure();
    // With no key window there is nothing to present over, so showing fails.
    Application::shared().setKeyWindow(nullptr);
    EXPECT_FALSE(InterstitialService::shared().showInterstitial("app_load"));
}

TEST_F(Interstitial, MoreAppsPageIsFetchedAheadOrReportedMissing) {
    configure();
    InterstitialService::shared().cacheMoreApps();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !delegate.calls.empty(); }, 20));
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"cached"});
    EXPECT_TRUE(InterstitialService::shared().hasCachedMoreApps());

    delegate.calls.clear();
    // Takes effect on the next fetch through the capture in SetUp, which turns the same call into
    // a "fail" callback.
    moreAppsStatus = 404;
    InterstitialService::shared().cacheMoreApps();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !delegate.calls.empty(); }, 20));
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"fail"});
}

TEST_F(Interstitial, MoreAppsCoversTheWindowUntilClosed) {
    configure();
    delegate.allowMoreApps = false;
    // The delegate is asked on both attempts, which is why the expected calls begin with two
    // "should" entries.
    EXPECT_FALSE(InterstitialService::shared().showMoreApps());
    delegate.allowMoreApps = true;
    ASSERT_TRUE(InterstitialService::shared().showMoreApps());
    auto page = InterstitialService::shared().shownMoreApps();
    ASSERT_TRUE(page);
    // The more-apps view is added to the window and sized to its bounds, not presented over the
    // root like the interstitial.
    EXPECT_EQ(page->view()->superview().get(), window.get());
    EXPECT_EQ(page->view()->frame(), window->bounds());
    page->close();
    EXPECT_FALSE(page->view()->superview());
    EXPECT_FALSE(InterstitialService::shared().shownMoreApps());
    // Closing reports close and then dismiss, and the service stops returning the page.
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"should", "should", "close", "dismiss"}));
}

TEST_F(Interstitial, ALinkOnTheMoreAppsPageOpensOutsideAndEndsThePage) {
    configure();
    InterstitialService::shared().cacheMoreApps();
    ASSERT_TRUE(RunLoop::runUntil([&] { return InterstitialService::shared().hasCachedMoreApps(); }, 20));
    ASSERT_TRUE(InterstitialService::shared().showMoreApps());
    auto page = InterstitialService::shared().shownMoreApps();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !engineOf(page).isLoading(); }, 20));
    // The click opens the address through Application instead of inside the page, and removes the
    // page. The delegate sees click then dismiss, with no close.
    engineOf(page).simulateLinkClick("http://127.0.0.1:9/app");
    RunLoop::drain();
    EXPECT_EQ(Application::shared().openedURLs(), std::vector<std::string>{"http://127.0.0.1:9/app"});
    EXPECT_FALSE(page->view()->superview());
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"cached", "should", "click", "dismiss"}));
}

TEST_F(Interstitial, AServiceThatGoesAwayTakesItsPagesWithIt) {
    configure();
    ASSERT_TRUE(InterstitialService::shared().showInterstitial("app_load"));
    ASSERT_TRUE(InterstitialService::shared().showMoreApps());
    auto interstitial = InterstitialService::shared().shownInterstitial();
    auto moreApps = InterstitialService::shared().shownMoreApps();
    // Resetting the service dismisses the interstitial from the root and removes the more-apps
    // view from the window.
    InterstitialService::resetSharedInstance();
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(moreApps->view()->superview());
    // Their Close buttons no longer reach the service that is gone.
    interstitial->close();
    moreApps->close();
    // Only the "should" from showMoreApps is recorded: neither the reset nor the later close calls
    // produced dismiss or close callbacks.
    EXPECT_TRUE(delegate.calls == std::vector<std::string>{"should"});
}

}  // namespace
}  // namespace tdl::testing
