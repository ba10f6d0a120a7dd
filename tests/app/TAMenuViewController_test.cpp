// The side-drawer menu: its rows, the move each row makes on phones and
// tablets, the music player's notice and the menu's navigation stacks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/MenuCell.h"
#include "app/SBKAppSettingsViewController.h"
#include "app/TANavigationController.h"
#include "browser/TAWebView.h"
#include "downloads/DlMan.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "tests/app/AppTestSupport.h"

namespace tdl::testing {
namespace {

// Alerts shown in the window's overlay.
std::vector<std::shared_ptr<AlertView>> alertsIn(const std::shared_ptr<View>& view) {
    // Visible alerts are collected depth first from the given view down through every subview. A
    // hidden AlertView in the tree is skipped.
    std::vector<std::shared_ptr<AlertView>> out;
    // The lambda calls itself, which needs the std::function it is stored in; a plain auto lambda
    // cannot name itself.
    std::function<void(const std::shared_ptr<View>&)> walk = [&](const std::shared_ptr<View>& v) {
        if (auto alert = std::dynamic_pointer_cast<AlertView>(v); alert && alert->isVisible())
            out.push_back(alert);
        for (const auto& s : v->subviews()) walk(s);
    };
    walk(view);
    return out;
}

// A stand-in for a screen of later work, with the presentation style it asks for.
class StandInScreen : public ViewController {
  public:
    // The given presentation style is applied at construction, so a test can tell how the menu
    // presents a screen from its style alone.
    explicit StandInScreen(ModalPresentationStyle style) { setModalPresentationStyle(style); }
    // The fixed class name lets a failure message tell this screen from the app's real screens.
    const char* className() const override { return "StandInScreen"; }
};

class MenuTest : public AppTest {
  protected:
    void TearDown() override {
        TAMenuViewController::setDownloadsScreenProvider({});
        TAMenuViewController::setBookmarksScreenProvider({});
        AppTest::TearDown();
    }

    AppDelegate& launchWithOpenDrawer() {
        AppDelegate& app = launch();
        // The drawer opens without animation, so its open state holds as soon as this returns.
        app.drawerController->openLeft(false);
        return app;
    }

    static std::shared_ptr<TAMenuViewController> menu() { return TAMenuViewController::sharedInstance(); }

    // The user taps a row of the menu.
    static void tapRow(int row) { ASSERT_TRUE(menu()->tableView()->selectRowFromUser(IndexPath{0, row})); }

    // Only the file is created, not the folder, so the documents folder must already exist; the
    // content does not matter, only the name.
    void touch(const std::string& name) { std::ofstream(AppContainer::documents() + "/" + name) << "x"; }
};

// The values are the menu's row indexes, in the order the six-row test checks, so tapRow(Settings)
// taps row 4.
enum Row { Home = 0, Bookmarks, Downloads, MP3Player, Settings, Discussion };

TEST_F(MenuTest, ShowsSixPlacesInOrderWithTheirImages) {
    AppDelegate& app = launchWithOpenDrawer();
    auto table = menu()->tableView();
    ASSERT_EQ(table->numberOfSections(), 1);
    // Exactly one section of six rows, so the loop below reads every row.
    ASSERT_EQ(table->numberOfRowsInSection(0), 6);
    struct Expected {
        const char* name;
        const char* image;
    };
    const std::vector<Expected> rows = {
        {"Home", "Monitor.png"},           {"Bookmarks", "Star.png"},
        {"Downloads", "Cloud.png"},        {"MP3 Player", "Sound.png"},
        {"Settings", "Configuration.png"}, {"Help & Discussion", "Discussion.png"}};
    for (int i = 0; i < 6; ++i) {
        auto cell = std::dynamic_pointer_cast<MenuCell>(table->cellForRowAtIndexPath(IndexPath{0, i}));
        ASSERT_TRUE(cell) << i;
        EXPECT_EQ(cell->itemDescription()->text(), rows[i].name);
        ASSERT_TRUE(cell->imageView()->image()) << rows[i].image;
        EXPECT_EQ(cell->imageView()->image()->name(), rows[i].image);
        // The disclosure image is checked only for being present, the same on every row.
        EXPECT_TRUE(cell->disclosureImage()->image());
    }
    // The open panel leaves the ledge of the centre visible.
    EXPECT_DOUBLE_EQ(menu()->view()->frameWidth(), app.drawerController->leftViewWidth());
}

TEST_F(MenuTest, SettingsBecomesTheCentreInAMenuStackAndClosesTheDrawer) {
    AppDelegate& app = launchWithOpenDrawer();
    tapRow(Settings);
    auto centre = std::dynamic_pointer_cast<TANavigationController>(app.drawerController->centerController());
    ASSERT_TRUE(centre);
    // Settings is the root and only screen of the new stack, not pushed onto the browser's stack.
    ASSERT_EQ(centre->viewControllers().size(), 1u);
    EXPECT_EQ(centre->viewControllers()[0], app.appSettingsViewController);
    EXPECT_TRUE(app.appSettingsViewController->isVisible());
    EXPECT_FALSE(app.drawerController->isLeftOpen());
    // Tapping Settings leaves no row selected, so the next tap of the same row counts again.
    EXPECT_FALSE(menu()->tableView()->indexPathForSelectedRow());

    // Again: the same screen in the same stack.
    app.drawerController->openLeft(false);
    tapRow(Settings);
    // A second tap reuses the same navigation controller rather than building another.
    EXPECT_EQ(app.drawerController->centerController(), centre);
    EXPECT_EQ(centre->viewControllers()[0], app.appSettingsViewController);
    EXPECT_FALSE(app.drawerController->isLeftOpen());
}

TEST_F(MenuTest, HomeAfterSettingsBringsBackTheBrowserWithItsHistory) {
    LoopbackServer server;
    server.get("/one", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<p>one</p>", "text/html");
    });
    server.get("/two", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<p>two</p>", "text/html");
    });
    AppDelegate& app = launch();
    auto web = siteView::sharedInstance()->theWeb();
    web->loadRequest(WebRequest(server.url("/one")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !web->isLoading(); }, 30));
    web->loadRequest(WebRequest(server.url("/two")));
    // Waiting for canGoBack as well ensures the history holds /one behind /two before leaving the
    // browser.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !web->isLoading() && web->canGoBack(); }, 30));

    app.drawerController->openLeft(false);
    tapRow(Settings);
    app.drawerController->openLeft(false);
    tapRow(Home);
    // Home puts back the app's own centre controller, the one that held the browser before
    // Settings.
    EXPECT_EQ(app.drawerController->centerController(), app.centerController);
    EXPECT_EQ(app.centerController->topViewController(), siteView::sharedInstance());
    EXPECT_TRUE(siteView::sharedInstance()->isVisible());
    EXPECT_FALSE(app.drawerController->isLeftOpen());
    EXPECT_TRUE(web->canGoBack());
    ASSERT_TRUE(web->request());
    // The browser was not reloaded or reset: it still shows /two and can still go back to /one.
    EXPECT_EQ(web->request()->url, server.url("/two"));
}

