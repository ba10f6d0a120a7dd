// The browser's navigation callback with the headless engine and a loopback
// site: the media-link test, special hosts, the custom scheme, disabled
// hosts, "about:blank", redirects, the address field and the star.
#include "TABookmarksManager/TABookmarksManager.h"
#include "platform/ui/AddressBarField.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/GradientView.h"
#include "tests/browser/BrowserTestSupport.h"

namespace tdl::testing {
namespace {

class Navigation : public BrowserTest {};

// The sheet depends on the path's extension, matched in any letter case with the query ignored. A
// query that names a video does not count, a .zip loads unless it is on the file host, and a path
// without an extension loads.
TEST_F(Navigation, MediaLinksOpenTheSheetAndPagesLoad) {
    launchBrowser();
    struct Case {
        const char* what;
        std::string path;
        std::vector<std::string> sheet;  // empty: the link loads
    };
    const std::vector<Case> cases = {
        {"extension in capitals, then a query", "/media/Clip.MP4?x=1", fullSheet()},
        {"a page whose query names a video", "/page.html?f=a.mp4", {}},
        {"a plain archive loads (it counts only on the file host)", "/get/a.zip", {}},
        {"audio", "/songs/tune.mp3", fullSheet()},
        {"a page without extension", "/home", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the requests so that requested() sees only this case's tap.
        server.clearRequests();
        tapLink(c.path);
        EXPECT_EQ(sheetButtons(), c.sheet);
        // requested() is checked against the path alone, so the query is cut off first.
        const std::string bare = c.path.substr(0, c.path.find('?'));
        if (c.sheet.empty()) {
            EXPECT_TRUE(requested(bare));
        } else {
            EXPECT_FALSE(requested(bare));
            EXPECT_EQ(screen->string(), server.url(c.path));
            // The tapped address shows in the field even though it did not load.
            EXPECT_EQ(screen->addressBar()->text(), server.url(c.path));
        }
        // Closes the sheet so the next case starts with none open.
        dismissSheet();
    }
}

// The short sheet comes from the file host's name appearing in the path or query, even though the
// link itself goes to the loopback host.
TEST_F(Navigation, TheFileHostOffersTheShortSheetByTheAddressWithoutItsHost) {
    Config::set("FileHost", "files.example");
    launchBrowser();
    tapLink("/get?from=files.example/x.mp3");
    EXPECT_EQ(sheetButtons(), shortSheet());
    dismissSheet();
    // Without the name in the path or query: the full sheet, whatever the host.
    tapLink("/x.mp3");
    EXPECT_EQ(sheetButtons(), fullSheet());
}

// An empty value turns each special-host step off. The page loads, nothing is handed to the
// desktop, and the ordinary media test still shows the full sheet.
TEST_F(Navigation, UnconfiguredSpecialHostsTurnTheirStepsOff) {
    for (const char* key :
         {"LectureHost", "VendorDomainSuffix", "MapServiceHost", "EmbedVideoHost", "FileHost"})
        Config::set(key, "");
    launchBrowser();
    tapLink("/page.html");
    EXPECT_TRUE(requested("/page.html"));
    EXPECT_TRUE(Application::shared().openedURLs().empty());
    tapLink("/v.mp4");
    EXPECT_EQ(sheetButtons(), fullSheet());
}

// Links to a host under the vendor suffix, to the map host, and of the cydia scheme go to
// Application, and the page does not change. An ftp address on the map host is dropped, so the
// count stays at 3.
TEST_F(Navigation, StoreAndMapLinksOpenOutsideWebAddressesOnly) {
    Config::set("VendorDomainSuffix", "vendor.example");
    Config::set("MapServiceHost", "maps.example");
    launchBrowser();
    const std::string before = current();
    for (const char* link :
         {"http://apps.vendor.example/app/1", "https://maps.example/?q=x", "cydia://package/x"}) {
        engine().simulateLinkClick(link);
        EXPECT_EQ(current(), before) << link;
    }
    EXPECT_EQ(Application::shared().openedURLs(),
              (std::vector<std::string>{"http://apps.vendor.example/app/1", "https://maps.example/?q=x",
                                        "cydia://package/x"}));
    // An address of another scheme on those hosts is refused, not handed to the desktop.
    engine().simulateLinkClick("ftp://maps.example/x");
    EXPECT_EQ(Application::shared().openedURLs().size(), 3u);
}

// On the lecture host a .mp4 link loads with no sheet.
TEST_F(Navigation, TheLectureHostLoadsWithoutTests) {
    Config::set("LectureHost", "127.0.0.1");
    launchBrowser();
    tapLink("/lecture/talk.mp4");
    EXPECT_TRUE(sheetButtons().empty());
    EXPECT_TRUE(requested("/lecture/talk.mp4"));
}

// Only a true value disables a host; false keeps the sheet.
TEST_F(Navigation, DisabledHostsLoadMediaLinksWithoutTheSheet) {
    launchBrowser();
    useHostList({{"disabledHosts", PlistValue(PlistValue::Dict{{"127.0.0.1", PlistValue(true)}})}});
    tapLink("/v.mp4");
    EXPECT_TRUE(sheetButtons().empty());
    EXPECT_TRUE(requested("/v.mp4"));
    useHostList({{"disabledHosts", PlistValue(PlistValue::Dict{{"127.0.0.1", PlistValue(false)}})}});
    tapLink("/w.mp4");
    EXPECT_EQ(sheetButtons(), fullSheet());
}

// The check ignores letter case and the fragment, and the page shown before stays.
TEST_F(Navigation, AboutBlankIsRefusedInAnyLetterCase) {
    launchBrowser();
    const std::string before = current();
    for (const char* blank : {"about:blank", "ABOUT:BLANK", "About:Blank#x"}) {
        web->loadRequest(WebRequest(blank));
        waitForPage();
        EXPECT_EQ(current(), before) << blank;
    }
}

TEST_F(Navigation, SchemeLinksInAPageAddAFavouriteAndLoadNothing) {
    launchBrowser();
    const std::string before = current();
    server.clearRequests();
    engine().simulateLinkClick("tarskdl://url:" + server.url("/site") + "udtitle:My Site");
    waitForPage();
    EXPECT_EQ(current(), before);
    EXPECT_FALSE(requested("/site"));
    auto& favourites = TABookmarksManager::sharedInstance().bookamarksDictionary();
    ASSERT_EQ(favourites.count(server.url("/site")), 1u);
    EXPECT_EQ(favourites.at(server.url("/site")).name, "My Site");
    UiDriver ui;
    auto alerts = ui.visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Success");
    EXPECT_EQ(alerts[0]->message(), "My Site\nAdded to Favorite Sites");
    ASSERT_TRUE(ui.pressAlertButton("Ok"));
}

// The redirect target is caught before it is requested, so the media address itself is never
// fetched.
TEST_F(Navigation, ARedirectToMediaIsCaught) {
    server.get("/go", [this](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(server.url("/m/file.mp4"), 302);
    });
    launchBrowser();
    tapLink("/go");
    EXPECT_EQ(sheetButtons(), fullSheet());
    EXPECT_EQ(screen->string(), server.url("/m/file.mp4"));
    EXPECT_FALSE(requested("/m/file.mp4"));
    // The field shows what the user tapped; the redirect is no navigation of the user's.
    EXPECT_EQ(screen->addressBar()->text(), server.url("/go"));
}

// The star lights up while the shown address is a favourite, and it follows back and forward too.
TEST_F(Navigation, FieldAndStarFollowTheUsersNavigations) {
    launchBrowser();
    TABookmarksManager::sharedInstance().addSiteToBookmarks({"P", server.url("/page.html"), std::nullopt});
    tapLink("/page.html");
    EXPECT_EQ(screen->addressBar()->text(), server.url("/page.html"));
    EXPECT_TRUE(screen->favouriteStar()->isHighlighted());
    tapLink("/home");
    EXPECT_EQ(screen->addressBar()->text(), server.url("/home"));
    EXPECT_FALSE(screen->favouriteStar()->isHighlighted());
    // Back and forward are navigations of the user's too.
    screen->goBack();
    waitForPage();
    EXPECT_EQ(screen->addressBar()->text(), server.url("/page.html"));
    EXPECT_TRUE(screen->favouriteStar()->isHighlighted());
}

TEST_F(Navigation, TypingAnAddressWithoutSchemeLoadsItOverHttp) {
    server.get("/my page.html", servePage("<p>blank in the name</p>"));
    launchBrowser();
    struct Case {
        std::string path, loaded;
    };
    // A blank is escaped as a browser's address field does.
    for (const Case& c : {Case{"/page.html", "/page.html"}, Case{"/my page.html", "/my%20page.html"}}) {
        SCOPED_TRACE(c.path);
        UiDriver ui;
        const std::string typed = server.url(c.path).substr(std::string("http://").size());
        ASSERT_TRUE(ui.replaceText(*screen->addressBar(), typed)) << ui.lastError();
        ASSERT_TRUE(ui.pressReturn(*screen->addressBar()));
        waitForPage();
        EXPECT_EQ(current(), server.url(c.loaded));
        EXPECT_EQ(screen->addressBar()->text(), server.url(c.loaded));
        auto asked = server.requestsFor(c.path);
        ASSERT_FALSE(asked.empty());
        // The server receives the escaped target, for example "/my%20page.html".
        EXPECT_EQ(asked.back().target, c.loaded);
    }
}

// While the field is being edited, the tools, back and forward buttons fade out, Cancel shows, and
// the field moves to x 10. Cancel restores the buttons and moves the field back to x 32.
TEST_F(Navigation, EditingTheAddressSwapsTheButtonsForCancel) {
    launchBrowser();
    auto header = screen->headerView();
    UiDriver ui;
    ASSERT_TRUE(ui.tap(screen->addressBar())) << ui.lastError();
    EXPECT_TRUE(screen->addressBar()->isEditing());
    for (int tag : {siteView::kToolsButtonTag, siteView::kBackButtonTag, siteView::kForwardButtonTag})
        EXPECT_EQ(header->viewWithTag(tag)->alpha(), 0) << tag;
    EXPECT_EQ(header->viewWithTag(siteView::kCancelButtonTag)->alpha(), 1);
    EXPECT_EQ(screen->addressBar()->frameX(), 10);
    ASSERT_TRUE(ui.tapTag(siteView::kCancelButtonTag)) << ui.lastError();
    EXPECT_FALSE(screen->addressBar()->isEditing());
    for (int tag : {siteView::kToolsButtonTag, siteView::kBackButtonTag, siteView::kForwardButtonTag})
        EXPECT_EQ(header->viewWithTag(tag)->alpha(), 1) << tag;
    EXPECT_EQ(header->viewWithTag(siteView::kCancelButtonTag)->alpha(), 0);
    EXPECT_EQ(screen->addressBar()->frameX(), 32);
}

}  // namespace
}  // namespace tdl::testing
