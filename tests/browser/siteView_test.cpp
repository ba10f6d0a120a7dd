// The browser screen: which page it starts with, the home page, the first
// load behind the spinner, its header and the address field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/TAWebView.h"
#include "platform/testing/HangUpServer.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AddressBarField.h"
#include "platform/ui/Button.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/GradientView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/web/WebView.h"
#include "tests/app/AppTestSupport.h"

namespace tdl::testing {
namespace {

// Returns a handler that answers every request with the body as HTML. The body is captured by
// value, so the handler can outlive the caller's string.
httplib::Server::Handler page(const std::string& body) {
    return [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/html"); };
}

class BrowserScreen : public AppTest {
  protected:
    // Serves the three pages the tests reach: the home page, the first-launch demo page at
    // /TarskDL.php, and a second page to navigate to.
    void SetUp() override {
        AppTest::SetUp();
        server.get("/home", page("<p>home</p>"));
        server.get("/TarskDL.php", page("<p>demo</p>"));
        server.get("/other", page("<p>other</p>"));
    }

    // True once any recorded request had exactly this path. The query is not part of the path,
    // which is why AStartPageWithASpaceLoadsAndShows uses target to see the query.
    bool pathRequested(const std::string& path) const {
        for (const auto& r : server.requests())
            if (r.path == path) return true;
        return false;
    }

    LoopbackServer server;
};

TEST_F(BrowserScreen, FirstLaunchShowsTheDemoPageOnceThenTheHomePage) {
    struct Case {
        const char* what;
        bool demoSeen;
        bool makerConfigured;
        std::string expected;
    };
    const std::string home = server.url("/home");
    Config::set("DefaultHomePageURL", home);
    // Each case calls relaunchState and sets its own flag and maker server, so the order of the
    // cases does not matter.
    const std::vector<Case> cases = {
        {"first launch", false, true, server.url("/TarskDL.php")},
        {"later launch", true, true, home},
        {"first launch, no maker's server", false, false, siteView::helpPage()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        relaunchState();
        if (c.demoSeen)
            UserDefaults::standard().setBool("firstLaunchDemo", true);
        else
            UserDefaults::standard().removeObject("firstLaunchDemo");
        Config::set("MakerServerURL",
                    c.makerConfigured ? server.url("/").substr(0, server.url("/").size() - 1) : "");
        auto screen = siteView::sharedInstance();
        EXPECT_EQ(screen->initialUrl(), c.expected);
        // A second call returns the same shared instance, so the start address is settled once per
        // relaunch.
        EXPECT_EQ(siteView::sharedInstance(), screen);
        // Written to disk at once: the demo is shown once per installation.
        UserDefaults::resetSharedInstance();
        EXPECT_TRUE(UserDefaults::standard().boolForKey("firstLaunchDemo"));
    }
}

TEST_F(BrowserScreen, HomePageIsTheSettingElseTheConfiguredDefault) {
    struct Case {
        std::optional<std::string> setting;
        std::string configured;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"example.org", "", "http://example.org"},
        {"https://start.example/x", "http://other.example", "https://start.example/x"},
        {"", "http://default.example", "http://default.example"},
        {"   ", "default.example", "http://default.example"},
        {std::nullopt, "http://default.example", "http://default.example"},
        {std::nullopt, "", siteView::helpPage()},
    };
    for (const Case& c : cases) {
        if (c.setting)
            UserDefaults::standard().setString("TDL_HOME_PAGE", *c.setting);
        else
            UserDefaults::standard().removeObject("TDL_HOME_PAGE");
        Config::set("DefaultHomePageURL", c.configured);
        // These cases have no SCOPED_TRACE, so the streamed text identifies a failing case by its
        // setting and its configured default.
        EXPECT_EQ(siteView::homePage(), c.expected) << c.setting.value_or("(none)") << " / " << c.configured;
    }
}

TEST_F(BrowserScreen, AddressGivenAtCreationGetsASchemeAndIsDecodedWhileItStaysAnAddress) {
    struct Case {
        const char* given;
        const char* initial;
    };
    // "%7E" decodes to "~" because the result is still an address. A scheme is added only when
    // none is given, and an empty address stays empty.
    const Case cases[] = {
        {"example.com/%7Ealice/", "http://example.com/~alice/"},
        {"https://example.com/", "https://example.com/"},
        {"", ""},
        // Decoding would leave a space, which no address takes: kept as given.
        {"example.com/a%20b", "http://example.com/a%20b"},
        {"http://host/home?q=a%20b", "http://host/home?q=a%20b"},
        // A blank is escaped, as in a typed address.
        {"127.0.0.1:18431/my page.html", "http://127.0.0.1:18431/my%20page.html"},
        // No address even so: kept as given, and shown as not loaded at appearance.
        {"http://127.0.0 .1/my page.html", "http://127.0.0 .1/my page.html"},
    };
    // Each case builds its own screen from the given address instead of using the shared instance.
    for (const Case& c : cases) EXPECT_EQ(siteView(c.given).initialUrl(), c.initial) << c.given;
}

TEST_F(BrowserScreen, AStartPageWithASpaceLoadsAndShows) {
    server.get("/my page.html", page("<p>mine</p>"));
    struct Case {
        const char* what;
        std::string setting, path, target;
    };
    // Two start pages with a space. The first is already escaped, so the request target must keep
    // its query exactly as given. The second has a raw blank and no scheme, so the blank reaches
    // the server as %20. In both cases the field shows the address that was actually requested.
    const std::vector<Case> cases = {
        {"escaped", server.url("/home?q=a%20b"), "/home", "/home?q=a%20b"},
        {"a blank, without a scheme", server.url("/my page.html").substr(std::string("http://").size()),
         "/my page.html", "/my%20page.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        relaunchState();
        server.clearRequests();
        // These values are set the way a later launch has them, so the start page comes from
        // TDL_HOME_PAGE and not from the demo page.
        UserDefaults::standard().setBool("use_mimes", false);
        UserDefaults::standard().setBool("firstLaunchDemo", true);
        UserDefaults::standard().setString("TDL_HOME_PAGE", c.setting);
        launch();
        auto screen = siteView::sharedInstance();
        // The page view stays hidden until the first load ends, so the moment it shows marks that
        // end.
        ASSERT_TRUE(RunLoop::runUntil([&] { return !screen->theWeb()->isHidden(); }, 30));
        EXPECT_FALSE(screen->loadingPage()->isAnimatingSpinner());
        auto asked = server.requestsFor(c.path);
        ASSERT_FALSE(asked.empty());
        // target is the request as sent, with its query and escapes, so it shows exactly what the
        // screen asked for.
        EXPECT_EQ(asked[0].target, c.target);
        EXPECT_EQ(screen->addressBar()->text(), server.url(c.target));
    }
}

// A start page that cannot load ends the spinner and shows why, with the
// address in the field, instead of a blank screen.
TEST_F(BrowserScreen, AStartPageThatCannotLoadSaysWhy) {
    // A server that accepts connections and closes them without an answer, which is one of the
    // failures below.
    HangUpServer hangUp;
    struct Case {
        const char* what;
        std::string address;
    };
    // The three failures: a port with nothing listening, a connection closed unanswered, and text
    // that is no address even after escaping.
    const std::vector<Case> cases = {
        {"refused", "http://127.0.0.1:1/nothing.html"},
        {"closed unanswered", hangUp.url("/nothing.html")},
        // A blank in the host: no address even with its blanks escaped.
        {"not an address", "http://127.0.0 .1/my page.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        relaunchState();
        UserDefaults::standard().setBool("use_mimes", false);
        UserDefaults::standard().setBool("firstLaunchDemo", true);
        UserDefaults::standard().setString("TDL_HOME_PAGE", c.address);
        launch();
        auto screen = siteView::sharedInstance();
        auto web = screen->theWeb();
        // Returns the text of the page element with id "reason", or an empty string while that
        // element does not exist. The wait below therefore ends only once the error page is
        // showing.
        auto reason = [&] {
            return web->stringByEvaluatingJavaScriptFromString(
                "var r = document.getElementById('reason'); r ? r.textContent : ''");
        };
        ASSERT_TRUE(RunLoop::runUntil(
            [&] { return !web->isHidden() && !web->isLoading() && !reason().empty(); }, 30));
        EXPECT_FALSE(screen->loadingPage()->isAnimatingSpinner());
        // The network activity indicator must be off too, not left on by the failed load.
        EXPECT_FALSE(Application::shared().isNetworkActivityIndicatorVisible());
        // Both the field and the error page's "address" element show the address exactly as it was
        // set, blanks included.
        EXPECT_EQ(screen->addressBar()->text(), c.address);
        EXPECT_EQ(
            web->stringByEvaluatingJavaScriptFromString("document.getElementById('address').textContent"),
            c.address);
    }
}

TEST_F(BrowserScreen, FirstAppearanceLoadsTheStartPageBehindTheSpinner) {
    // A later launch: the settings defaults were copied before and stay as the user left them.
    UserDefaults::standard().setBool("use_mimes", false);
    UserDefaults::standard().setBool("firstLaunchDemo", true);
    UserDefaults::standard().setString("TDL_HOME_PAGE", server.url("/home"));
    launch();
    auto screen = siteView::sharedInstance();
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(screen->initialUrl(), "");
    // Until the first page has finished, the spinner turns where the page will be.
    EXPECT_TRUE(screen->theWeb()->isHidden());
    EXPECT_TRUE(screen->loadingPage()->isAnimatingSpinner());
    ASSERT_TRUE(RunLoop::runUntil([&] { return !screen->theWeb()->isHidden(); }, 30));
    EXPECT_FALSE(screen->loadingPage()->isAnimatingSpinner());
    EXPECT_TRUE(pathRequested("/home"));
    // The page view carries its fixed tag, and the navigation title is the app's name.
    EXPECT_EQ(screen->theWeb()->tag(), siteView::kWebViewTag);
    EXPECT_EQ(screen->navigationItem().title(), "TarskDL");

    // goToHomePage loads the home page again, into the same page view.
    screen->theWeb()->loadRequest(WebRequest(server.url("/other")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !screen->theWeb()->isLoading(); }, 30));
    screen->goToHomePage();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !screen->theWeb()->isLoading(); }, 30));
    EXPECT_EQ(screen->theWeb()->request()->url, server.url("/home"));
}

TEST_F(BrowserScreen, HeaderLiesOnTheNavigationBarWithItsControls) {
    AppDelegate& app = launch();
    auto screen = siteView::sharedInstance();
    auto header = screen->headerView();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->superview(), app.centerController->navigationBar());
    const double w = app.centerController->navigationBar()->frameWidth();
    struct Case {
        int tag;
        Rect frame;
    };
    // Frames are derived from the bar width w. For example, a 320-point bar puts back at x 256,
    // forward at x 284, and cancel at x 265, so cancel overlaps back; cancel is kept invisible by
    // its alpha of 0.
    for (const Case& c : {Case{siteView::kToolsButtonTag, Rect(0, 5, 32, 32)},
                          Case{siteView::kCancelButtonTag, Rect(w - 55, 6, 50, 31)},
                          Case{siteView::kBackButtonTag, Rect(w - 64, 5, 32, 32)},
                          Case{siteView::kForwardButtonTag, Rect(w - 36, 5, 32, 32)}}) {
        auto button = std::dynamic_pointer_cast<Button>(header->viewWithTag(c.tag));
        ASSERT_TRUE(button) << c.tag;
        EXPECT_EQ(button->frame(), c.frame) << c.tag;
    }
    EXPECT_EQ(header->viewWithTag(siteView::kCancelButtonTag)->alpha(), 0);
    EXPECT_FALSE(
        std::dynamic_pointer_cast<Button>(header->viewWithTag(siteView::kForwardButtonTag))->isEnabled());
    EXPECT_EQ(screen->addressBar()->placeholder(), "Enter Url");
    // The field starts at x 32, just right of the 32-point tools button, and is 100 points
    // narrower than the bar, for example 220 wide on a 320-point bar.
    EXPECT_EQ(screen->addressBar()->frame(), Rect(32, 6, w - 100, 31));