TEST_F(MenuTest, HelpAndDiscussionLoadsTheDiscussionPageInTheBrowser) {
    LoopbackServer server;
    server.get("/forum", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<p>talk</p>", "text/html");
    });
    // The discussion address is read from Config, so it is set before launch to point at the local
    // server.
    Config::set("DiscussionPageURL", server.url("/forum"));
    AppDelegate& app = launchWithOpenDrawer();
    // Starting from Settings also shows that Discussion puts the browser back as the centre.
    tapRow(Settings);
    app.drawerController->openLeft(false);
    tapRow(Discussion);
    EXPECT_EQ(app.drawerController->centerController(), app.centerController);
    EXPECT_FALSE(app.drawerController->isLeftOpen());
    auto web = siteView::sharedInstance()->theWeb();
    ASSERT_TRUE(web->request());
    EXPECT_EQ(web->request()->url, server.url("/forum"));
    // The request field alone does not prove the page was fetched, so the test waits up to 30 for
    // the server to see /forum.
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            for (const auto& r : server.requests())
                if (r.path == "/forum") return true;
            return false;
        },
        30));
}

TEST_F(MenuTest, ModalEntriesPresentOverTheCentreOnPhones) {
    auto downloads = std::make_shared<StandInScreen>(ModalPresentationStyle::CurrentContext);
    auto favourites = std::make_shared<StandInScreen>(ModalPresentationStyle::CurrentContext);
    TAMenuViewController::setDownloadsScreenProvider([downloads] { return downloads; });
    TAMenuViewController::setBookmarksScreenProvider([favourites] { return favourites; });
    AppDelegate& app = launchWithOpenDrawer();

    struct Case {
        int row;
        std::shared_ptr<ViewController> screen;
    };
    for (const Case& c : {Case{Downloads, downloads}, Case{Bookmarks, favourites}}) {
        app.drawerController->openLeft(false);
        tapRow(c.row);
        auto presented = std::dynamic_pointer_cast<TANavigationController>(
            app.centerController->presentedViewController());
        ASSERT_TRUE(presented) << c.row;
        EXPECT_EQ(presented->viewControllers()[0], c.screen);
        // The centre stays the browser; only the drawer closes.
        EXPECT_EQ(app.drawerController->centerController(), app.centerController);
        EXPECT_FALSE(app.drawerController->isLeftOpen());
        // Dismissing each screen clears the centre for the next case's presentation.
        app.centerController->dismissViewControllerAnimated(false);
    }
}

