// The launch sequence, the activation count and the app-load interstitial,
// going to the background and the more-apps page.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "MPSharedDelegate/MPSharedDelegate.h"
#include "TAAdManager/TAAdManager.h"
#include "app/TANavigationController.h"
#include "downloads/DlMan.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/HttpRequest.h"
#include "platform/services/WebPageController.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/UiDriver.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/web/HeadlessWebEngine.h"
#include "tests/app/AppTestSupport.h"

namespace tdl::testing {
namespace {

using Launch = AppTest;

// Compares the whole recorded launch trace with one fixed list, so moving, adding, dropping or
// repeating any step fails this test. Other steps can depend on earlier ones, such as the settings
// screen being built before the setting-change observer is added.
TEST_F(Launch, RunsItsStepsInOrder) {
    AppDelegate& app = launch();
    const std::vector<std::string> expected = {"initializeCustomUserAgent",
                                               "MPSharedDelegate",
                                               "DlMan",
                                               "addDemoToFavorites",
                                               "TABookmarksManager",
                                               "initializeChartBoost",
                                               "initializeCrittercism",
                                               "initializeFlurry",
                                               "initializeMobClix",
                                               "initializeSettings",
                                               "updateSettingsFromServer",
                                               "getCachedHosts",
                                               "updateHostsFromServer",
                                               "appSettingsViewController",
                                               "observe kAppSettingChanged",
                                               "TAMenuViewController",
                                               "siteView",
                                               "DrawerController",
                                               "navigationBarAppearance",
                                               "window"};
    EXPECT_EQ(app.launchTrace(), expected);
}

// The download client has no screens: the launch gives it the login alert.
TEST_F(Launch, GivesTheDownloadClientTheLoginAlert) {
    // The route returns the file only when the Authorization header equals that exact value. Any
    // other request gets 401 with a Basic challenge, and that challenge is what makes the request
    // ask for a login.
    LoopbackServer server;
    server.get("/vault/f", [](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("Authorization") == "Basic dXNlcjpvcGVuIHNlc2FtZQ==") {  // user:open sesame
            res.set_content("treasure", "application/octet-stream");
            return;
        }
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"Vault\"");
    });
    // SetUp clears the prompt through resetProgramSingletons, so this check shows that the launch
    // is what installs it.
    EXPECT_FALSE(HttpRequest::hasAuthenticationPrompt());
    launch();
    EXPECT_TRUE(HttpRequest::hasAuthenticationPrompt());

    auto request = HttpRequest::create(server.url("/vault/f"));
    request->setDownloadDestinationPath(home_ + "/f");
    // Without this flag the 401 would end the request as failed rather than raise the alert.
    request->setShouldPresentAuthenticationDialog(true);
    bool finished = false, failed = false;
    request->onFinished = [&](HttpRequest&) { finished = true; };
    request->onFailed = [&](HttpRequest&) { failed = true; };
    request->startAsynchronous();
    UiDriver ui;
    // Stops early when the request fails, so a missing alert is reported by the next assertion
    // rather than as a 20-second timeout.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !ui.visibleAlerts().empty() || failed; }, 20));
    ASSERT_FALSE(ui.visibleAlerts().empty()) << "no login alert";
    auto alert = ui.visibleAlerts().back();
    EXPECT_EQ(alert->title(), "Login");
    EXPECT_NE(alert->message().find("127.0.0.1 (Vault)"), std::string::npos);
    // Field 0 takes the user name and field 1 the password. Both are filled before Login is
    // pressed, so the retried request carries both.
    ASSERT_TRUE(ui.replaceText(*alert->textFieldAtIndex(0), "user"));
    ASSERT_TRUE(ui.replaceText(*alert->textFieldAtIndex(1), "open sesame"));
    ASSERT_TRUE(ui.pressAlertButton("Login"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return finished || failed; }, 20));
    // gtest evaluates the streamed message only when the assertion fails, so error() is read only
    // when the request did not finish.
    ASSERT_TRUE(finished) << request->error()->message;
    EXPECT_EQ(FileManager::readFile(home_ + "/f"), "treasure");
}

