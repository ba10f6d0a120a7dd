// The Favorites screen in the program's window (under Xvfb, WebKitGTK as the
// web engine), reached by clicks as a user reaches it: from the Settings
// screen on a phone, from the Downloads screen on a tablet. Choosing a
// favourite takes the screen away and shows the browser, and the drawer can
// be opened again.
#include <gtk/gtk.h>

#include <cmath>
#include <optional>
#include <string>

#include "app/SBKAppSettingsViewController.h"
#include "browser/TAWebView.h"
#include "platform/gtk/ViewMirror.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/GradientView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "tests/app/RealPointer.h"
#include "tests/app/WindowedAppTest.h"

namespace tdl::testing {
namespace {

class FavouritesOnScreen : public WindowedAppTest {
  protected:
    void SetUp() override {
        // Some of these tests drag and press keys on the display.
        displayOfItsOwn();
        WindowedAppTest::SetUp();
        if (IsSkipped()) return;
        server.get("/home", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body><p>home</p></body></html>", "text/html");
        });
    }

    // The window at a tablet's size: the shell opens at the device's screen size.
    bool becomeTablet() {
        shell.reset();
        Device::current().setIdiom(Idiom::Tablet);
        shell = std::make_unique<GtkShell>();
        return waitFor([&] { return gtk_widget_get_width(shell->screen()) == 768; });
    }

    // A later launch on a loopback home page, with the first launch's demo
    // favourites (the how-to favourite: the help page, no maker's server being set).
    bool launchBrowser() {
        UserDefaults::standard().setBool("use_mimes", false);
        UserDefaults::standard().setBool("firstLaunchDemo", true);
        UserDefaults::standard().setString("TDL_HOME_PAGE", server.url("/home"));
        launch();
        auto web = siteView::sharedInstance()->theWeb();
        return waitFor([&] { return !web->isHidden() && !web->isLoading(); });
    }

