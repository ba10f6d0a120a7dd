// The favourites screen: rows and icons, opening a favourite, deleting one,
// closing with Done or, on a tablet, with a tap outside the sheet.
#include "TABookmarksManager/BookmarksViewController.h"

#include <gtest/gtest.h>

#include "TABookmarksManager/TABookmarksManager.h"
#include "app/TANavigationController.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/UiDriver.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "tests/app/AppTestSupport.h"

namespace tdl::testing {
namespace {

// Each test launches the app through AppTest, and a loopback server answers on /site so that
// opening a favourite shows up as a request reaching that path.
class FavouritesScreen : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // The route is registered before any launch, so whenever the browser loads
        // server.url("/site") it gets a page; the tests only look for the request, not the page
        // content.
        server.get("/site", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<p>site</p>", "text/html");
        });
    }
    // The flag is written before launch() is called, so it is already in the defaults when the app
    // starts.
    AppDelegate& launchEmpty() {
        // No demo favourites: the store starts empty.
        UserDefaults::standard().setBool("demoAddedToFavorites", true);
        return launch();
    }
    // Opens the favourites through the menu's shared instance and returns the shared screen; the
    // EXPECT records a failure if nothing was presented on the drawer's centre, but the screen is
    // still returned so the caller's later checks run.
    std::shared_ptr<BookmarksViewController> present(AppDelegate& app) {
        TAMenuViewController::sharedInstance()->showBookmarks();
        auto screen = BookmarksViewController::sharedInstance();
        EXPECT_TRUE(app.drawerController->centerController()->presentedViewController());
        return screen;
    }
    LoopbackServer server;
};

TEST_F(FavouritesScreen, ListsEveryFavouriteUnderOneHeader) {
    AppDelegate& app = launchEmpty();
    auto screen = present(app);
    auto table = screen->tableView();
    // The store starts empty: zero rows, but the section header and the title label are already in
    // place.
    EXPECT_EQ(table->numberOfRowsInSection(0), 0);
    EXPECT_EQ(screen->titleForHeaderInSection(*table, 0), "Favorite Sites");
    // The title must be a Label set as the navigation item's titleView; anything else makes the
    // cast give null and the ASSERT stop the test.
    auto title = std::dynamic_pointer_cast<Label>(screen->navigationItem().titleView());
    ASSERT_TRUE(title);
    EXPECT_EQ(title->tag(), BookmarksViewController::kTitleTag);
    EXPECT_EQ(title->text(), "Favorites");

    // The store reloads the shown table when a favourite is added.
    TABookmarksManager::sharedInstance().addSiteToBookmarks({"Site", server.url("/site"), std::nullopt});
    // There is no explicit reload here, so a count of 1 depends on the store refreshing the table
    // that is shown.
    ASSERT_EQ(table->numberOfRowsInSection(0), 1);
    auto cell = table->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->text(), "Site");
    EXPECT_EQ(cell->detailTextLabel()->text(), server.url("/site"));
    // A row shows the name as main text, the address as detail, and a disclosure indicator.
    EXPECT_EQ(cell->accessoryType(), TableViewCellAccessoryType::DisclosureIndicator);
}

TEST_F(FavouritesScreen, IconIsTheFavouritesOwnElseTheHostsFaviconOverPlainHttp) {
    struct Case {
        FavouriteSite site;
        std::optional<std::string> icon;
    };
    // a: no own icon and an https address with a path and query give the host's /favicon.ico over
    // http, with the path and query dropped; b: the favourite's own img wins, even with a port in
    // the address; c: a file address has no host, so no icon; d: an address that cannot be parsed
    // gives none.
    for (const Case& c : {Case{{"a", "https://www.example.org/deep/page?x=1", std::nullopt},
                               "http://www.example.org/favicon.ico"},
                          Case{{"b", "http://h:8080/p", "http://icons/b.png"}, "http://icons/b.png"},
                          Case{{"c", "file:///tmp/page.html", std::nullopt}, std::nullopt},
                          Case{{"d", "http://[broken", std::nullopt}, std::nullopt}}) {
        // Streaming the url names the failing case.
        EXPECT_EQ(BookmarksViewController::iconAddress(c.site), c.icon) << c.site.url;
    }
}