// The file list, the rectangle ad and the film player present from the
// program's centre, whichever it is when they ask.
TEST_F(Launch, TheAreasBelowPresentFromTheCurrentCentre) {
    AppDelegate& app = launch();
    using Hook = std::function<std::shared_ptr<ViewController>()>;
    // Holds pointers to the hooks the three areas store, so each call below runs the function as
    // it is at that moment, not a copy taken before launch.
    const std::pair<const char*, Hook*> hooks[] = {
        {"downloads", &DlMan::applicationCenter()},
        {"rectangle ad", &TAAdManager::applicationCenter()},
        {"film player", &MPSharedDelegate::applicationCenter()},
    };
    // Never shown; only its identity is compared with what the hooks return.
    auto other = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    for (const auto& [area, hook] : hooks) {
        ASSERT_TRUE(*hook) << area;
        // Right after launch, every hook answers with the delegate's own center controller.
        EXPECT_EQ((*hook)(), app.centerController) << area;
    }
    auto launched = app.centerController;
    // After the field is reassigned, the hooks return the new controller. They read the field on
    // each call rather than keeping the pointer they saw at launch.
    app.centerController = other;
    for (const auto& [area, hook] : hooks) EXPECT_EQ((*hook)(), other) << area;
    // Puts the launched controller back before the fixture tears the program down.
    app.centerController = launched;
}

TEST_F(Launch, BuildsTheDrawerAroundTheBrowserAndShowsTheWindow) {
    AppDelegate& app = launch();
    ASSERT_TRUE(app.window);
    EXPECT_TRUE(app.window->isKeyWindow());
    // The drawer is the window's root, so anything presented from the drawer covers the whole
    // interface.
    EXPECT_EQ(app.window->rootViewController(), app.drawerController);
    ASSERT_TRUE(app.drawerController);
    EXPECT_EQ(app.drawerController->centerController(), app.centerController);
    EXPECT_EQ(app.drawerController->leftController(), app.leftController);
    EXPECT_EQ(app.leftController, TAMenuViewController::sharedInstance());
    ASSERT_TRUE(app.centerController);
    // The browser stack starts with exactly one screen, the shared site view.
    ASSERT_EQ(app.centerController->viewControllers().size(), 1u);
    EXPECT_EQ(app.centerController->viewControllers()[0], siteView::sharedInstance());
    // The settings screen is made once, with the delegate as its delegate.
    ASSERT_TRUE(app.appSettingsViewController);
    EXPECT_EQ(app.appSettingsViewController->delegate(), &app);
    EXPECT_EQ(app.appSettingsViewController->nibName(), "SBKAppSettingsView");
    // Launch turns off the idle timer; the settings-bundle tests use this to show that the launch
    // ran to its end.
    EXPECT_TRUE(Application::shared().isIdleTimerDisabled());
    // Stays false until the remote settings arrive, which needs a run of the run loop that this
    // test never gives.
    EXPECT_FALSE(app.appLoaded);
    // A second call does not build a second interface.
    auto settings = app.appSettingsViewController;
    // A repeated launch call must keep the existing settings screen, checked here by pointer
    // equality.
    app.didFinishLaunching();
    EXPECT_EQ(app.appSettingsViewController, settings);
}

TEST_F(Launch, LeftSizeIsFiveHundredOnlyForTabletModels) {
    struct Case {
        const char* model;
        double size;
    };
    // The match ignores case and finds "ipad" anywhere in the model string, as "IPAD" and "my ipad
    // mini" show. Everything else, the empty string included, gives 100.
    for (const Case& c : std::vector<Case>{{"iPad", 500},
                                           {"IPAD", 500},
                                           {"my ipad mini", 500},
                                           {"iPhone", 100},
                                           {"iPod touch", 100},
                                           {"", 100}})
        EXPECT_EQ(AppDelegate::leftSizeForModel(c.model), c.size) << c.model;

    // The launch reads the device's idiom, so setting it to Tablet before launch gives a 500-point
    // ledge.
    Device::current().setIdiom(Idiom::Tablet);
    EXPECT_EQ(launch().drawerController->leftLedge(), 500);
}

TEST_F(Launch, PhoneLeavesAHundredPointsOfTheCentre) {
    // With the device as reset in SetUp, the ledge is the 100-point value.
    EXPECT_EQ(launch().drawerController->leftLedge(), 100);
}