    // The middle of view on the screen, once GTK has laid its box out where
    // the model places it (the program's window fills the screen).
    std::optional<Point> middleOnScreen(const View& view) {
        Point found;
        const bool placed = waitFor([&] {
            GtkWidget* box = shell->mirror().widgetForView(&view);
            graphene_rect_t r;
            if (!box || !gtk_widget_get_mapped(box) || !gtk_widget_compute_bounds(box, shell->screen(), &r))
                return false;
            const Rect model = view.convertRectToView(view.bounds(), nullptr);
            if (std::abs(r.origin.x - model.x()) > 1 || std::abs(r.origin.y - model.y()) > 1) return false;
            found = Point{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
            return true;
        });
        if (!placed) return std::nullopt;
        return found;
    }

    // A click at the middle of view, delivered as GTK delivers one: to the
    // button GTK picks there, else to the screen's own tap handling.
    bool click(const std::shared_ptr<View>& view) {
        if (!view) return false;
        auto at = middleOnScreen(*view);
        if (!at) return false;
        for (GtkWidget* w = gtk_widget_pick(shell->screen(), at->x, at->y, GTK_PICK_DEFAULT);
             w && w != shell->screen(); w = gtk_widget_get_parent(w))
            if (GTK_IS_BUTTON(w)) {
                g_signal_emit_by_name(w, "clicked");
                shell->flush();
                return true;
            }
        shell->mirror().tapAt(*at);
        shell->flush();
        return true;
    }

    // The row of table that shows text.
    static std::shared_ptr<View> row(TableView& table, const std::string& text) {
        for (const auto& cell : table.visibleCells())
            if (UiDriver(cell).findByText(text)) return cell;
        return nullptr;
    }

    static std::shared_ptr<View> leftItemOf(ViewController& screen) {
        auto item = screen.navigationItem().leftBarButtonItem();
        return item ? item->customView() : nullptr;
    }

    // Opens the drawer with the tools button, then picks the menu's row.
    void chooseFromMenu(AppDelegate& app, const std::shared_ptr<View>& tools, const std::string& entry) {
        ASSERT_TRUE(click(tools));
        ASSERT_TRUE(waitFor([&] { return app.drawerController->isLeftOpen(); })) << "the drawer opens";
        ASSERT_TRUE(click(row(*TAMenuViewController::sharedInstance()->tableView(), entry))) << entry;
        ASSERT_TRUE(waitFor([&] { return !app.drawerController->isLeftOpen(); }));
    }

    // From the Favorites screen shown over the centre: the how-to favourite
    // opens in the browser, the screen leaves the window, and the browser's
    // tools button opens the drawer again.
    void chooseTheHowToFavourite(AppDelegate& app) {
        auto favourites = BookmarksViewController::sharedInstance();
        ASSERT_TRUE(waitFor([&] { return favourites->isVisible(); }));
        auto stack = favourites->navigationController();
        ASSERT_TRUE(stack);
        ASSERT_TRUE(click(row(*favourites->tableView(), "TarskDL How To")));
        auto browser = siteView::sharedInstance();
        EXPECT_TRUE(waitFor([&] {
            return !shell->mirror().widgetForView(stack->view().get()) &&
                   !shell->mirror().widgetForView(favourites->view().get());
        })) << "the Favorites screen is still in the window";
        EXPECT_FALSE(favourites->isVisible());
        EXPECT_EQ(app.drawerController->centerController(), app.centerController);
        EXPECT_TRUE(waitFor([&] {
            auto request = browser->theWeb()->request();
            return request && request->url == siteView::helpPage();
        })) << "the how-to page opens in the browser";

        ASSERT_TRUE(click(browser->headerView()->viewWithTag(siteView::kToolsButtonTag)));
        EXPECT_TRUE(waitFor([&] { return app.drawerController->isLeftOpen(); }))
            << "the drawer can be reached";
    }

    // Where a view is drawn on the screen, once GTK has laid its box out
    // where the model places it.
    std::optional<Rect> drawnRect(const View& view) {
        auto at = middleOnScreen(view);
        if (!at) return std::nullopt;
        const Size s = view.frameSize();
        return Rect(at->x - s.width / 2, at->y - s.height / 2, s.width, s.height);
    }

    // The favourite named name, with the Favorites screen shown over the
    // browser; the store is written as the program writes it when it leaves the screen.
    std::shared_ptr<BookmarksViewController> favouritesWith(const std::string& name) {
        TABookmarksManager::sharedInstance().addSiteToBookmarks({name, server.url("/" + name), std::nullopt});
        AppDelegate::sharedInstance().applicationDidEnterBackground();
        TAMenuViewController::sharedInstance()->showBookmarks();
        auto favourites = BookmarksViewController::sharedInstance();
        if (!waitFor([&] { return favourites->isVisible() && row(*favourites->tableView(), name); }))
            return nullptr;
        return favourites;
    }

    // After the program has written its state and started again, whether
    // the store still holds the favourite at address.
    bool storedAfterARestart(const std::string& address) {
        AppDelegate::sharedInstance().applicationDidEnterBackground();
        relaunchState();
        return TABookmarksManager::sharedInstance().bookamarksDictionary().count(address) > 0;
    }

    LoopbackServer server;
    // Made once GTK has its display.
    std::optional<RealPointer> realPointer;
    RealPointer& pointerOnDisplay() {
        if (!realPointer) realPointer.emplace();
        return *realPointer;
    }
};

TEST_F(FavouritesOnScreen, OnAPhoneAFavouriteChosenOverTheSettingsOpensInTheBrowser) {
    if (!launchBrowser()) GTEST_SKIP() << "WebKit did not load a loopback page here";
    AppDelegate& app = AppDelegate::sharedInstance();
    auto browser = siteView::sharedInstance();
    chooseFromMenu(app, browser->headerView()->viewWithTag(siteView::kToolsButtonTag), "Settings");
    auto settings = app.appSettingsViewController;
    ASSERT_TRUE(waitFor([&] { return settings->isVisible(); }));
    chooseFromMenu(app, leftItemOf(*settings), "Bookmarks");
    chooseTheHowToFavourite(app);
}

TEST_F(FavouritesOnScreen, OnATabletAFavouriteChosenOverTheDownloadsOpensInTheBrowser) {
    ASSERT_TRUE(becomeTablet());
    if (!launchBrowser()) GTEST_SKIP() << "WebKit did not load a loopback page here";
    AppDelegate& app = AppDelegate::sharedInstance();
    auto browser = siteView::sharedInstance();
    chooseFromMenu(app, browser->headerView()->viewWithTag(siteView::kToolsButtonTag), "Downloads");
    auto downloads = DlMan::sharedInstance();
    ASSERT_TRUE(waitFor([&] { return downloads->isVisible(); }));
    ASSERT_EQ(app.drawerController->centerController(), downloads->navigationController());
    chooseFromMenu(app, leftItemOf(*downloads), "Bookmarks");
    chooseTheHowToFavourite(app);
}

// Swiping a row is how a favourite is deleted: a real sideways drag across
// it shows the Delete confirmation, a real click on Delete deletes it, and
// the favourite stays deleted after a restart.
TEST_F(FavouritesOnScreen, ARealSidewaysDragAcrossAFavouriteDeletesItForGood) {
    if (!launchBrowser()) GTEST_SKIP() << "WebKit did not load a loopback page here";
    RealPointer& pointer = pointerOnDisplay();
    if (!pointer.available()) GTEST_SKIP() << "no XTest on this display";
    auto favourites = favouritesWith("gone");
    ASSERT_TRUE(favourites);
    auto table = favourites->tableView();
    auto cell = std::dynamic_pointer_cast<TableViewCell>(row(*table, "gone"));
    ASSERT_TRUE(cell);
    auto r = drawnRect(*cell);
    ASSERT_TRUE(r);
    const double y = r->y() + r->height() / 2;
    ASSERT_TRUE(
        pointer.drag(shell->screen(), {r->x() + r->width() * 0.75, y}, {r->x() + r->width() * 0.25, y}, 20));
    ASSERT_TRUE(waitFor([&] { return cell->deleteConfirmationButton() != nullptr; }, 10))
        << "a sideways drag across the row shows no Delete confirmation";
    auto confirm = drawnRect(*cell->deleteConfirmationButton());
    ASSERT_TRUE(confirm) << "the Delete confirmation is not drawn";
    ASSERT_TRUE(pointer.click(shell->screen(),
                              {confirm->x() + confirm->width() / 2, confirm->y() + confirm->height() / 2}));
    ASSERT_TRUE(waitFor([&] { return !row(*table, "gone"); }, 10)) << "Delete left the row";
    EXPECT_TRUE(row(*table, "TarskDL How To")) << "only the swiped favourite goes";
    EXPECT_FALSE(storedAfterARestart(server.url("/gone")));
}

// Those who cannot swipe: the Delete key on the row that has the keyboard
// focus shows the same confirmation, with the focus on its button; Escape
// takes it back, and Return on the button deletes the favourite for good.
TEST_F(FavouritesOnScreen, TheDeleteKeyOnAFavouritesRowDeletesItForGood) {
    if (!launchBrowser()) GTEST_SKIP() << "WebKit did not load a loopback page here";
    RealPointer& pointer = pointerOnDisplay();
    if (!pointer.available()) GTEST_SKIP() << "no XTest on this display";
    auto favourites = favouritesWith("gone");
    ASSERT_TRUE(favourites);
    auto table = favourites->tableView();
    auto cell = std::dynamic_pointer_cast<TableViewCell>(row(*table, "gone"));
    ASSERT_TRUE(cell && drawnRect(*cell));
    gtk_window_present(shell->window());
    // The focus on the row, as Tab brings it there.
    GtkWidget* rowBox = shell->mirror().widgetForView(cell.get());
    ASSERT_TRUE(rowBox && gtk_widget_grab_focus(rowBox)) << "the row cannot have the keyboard focus";
    ASSERT_TRUE(waitFor([&] { return gtk_widget_has_focus(rowBox); }, 10));

    ASSERT_TRUE(pointer.pressKey("Delete"));
    ASSERT_TRUE(waitFor([&] { return cell->deleteConfirmationButton() != nullptr; }, 10))
        << "the Delete key on the row shows no Delete confirmation";
    ASSERT_TRUE(pointer.pressKey("Escape"));
    ASSERT_TRUE(
        waitFor([&] { return !cell->deleteConfirmationButton() && gtk_widget_has_focus(rowBox); }, 10))
        << "Escape keeps the confirmation";
    EXPECT_TRUE(row(*table, "gone"));

    ASSERT_TRUE(pointer.pressKey("Delete"));
    ASSERT_TRUE(waitFor([&] { return cell->deleteConfirmationButton() != nullptr; }, 10));
    GtkWidget* confirm = shell->mirror().contentWidgetForView(cell->deleteConfirmationButton().get());
    ASSERT_TRUE(waitFor([&] { return confirm && gtk_widget_has_focus(confirm); }, 10))
        << "the confirmation's button does not have the focus";
    ASSERT_TRUE(pointer.pressKey("Return"));
    ASSERT_TRUE(waitFor([&] { return !row(*table, "gone"); }, 10)) << "Return on Delete left the row";
    EXPECT_TRUE(row(*table, "TarskDL How To"));
    EXPECT_FALSE(storedAfterARestart(server.url("/gone")));
}

}  // namespace
}  // namespace tdl::testing