    // The tools button opens and closes the side drawer.
    auto tools = std::dynamic_pointer_cast<Button>(header->viewWithTag(siteView::kToolsButtonTag));
    ASSERT_TRUE(tools->tap());
    EXPECT_TRUE(app.drawerController->isLeftOpen());
    // Closes the drawer without animation, so it is shut at once.
    app.drawerController->closeLeft(false);
}

TEST_F(BrowserScreen, BackAndForwardFollowTheHistory) {
    launch();
    auto screen = siteView::sharedInstance();
    auto web = screen->theWeb();
    auto header = screen->headerView();
    auto back = std::dynamic_pointer_cast<Button>(header->viewWithTag(siteView::kBackButtonTag));
    auto forward = std::dynamic_pointer_cast<Button>(header->viewWithTag(siteView::kForwardButtonTag));
    // Each load is awaited before the next, so /home is left as the one history entry behind
    // /other.
    web->loadRequest(WebRequest(server.url("/home")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !web->isLoading(); }, 30));
    web->loadRequest(WebRequest(server.url("/other")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !web->isLoading(); }, 30));
    EXPECT_TRUE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());
    ASSERT_TRUE(back->tap());
    // The wait covers both the end of the load and the enabling of forward, because the button
    // follows the history only after the back navigation completes.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !web->isLoading() && forward->isEnabled(); }, 30));
    EXPECT_EQ(web->request()->url, server.url("/home"));
}