TEST_F(Launch, StylesNavigationBarsByTheirContainer) {
    launch();
    // Launch sets these global bar colours for every navigation bar.
    NavigationBarAppearance all = NavigationBar::appearance();
    EXPECT_EQ(all.tintColor, Color::gray());
    EXPECT_EQ(all.titleTextColor, Color::black());
    EXPECT_EQ(all.titleShadowColor, Color::white());

    // Lets a test controller report any class name. The appearance is resolved by class name, so
    // no real movie player or plain container has to be built.
    struct Named : ViewController {
        explicit Named(const char* n) : name(n) {}
        const char* className() const override { return name; }
        const char* name;
    };
    auto menuStack = std::make_shared<TANavigationController>();
    auto movie = std::make_shared<Named>("MPMoviePlayerViewController");
    auto plain = std::make_shared<Named>("NavigationController");
    // The container list runs from the innermost controller outward. A bar inside the menu's stack
    // gets a resizable background image.
    auto inMenuStack = NavigationBar::resolvedAppearance({menuStack.get()});
    ASSERT_TRUE(inMenuStack.backgroundImage.has_value());
    ASSERT_TRUE(*inMenuStack.backgroundImage);
    EXPECT_TRUE((*inMenuStack.backgroundImage)->isResizable());
    // The movie player keeps the plain bar even inside a styled container.
    auto inMovie = NavigationBar::resolvedAppearance({movie.get(), menuStack.get()});
    ASSERT_TRUE(inMovie.backgroundImage.has_value());
    // The movie player's rule is an explicit empty image. It is listed first and wins over the
    // styled container behind it, so the bar stays plain.
    EXPECT_FALSE(*inMovie.backgroundImage);
    auto elsewhere = NavigationBar::resolvedAppearance({plain.get()});
    // Outside the styled container there is either no image rule or an empty one; either way no
    // image is drawn.
    EXPECT_FALSE(elsewhere.backgroundImage.has_value() && *elsewhere.backgroundImage);
}

// --- first and later launches ---

class Launches : public AppTest {
  protected:
    // Both the settings request and the host-list request go to the loopback server and get 404
    // there. These tests therefore see a launch whose remote steps fail.
    void SetUp() override {
        AppTest::SetUp();
        Config::set("MakerServerURL", server.url(""));
        Config::set("PartnerSiteURL", "http://partner.example/");
        Config::set("MusicSiteName", "Music");
        Config::set("MusicSiteURL", "http://music.example/");
        // Nothing the launch asks for is there: both requests fail.
        server.get(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    }
    // The member is built before SetUp runs, so SetUp can read its URL and add routes.
    LoopbackServer server;
};

TEST_F(Launches, FirstLaunchInsertsTheDemoFavouritesOnce) {
    // An older "favSites" list with one user entry is stored before the first launch.
    UserDefaults::standard().setObject("favSites", PlistValue(PlistValue::Array{PlistValue(PlistValue::Dict{
                                                       {"name", "Mine"}, {"url", "http://mine/"}})}));
    waitForLaunchRequests(launch());
    // The store took the older list over: the demo sites and the user's own.
    EXPECT_FALSE(UserDefaults::standard().objectForKey("favSites"));
    auto& favourites = TABookmarksManager::sharedInstance().bookamarksDictionary();
    // Four entries: the how-to page under the maker server, the user's entry, and the partner and
    // music sites taken from Config.
    ASSERT_EQ(favourites.size(), 4u);
    EXPECT_EQ(favourites.at(server.url("/TarskDL.php")).name, "TarskDL How To");
    EXPECT_EQ(favourites.at("http://mine/").name, "Mine");
    EXPECT_EQ(favourites.at("http://partner.example/").name, "Vidmarsh");
    EXPECT_EQ(favourites.at("http://music.example/").name, "Music");
    EXPECT_TRUE(UserDefaults::standard().boolForKey("demoAddedToFavorites"));

    // On the second launch the stored "demoAddedToFavorites" flag stops a second insertion, so the
    // count stays at 4.
    relaunchState();
    waitForLaunchRequests(launch());
    EXPECT_EQ(TABookmarksManager::sharedInstance().bookamarksDictionary().size(), 4u);
    EXPECT_FALSE(UserDefaults::standard().objectForKey("favSites"));
}

TEST_F(Launches, WithoutTheMakersServerTheHowToFavouriteIsTheShippedHelpPage) {
    // Empty URLs leave out the partner and music favourites. With no maker server, the how-to
    // favourite points at the help page that ships with the app.
    Config::set("PartnerSiteURL", "");
    Config::set("MusicSiteURL", "");
    Config::set("MakerServerURL", "");
    launch();
    auto sites = TABookmarksManager::sharedInstance().bookamarksArray();
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0].name, "TarskDL How To");
    EXPECT_EQ(sites[0].url, siteView::helpPage());
    EXPECT_TRUE(UserDefaults::standard().boolForKey("demoAddedToFavorites"));
}