TEST_F(FavouritesScreen, ChoosingAFavouriteOpensItInTheBrowserAndClosesTheScreen) {
    // Another screen is the drawer's centre (on a tablet the Downloads screen,
    // the centre there): the browser comes back, and nothing but the drawer
    // holds the screen that was the centre.
    for (Idiom idiom : {Idiom::Phone, Idiom::Tablet}) {
        SCOPED_TRACE(idiom == Idiom::Phone ? "phone" : "tablet");
        relaunchState();
        // The idiom is set after relaunchState and before launchEmpty, so the launch in each pass
        // sees that idiom.
        Device::current().setIdiom(idiom);
        AppDelegate& app = launchEmpty();
        // Cleared after the launch so that a /site request from the previous pass cannot satisfy
        // the wait at the end of this one.
        server.clearRequests();
        TABookmarksManager::sharedInstance().addSiteToBookmarks({"Site", server.url("/site"), std::nullopt});
        if (idiom == Idiom::Tablet)
            TAMenuViewController::sharedInstance()->showDownloads();
        else
            TAMenuViewController::sharedInstance()->popOrPushViewController(
                std::make_shared<ViewController>());
        // Precondition: if the centre were already the browser, the check after the tap would pass
        // without proving anything.
        ASSERT_NE(app.drawerController->centerController(), app.centerController);
        // A weak_ptr keeps the test from holding the old centre alive, so its expiry below shows
        // that no other owner remains once the drawer lets go.
        std::weak_ptr<ViewController> oldCentre = app.drawerController->centerController();
        auto screen = present(app);
        UiDriver ui;
        ASSERT_TRUE(ui.tapRowWithText(*screen->tableView(), "Site")) << ui.lastError();
        EXPECT_EQ(app.drawerController->centerController(), app.centerController);
        EXPECT_FALSE(screen->isVisible());
        EXPECT_EQ(screen->view()->window(), nullptr) << "the screen left the window";
        EXPECT_TRUE(oldCentre.expired());
        EXPECT_FALSE(app.centerController->presentedViewController());
        // What the user touches now is the browser.
        Rect middle = app.window->bounds();
        // A tap at the window's middle must hit-test into the browser's view, which shows that no
        // leftover sheet or old centre still covers it.
        auto hit = app.window->sendTap({middle.width() / 2, middle.height() / 2});
        ASSERT_TRUE(hit);
        EXPECT_TRUE(hit->isDescendantOf(app.centerController->view().get()));
        // The load is asynchronous: runUntil spins the run loop until the server has seen a /site
        // request, and fails at the 30 limit.
        ASSERT_TRUE(RunLoop::runUntil([&] { return !server.requestsFor("/site").empty(); }, 30));
    }
}

TEST_F(FavouritesScreen, DoneClosesWithoutOpeningAnything) {
    AppDelegate& app = launchEmpty();
    TABookmarksManager::sharedInstance().addSiteToBookmarks({"Site", server.url("/site"), std::nullopt});
    present(app);
    UiDriver ui;
    ASSERT_TRUE(ui.tapTag(BookmarksViewController::kDoneButtonTag)) << ui.lastError();
    EXPECT_FALSE(app.centerController->presentedViewController());
    // Draining the run loop lets any load queued by the Done tap run before the check that /site
    // was never requested.
    RunLoop::drain();
    EXPECT_TRUE(server.requestsFor("/site").empty());
}

TEST_F(FavouritesScreen, SwipedFavouriteIsDeletedAndStaysDeletedAfterTheBackground) {
    AppDelegate& app = launchEmpty();
    TABookmarksManager::sharedInstance().addSiteToBookmarks({"Site", server.url("/site"), std::nullopt});
    // This first background stores the favourite, so the later deletion must itself be stored;
    // otherwise the relaunch would bring the favourite back.
    app.applicationDidEnterBackground();
    auto screen = present(app);
    UiDriver ui;
    ASSERT_TRUE(ui.swipeToDelete(*screen->tableView(), {0, 0})) << ui.lastError();
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(TABookmarksManager::sharedInstance().bookamarksDictionary().empty());
    // The second background writes the now-empty store. The demo flag is set again before
    // relaunching so that demo favourites cannot fill the store, and the final check tests only
    // what was stored.
    app.applicationDidEnterBackground();
    relaunchState();
    UserDefaults::standard().setBool("demoAddedToFavorites", true);
    launch();
    EXPECT_TRUE(TABookmarksManager::sharedInstance().bookamarksDictionary().empty());
}

TEST_F(FavouritesScreen, OnATabletATapOutsideTheSheetClosesIt) {
    Device::current().setIdiom(Idiom::Tablet);
    AppDelegate& app = launchEmpty();
    auto screen = present(app);
    // The recogniser exists only while the sheet is shown; the last check expects it gone after
    // closing.
    ASSERT_TRUE(screen->recognizer());
    auto stack = app.centerController->presentedViewController();
    // A form sheet leaves window area outside it, which the outside tap needs.
    EXPECT_EQ(stack->effectivePresentationStyle(), ModalPresentationStyle::FormSheet);
    UiDriver ui;
    // Inside the sheet (its bar included) nothing happens.
    Rect bar = stack->view()->convertRectToView(stack->view()->bounds(), nullptr);
    ASSERT_TRUE(ui.tapAt({bar.x() + bar.width() / 2, bar.y() + 10}));
    EXPECT_TRUE(app.centerController->presentedViewController());
    // A point near the window's bottom-left corner, outside the sheet.
    ASSERT_TRUE(ui.tapAt({5, app.window->bounds().height() - 5}));
    EXPECT_FALSE(app.centerController->presentedViewController());
    // The recogniser left the window with the screen.
    EXPECT_FALSE(screen->recognizer());
}

}  // namespace
}  // namespace tdl::testing