TEST_F(MenuTest, DownloadsReplacesTheCentreOnTablets) {
    // The idiom is set before launch, so the menu is built for a tablet.
    Device::current().setIdiom(Idiom::Tablet);
    auto downloads = std::make_shared<StandInScreen>(ModalPresentationStyle::FormSheet);
    TAMenuViewController::setDownloadsScreenProvider([downloads] { return downloads; });
    AppDelegate& app = launchWithOpenDrawer();
    tapRow(Downloads);
    auto centre = std::dynamic_pointer_cast<TANavigationController>(app.drawerController->centerController());
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->viewControllers()[0], downloads);
    EXPECT_FALSE(app.centerController->presentedViewController());
    EXPECT_FALSE(app.drawerController->isLeftOpen());
    // The browser's overlay button still presents it modally, as a form sheet.
    tapRow(Home);
    menu()->showModalDownloads();
    auto presented = app.centerController->presentedViewController();
    ASSERT_TRUE(presented);
    EXPECT_EQ(presented->effectivePresentationStyle(), ModalPresentationStyle::FormSheet);
}

// Files come into the download folder while the screen is away (a Wi-Fi
// upload, another program): opening Downloads again lists them.
TEST_F(MenuTest, DownloadsListsTheFolderAsItIsEachTimeItOpens) {
    // Each idiom runs from a fresh state and an empty documents folder, so the first look at
    // Downloads lists nothing.
    for (Idiom idiom : {Idiom::Phone, Idiom::Tablet}) {
        SCOPED_TRACE(idiom == Idiom::Phone ? "phone" : "tablet");
        relaunchState();
        std::filesystem::remove_all(AppContainer::documents());
        std::filesystem::create_directories(AppContainer::documents());
        Device::current().setIdiom(idiom);
        AppDelegate& app = launchWithOpenDrawer();
        auto names = [] {
            std::vector<std::string> out;
            for (const auto& row : DlMan::sharedInstance()->allFiles()) out.push_back(row.file);
            return out;
        };
        tapRow(Downloads);
        EXPECT_EQ(names(), std::vector<std::string>{});
        // A phone shows Downloads modally, so it is dismissed and the drawer reopened; on a tablet
        // it replaced the centre, so tapping Home brings the browser back.
        if (idiom == Idiom::Phone) {
            app.centerController->dismissViewControllerAnimated(false);
            app.drawerController->openLeft(false);
        } else {
            tapRow(Home);
        }
        touch("uploaded.mp4");
        // The new file is not listed while the screen is away; the list is only refreshed when
        // Downloads opens again.
        EXPECT_EQ(names(), std::vector<std::string>{});
        tapRow(Downloads);
        EXPECT_EQ(names(), std::vector<std::string>{"uploaded.mp4"});
    }
}

TEST_F(MenuTest, BookmarksIsTheFavouritesScreenPresentedInOneStack) {
    AppDelegate& app = launchWithOpenDrawer();
    tapRow(Bookmarks);
    auto stack =
        std::dynamic_pointer_cast<TANavigationController>(app.centerController->presentedViewController());
    ASSERT_TRUE(stack);
    // Bookmarks is presented as a TANavigationController over the centre, with the shared
    // favourites screen on top.
    EXPECT_EQ(stack->topViewController(), BookmarksViewController::sharedInstance());
    EXPECT_EQ(app.drawerController->centerController(), app.centerController);
    EXPECT_FALSE(app.drawerController->isLeftOpen());
}

TEST_F(MenuTest, DownloadsIsTheDownloadManagerPresentedInOneStack) {
    AppDelegate& app = launchWithOpenDrawer();
    tapRow(Downloads);
    auto presented = app.centerController->presentedViewController();
    ASSERT_TRUE(presented);
    // Only NavigationController is required here, not TANavigationController.
    auto stack = std::dynamic_pointer_cast<NavigationController>(presented);
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->topViewController(), DlMan::sharedInstance());
    // Asked again while it is up, the screen is not wrapped in a second stack.
    menu()->showModalDownloads();
    // Asking again while the screen is up changes nothing: the same controller stays presented,
    // and the shared screen keeps the stack it already had.
    EXPECT_EQ(app.centerController->presentedViewController(), presented);
    EXPECT_EQ(DlMan::sharedInstance()->navigationController(), stack);
    presented->dismissViewControllerAnimated(false);
    app.drawerController->openLeft(false);
    tapRow(Downloads);
    // After dismissal, the next Downloads tap presents the same stack again.
    EXPECT_EQ(app.centerController->presentedViewController(), stack);
}