TEST_F(Launches, InterstitialSwitchFromAnEarlierRunIsResetAtLaunch) {
    // The value is synchronized to disk so that the relaunched preferences really hold 1 before
    // the launch.
    UserDefaults::standard().setInteger("TAChartboost", 1);
    UserDefaults::standard().synchronize();
    AppDelegate& app = launch();
    // Checked before any request is answered: the reset happens during the launch itself.
    EXPECT_EQ(UserDefaults::standard().integerForKey("TAChartboost"), 0);
    waitForLaunchRequests(app);
    // The settings request failed: this run counts nothing.
    EXPECT_FALSE(app.appLoaded);
    // With the settings request failed, appLoaded stays false, and activations neither count nor
    // create "times_opened".
    app.applicationDidBecomeActive();
    EXPECT_FALSE(UserDefaults::standard().objectForKey("times_opened"));
}

// --- settings-bundle defaults ---

class SettingsDefaults : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // An empty resources folder inside the test container. With no Settings.bundle, the tests
        // decide exactly which specifiers exist.
        resources_ = container_ / "resources";
        FileManager::createDirectory(resources_);
        useResources(resources_);
    }
    // The ASSERT here only leaves the helper; the calling test goes on after a failed write.
    void writeRoot(const PlistValue& root) {
        FileManager::createDirectory(resources_ + "/Settings.bundle");
        ASSERT_TRUE(root.writeFile(resources_ + "/Settings.bundle/Root.plist"));
    }
    static PlistValue specifier(const char* key, PlistValue def) {
        PlistValue::Dict d{{"Type", "PSToggleSwitchSpecifier"}, {"Key", key}};
        // Passing an empty PlistValue leaves out DefaultValue, so a specifier can exist without
        // any default.
        if (!def.isNone()) d["DefaultValue"] = def;
        return PlistValue(d);
    }
    std::string resources_;
};

TEST_F(SettingsDefaults, CopiedWhenUseMimesIsAbsentAndWrittenToDisk) {
    // The group entry has no Key and no_default has no DefaultValue, so neither may produce a
    // stored value.
    writeRoot(PlistValue(PlistValue::Dict{
        {"PreferenceSpecifiers",
         PlistValue(PlistValue::Array{
             specifier("use_mimes", false), specifier("server_toggle", true),
             PlistValue(PlistValue::Dict{{"Type", "PSGroupSpecifier"}, {"Title", "Server"}}),
             specifier("no_default", PlistValue()), specifier("TDL_HOME_PAGE", "http://home.example/")})}}));
    launch();
    // Reloading the preferences from the file proves that the launch wrote the copied defaults to
    // disk, not only to memory.
    UserDefaults::resetSharedInstance();  // read back from disk
    UserDefaults& d = UserDefaults::standard();
    // objectForKey shows that use_mimes was stored as false, not merely left absent (which would
    // also read as false).
    ASSERT_TRUE(d.objectForKey("use_mimes"));
    EXPECT_FALSE(d.boolForKey("use_mimes"));
    EXPECT_TRUE(d.boolForKey("server_toggle"));
    EXPECT_EQ(d.stringForKey("TDL_HOME_PAGE"), "http://home.example/");
    EXPECT_FALSE(d.objectForKey("no_default"));
}

TEST_F(SettingsDefaults, AStoredUseMimesKeepsEveryStoredValue) {
    writeRoot(PlistValue(PlistValue::Dict{
        {"PreferenceSpecifiers",
         PlistValue(PlistValue::Array{specifier("use_mimes", true), specifier("server_toggle", true)})}}));
    // A stored use_mimes, even false, means no default is copied: use_mimes keeps false against
    // its default of true, and server_toggle stays absent.
    UserDefaults::standard().setBool("use_mimes", false);
    launch();
    EXPECT_FALSE(UserDefaults::standard().boolForKey("use_mimes"));
    EXPECT_FALSE(UserDefaults::standard().objectForKey("server_toggle"));
}