TEST_F(BrowserScreen, AddressFieldReturnLoadsWhatWasTyped) {
    launch();
    auto screen = siteView::sharedInstance();
    auto field = screen->addressBar();
    // The text is typed without its scheme, and the field adds it before loading.
    const std::string withoutScheme = server.url("/other").substr(std::string("http://").size());
    ASSERT_TRUE(field->setTextFromUser(withoutScheme));
    field->returnKeyFromUser();
    // Return ends editing at once, before any request for the page has been seen.
    EXPECT_FALSE(field->isEditing());
    ASSERT_TRUE(RunLoop::runUntil([&] { return pathRequested("/other"); }, 30));

    // Text that is no address loads nothing.
    auto before = screen->theWeb()->request();
    // Text that cannot be parsed as an address leaves the page view's request as the one loaded
    // before.
    ASSERT_TRUE(field->setTextFromUser("http://[broken"));
    field->returnKeyFromUser();
    EXPECT_EQ(screen->theWeb()->request()->url, before->url);
}

TEST_F(BrowserScreen, TurnsToEveryOrientation) {
    // No launch is needed here: the shared screen answers orientation questions on its own.
    auto screen = siteView::sharedInstance();
    for (auto o : {InterfaceOrientation::Portrait, InterfaceOrientation::PortraitUpsideDown,
                   InterfaceOrientation::LandscapeLeft, InterfaceOrientation::LandscapeRight})
        EXPECT_TRUE(screen->shouldAutorotateToInterfaceOrientation(o));
    EXPECT_EQ(screen->supportedInterfaceOrientations(), InterfaceOrientationMask::All);
}

}  // namespace
}  // namespace tdl::testing