TEST_F(MenuTest, MusicPlayerNeedsAnMp3OrM4aFileInTheFolder) {
    struct Case {
        std::vector<std::string> files;
        bool notice;
    };
    // A file counts if its name ends in .mp3 or .m4a in any letter case and does not start with a
    // dot. Other extensions, such as .txt or .mp4, never satisfy the player.
    const std::vector<Case> cases = {
        {{}, true},
        {{"notes.txt", "clip.mp4"}, true},
        {{"LOUD.MP3", "Song.M4A"}, false},  // letter case is ignored
        {{".hidden.mp3"}, true},
        {{"song.mp3"}, false},
        {{"voice.m4a", "readme.txt"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.empty() ? std::string("(empty)") : c.files.front());
        std::filesystem::remove_all(AppContainer::documents());
        std::filesystem::create_directories(AppContainer::documents());
        for (const auto& f : c.files) touch(f);
        // The files are written before relaunchState and launch, so the menu meets a folder that
        // is already filled.
        relaunchState();
        AppDelegate& app = launchWithOpenDrawer();
        tapRow(MP3Player);
        auto alerts = alertsIn(app.window);
        if (c.notice) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0]->title(), "Notice!");
            EXPECT_EQ(alerts[0]->message(), "Download mp3 files to be able to use the mp3 media player!");
            ASSERT_EQ(alerts[0]->numberOfButtons(), 1);
            EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "Ok");
            // The drawer stays open under the notice and after it is dismissed, so the user can
            // pick another row.
            EXPECT_TRUE(app.drawerController->isLeftOpen());
            alerts[0]->buttonPressedFromUser(0);
            EXPECT_TRUE(alertsIn(app.window).empty());
            EXPECT_TRUE(app.drawerController->isLeftOpen());
        } else {
            EXPECT_TRUE(alerts.empty());
            EXPECT_FALSE(app.drawerController->isLeftOpen());
        }
        // In both outcomes the MP3 row is left unselected.
        EXPECT_FALSE(menu()->tableView()->indexPathForSelectedRow());
    }
}

TEST_F(MenuTest, NoticeComesEveryTimeUntilAnAudioFileExists) {
    AppDelegate& app = launchWithOpenDrawer();
    // The notice comes on each tap, not only the first: two taps with no audio file give two
    // notices.
    for (int i = 0; i < 2; ++i) {
        tapRow(MP3Player);
        auto alerts = alertsIn(app.window);
        ASSERT_EQ(alerts.size(), 1u) << i;
        alerts[0]->buttonPressedFromUser(0);
    }
    // No relaunch follows, so the folder is checked again on each tap and the new file is found at
    // once.
    touch("track.mp3");
    tapRow(MP3Player);
    EXPECT_TRUE(alertsIn(app.window).empty());
    EXPECT_FALSE(app.drawerController->isLeftOpen());
}

// No launch is needed, because the list is read from the menu's shared instance. The expected
// order is by name without regard to letter case (A, b, C). "c.txt" and "sub.mp3.bak" are left out
// because only the last extension counts.
TEST_F(MenuTest, PlaylistTakesAudioFilesInFolderOrder) {
    for (const char* f : {"b.mp3", "A.m4a", "c.txt", "C.mp3", "sub.mp3.bak"}) touch(f);
    const std::string dir = AppContainer::documents();
    EXPECT_EQ(menu()->audioFilesInFolderShown(),
              (std::vector<std::string>{dir + "/A.m4a", dir + "/b.mp3", dir + "/C.mp3"}));
}

TEST_F(MenuTest, ScreenAlreadyInAStackKeepsItsStack) {
    AppDelegate& app = launchWithOpenDrawer();
    auto screen = std::make_shared<StandInScreen>(ModalPresentationStyle::FullScreen);
    auto own = std::make_shared<NavigationController>(screen);
    // The screen already has its own navigation controller, and that controller becomes the
    // centre.
    menu()->popOrPushViewController(screen);
    EXPECT_EQ(app.drawerController->centerController(), own);

    auto bare = std::make_shared<StandInScreen>(ModalPresentationStyle::FullScreen);
    // A screen with no stack is wrapped in a new TANavigationController with the screen on top.
    menu()->popOrPushViewController(bare);
    auto made = std::dynamic_pointer_cast<TANavigationController>(app.drawerController->centerController());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->topViewController(), bare);
}

TEST(TANavigationControllerStyle, FollowsTheScreenItShows) {
    auto empty = std::make_shared<TANavigationController>();
    // A navigation controller with no screen uses CurrentContext.
    EXPECT_EQ(empty->modalPresentationStyle(), ModalPresentationStyle::CurrentContext);
    for (auto style : {ModalPresentationStyle::FormSheet, ModalPresentationStyle::CurrentContext,
                       ModalPresentationStyle::FullScreen}) {
        // With a root screen, the controller takes that screen's presentation style, whichever of
        // the three it is.
        auto nav = std::make_shared<TANavigationController>(std::make_shared<StandInScreen>(style));
        EXPECT_EQ(nav->modalPresentationStyle(), style);
    }
}

}  // namespace
}  // namespace tdl::testing