TEST_F(SettingsDefaults, MissingOrMalformedBundleCopiesNothingAndTriesAgainNextLaunch) {
    launch();
    EXPECT_FALSE(UserDefaults::standard().objectForKey("use_mimes"));
    EXPECT_TRUE(Application::shared().isIdleTimerDisabled());

    // Nothing was stored by the launch before, so a later launch tries the bundle again.
    relaunchState();
    // A Root.plist with no PreferenceSpecifiers copies nothing and does not stop the launch.
    writeRoot(PlistValue(PlistValue::Dict{{"Title", "no specifiers"}}));
    launch();
    EXPECT_FALSE(UserDefaults::standard().objectForKey("use_mimes"));

    relaunchState();
    writeRoot(PlistValue(PlistValue::Dict{
        {"PreferenceSpecifiers", PlistValue(PlistValue::Array{specifier("use_mimes", true)})}}));
    launch();
    EXPECT_TRUE(UserDefaults::standard().boolForKey("use_mimes"));
}

// --- activation count and app-load interstitial ---

TEST(InterstitialRule, DueAtMultiplesOfTheInterval) {
    // isInterstitialDue is true when n divided by the size of max leaves no remainder. A max of -1
    // and a max of 0 never show.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        int64_t n, max;
        bool due;
    };
    for (const Case& c : std::vector<Case>{{1, 3, false},
                                           {2, 3, false},
                                           {3, 3, true},
                                           {6, 3, true},
                                           {1, 1, true},
                                           {7, 1, true},
                                           {5, 5, true},
                                           {5, -1, false},  // never
                                           {1, -1, false},
                                           {3, 0, false},  // 0 counts as never: no division by zero
                                           {0, 0, false},
                                           {6, -3, true},  // other negatives work as their magnitude
                                           {4, -3, false},
                                           {kMin, -1, false},
                                           {kMin, 2, true}})
        EXPECT_EQ(AppDelegate::isInterstitialDue(c.n, c.max), c.due) << c.n << " % " << c.max;
}

TEST_F(Launch, StoredValuesAndTheirDefaults) {
    // No launch here: the getters read the preferences directly. With nothing stored they give 3
    // and 1.
    AppDelegate& app = AppDelegate::sharedInstance();
    EXPECT_EQ(app.getMaxTimesToOpen(), 3);
    EXPECT_EQ(app.getTimesOpened(), 1);
    UserDefaults::standard().setInteger("AppLoadFull", 5);
    UserDefaults::standard().setString("times_opened", "12");
    EXPECT_EQ(app.getMaxTimesToOpen(), 5);
    EXPECT_EQ(app.getTimesOpened(), 12);
    // A stored string that is not a number falls back to 1, the same as an absent count.
    UserDefaults::standard().setString("times_opened", "not a number");
    EXPECT_EQ(app.getTimesOpened(), 1);
}

// A configured interstitial service on a loopback server; the remote settings
// come from the same server.
class AppLoadInterstitial : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // The maker server and the interstitial service share one loopback server. The app ID and
        // signature are fixed test values for Config.
        Config::set("MakerServerURL", server.url(""));
        Config::set("ChartboostServerURL", server.url(""));
        Config::set("ChartboostAppID", "0123456789abcdef01234567");
        Config::set("ChartboostAppSignature", "0123456789abcdef0123456789abcdef01234567");
        server.get("/interstitial", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body>ad</body></html>", "text/html");
        });
        // The more-apps and host-list requests get 404, so only the settings and interstitial
        // routes return content.
        server.get("/more_apps", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        server.get("/hosts.plist", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    }
    void serveSettings(const std::string& json) {
        // The JSON is captured by value, so the handler keeps its own copy after serveSettings
        // returns.
        server.get("/TarskDLData.php", [json](const httplib::Request&, httplib::Response& res) {
            res.set_content(json, "application/json");
        });
    }
    // The page the service is showing now, or null when none is shown.
    std::shared_ptr<WebPageController> shown() { return InterstitialService::shared().shownInterstitial(); }
    void closeShown() {
        {
            auto page = shown();
            ASSERT_TRUE(page);
            page->close();
            EXPECT_FALSE(page->presentingViewController());
        }
        EXPECT_FALSE(shown());
    }
    LoopbackServer server;
};

TEST_F(AppLoadInterstitial, FirstLaunchWithTheDefaultIntervalShowsAtTheThirdCountedActivation) {
    serveSettings(R"({"data": {"TAChartboost": 1}})");
    AppDelegate& app = launch();
    // Before the settings arrive, an activation is not counted and does not create "times_opened".
    app.applicationDidBecomeActive();  // before the settings arrive: not counted
    EXPECT_FALSE(UserDefaults::standard().objectForKey("times_opened"));
    waitForLaunchRequests(app);
    ASSERT_TRUE(app.appLoaded);
    // On arrival the check uses the default count of 1 and stores nothing. With max 3, 1 % 3 = 1,
    // so no page is shown.
    EXPECT_EQ(app.interstitialRequests(), 0);  // n = 1, max = 3 on arrival

    std::vector<bool> shownAt;
    for (int i = 0; i < 6; ++i) {
        // Activations store counts 1 to 6. Pages are shown at 3 and 6, which are positions 2 and 5
        // in shownAt.
        app.applicationDidBecomeActive();
        shownAt.push_back(shown() != nullptr);
        if (!shown()) continue;
        // Before the first page the server has seen no request; before the second it has seen one.
        // The wait is for one more request each time.
        size_t before = shownAt.size() == 3 ? 0 : 1;
        // The page is fetched from the service before it is closed.
        EXPECT_TRUE(
            RunLoop::runUntil([&] { return server.requestsFor("/interstitial").size() > before; }, 20));
        closeShown();
    }
    EXPECT_EQ(shownAt, (std::vector<bool>{false, false, true, false, false, true}));
    EXPECT_EQ(UserDefaults::standard().integerForKey("times_opened"), 6);
    // The page asked for is the service's "app_load" page; the signature itself never travels.
    auto requests = server.requestsFor("/interstitial");
    // Exactly the two shown pages were fetched from the server.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].target.find("location=app_load"), std::string::npos);
    EXPECT_EQ(requests[0].target.find("0123456789abcdef0123456789abcdef01234567"), std::string::npos);
}

TEST_F(AppLoadInterstitial, IntervalOneShowsOnArrivalAndAtEveryActivation) {
    // With an interval of 1, 1 % 1 = 0, so the page is due as soon as the settings arrive.
    serveSettings(R"({"data": {"AppLoadFull": 1, "TAChartboost": 1}})");
    AppDelegate& app = launch();
    waitForLaunchRequests(app);
    EXPECT_EQ(app.interstitialRequests(), 1);
    ASSERT_TRUE(shown());
    // The page is presented from the drawer, the window's root.
    EXPECT_EQ(shown()->presentingViewController(), app.drawerController);
    closeShown();
    app.applicationDidBecomeActive();
    EXPECT_TRUE(shown());
    EXPECT_EQ(app.interstitialRequests(), 2);
}

TEST_F(AppLoadInterstitial, IntervalMinusOneAndZeroNeverShowButStillCount) {
    for (const char* interval : {"-1", "0"}) {
        SCOPED_TRACE(interval);
        // Each pass starts a new launch with no stored count, so both passes count from zero.
        relaunchState();
        UserDefaults::standard().removeObject("times_opened");
        serveSettings(std::string(R"({"data": {"AppLoadFull": )") + interval + R"(, "TAChartboost": 1}})");
        AppDelegate& app = launch();
        waitForLaunchRequests(app);
        // Four activations store counts 1 to 4 but request no page, since -1 and 0 never show.
        for (int i = 0; i < 4; ++i) app.applicationDidBecomeActive();
        EXPECT_EQ(app.interstitialRequests(), 0);
        EXPECT_EQ(UserDefaults::standard().integerForKey("times_opened"), 4);
    }
}

TEST_F(AppLoadInterstitial, SkippedWhileAnAlertIsUpButTheCountAdvances) {
    serveSettings(R"({"data": {"AppLoadFull": 1, "TAChartboost": 1}})");
    UserDefaults::standard().setInteger("times_opened", 1);
    AppDelegate& app = launch();
    // A view on the window's overlay layer is what makes the app hold back the page, even though
    // it is due.
    app.window->overlayLayer()->addSubview(std::make_shared<View>(Rect(0, 0, 10, 10)));
    waitForLaunchRequests(app);
    app.applicationDidBecomeActive();
    // The page is held back both on arrival and on this activation, yet the count still goes from
    // 1 to 2.
    EXPECT_EQ(app.interstitialRequests(), 0);
    EXPECT_EQ(UserDefaults::standard().integerForKey("times_opened"), 2);
}

TEST_F(AppLoadInterstitial, NoApplicationIdentifierMeansNoRequest) {
    // With no application identifier, no request is made and the server never sees one.
    Config::set("ChartboostAppID", "");
    serveSettings(R"({"data": {"AppLoadFull": 1, "TAChartboost": 1}})");
    AppDelegate& app = launch();
    waitForLaunchRequests(app);
    app.applicationDidBecomeActive();
    EXPECT_EQ(app.interstitialRequests(), 0);
    EXPECT_EQ(server.requestsFor("/interstitial").size(), 0u);
}

TEST_F(AppLoadInterstitial, TheCountStopsAtItsLargestValue) {
    serveSettings(R"({"data": {"AppLoadFull": -1, "TAChartboost": 1}})");
    // The count starts at the largest int64 value. An interval of -1 keeps any page out of the
    // result.
    UserDefaults::standard().setInteger("times_opened", std::numeric_limits<int64_t>::max());
    AppDelegate& app = launch();
    waitForLaunchRequests(app);
    app.applicationDidBecomeActive();
    // The count stays at the largest value instead of wrapping around to a negative number.
    EXPECT_EQ(UserDefaults::standard().integerForKey("times_opened"), std::numeric_limits<int64_t>::max());
}

// --- background, settings changes, more-apps page ---

TEST_F(Launch, GoingToTheBackgroundWritesThePreferences) {
    AppDelegate& app = launch();
    UserDefaults::standard().setString("unsaved", "value");
    // Entering the background writes the in-memory preferences to the file at UserDefaults' path.
    app.applicationDidEnterBackground();
    EXPECT_EQ(Application::shared().applicationState(), ApplicationState::Background);
    PlistValue onDisk = PlistValue::readFile(UserDefaults::standard().path());
    EXPECT_EQ(onDisk["unsaved"], PlistValue("value"));
    // The switch value of 0 set at launch is in the file too.
    EXPECT_EQ(onDisk["TAChartboost"], PlistValue(0));
    // The agent is registered, never stored.
    EXPECT_FALSE(onDisk.has("UserAgent"));
}

TEST_F(Launch, SettingChangesStopReachingADelegateThatWentAway) {
    launch();
    // Each of these keys reaches the live delegate's observer without failing.
    for (const char* key : {"server_toggle", "use_mimes", "TDL_HOME_PAGE"})
        NotificationCenter::defaultCenter().post(kAppSettingChanged, std::string(key));
    // Destroying the shared delegate must also remove its setting-change observation. The test has
    // no EXPECT: a failure here shows as a crash.
    AppDelegate::resetSharedInstance();
    // A stale observer would run on the destroyed delegate here.
    NotificationCenter::defaultCenter().post(kAppSettingChanged, std::string("server_toggle"));
}

TEST_F(Launch, ALinkOnTheMoreAppsPageRemovesEverythingAboveTheFirstSubview) {
    AppDelegate& app = launch();
    // The first subview is the one that must survive the more-apps link.
    auto first = app.window->subviews().front();
    for (int i = 0; i < 3; ++i) app.window->addSubview(std::make_shared<View>(Rect(0, 0, 5, 5)));
    Application::shared().setStatusBarHidden(true);
    app.didClickMoreApps();
    auto overlay = app.window->overlayLayer();
    std::vector<std::shared_ptr<View>> left;
    // The window keeps its overlay layer, so it is left out before the remaining views are
    // counted.
    for (const auto& v : app.window->subviews())
        if (v != overlay) left.push_back(v);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], first);
    // Following the link also brings the status bar back after it was hidden.
    EXPECT_FALSE(Application::shared().isStatusBarHidden());
}

TEST_F(Launch, MoreAppsCallbacksHideAndShowTheStatusBar) {
    AppDelegate& app = launch();
    // Answering that the page may be shown also hides the status bar. Dismissing and closing the
    // page each show it again.
    EXPECT_TRUE(app.shouldDisplayMoreApps());
    EXPECT_TRUE(Application::shared().isStatusBarHidden());
    app.didDismissMoreApps();
    EXPECT_FALSE(Application::shared().isStatusBarHidden());
    Application::shared().setStatusBarHidden(true);
    app.didCloseMoreApps();
    EXPECT_FALSE(Application::shared().isStatusBarHidden());
}

}  // namespace
}  // namespace tdl::testing
