// The browser with WebKitGTK in a real window (under Xvfb) on a loopback
// site: a followed .mp4 link opens the action sheet (screenshot), Download
// adds a transfer that completes, a tarskdl: link adds a favourite, and with
// "use_mimes" on a video without extension and a redirect to a video are caught.
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>

#include "TABookmarksManager/BookmarksViewController.h"
#include "TABookmarksManager/TABookmarksManager.h"
#include "app/HostListLoader.h"
#include "app/TAMenuViewController.h"
#include "browser/HostListStore.h"
#include "browser/TAWebView.h"
#include "downloads/DlMan.h"
#include "downloads/TransferEntry.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Text.h"
#include "platform/gtk/ViewMirror.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/net/CookieJar.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/URLResponse.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/UiDriver.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AddressBarField.h"
#include "platform/ui/OverlayMenu.h"
#include "platform/ui/PullToRefreshView.h"
#include "tests/app/RealPointer.h"
#include "tests/app/WindowedAppTest.h"

namespace tdl::testing {
namespace {

namespace fs = std::filesystem;

class BrowserOnScreen : public WindowedAppTest {
  protected:
    void SetUp() override {
        // Some of these tests click and type on the display.
        displayOfItsOwn();
        WindowedAppTest::SetUp();
        if (IsSkipped()) return;
        server.get("/home", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<html><body><a id='v' href='/media/clip.mp4'>video</a> "
                "<a id='s' href='tarskdl://url:" +
                    server.url("/site") +
                    "udtitle:Linked'>add</a> "
                    "<a id='n' href='/noext'>stream</a> <a id='r' href='/go'>moved</a></body></html>",
                "text/html");
        });
        server.get("/media/clip.mp4", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(200000, 'v'), "video/mp4");
        });
        server.get("/noext", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(1000, 'v'), "video/mp4");
        });
        server.get("/go", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(server.url("/media/clip.mp4"), 302);
        });
    }

    bool launchBrowser(bool useMimes) {
        launchOnHomePage(server.url("/home"), useMimes);
        screen = siteView::sharedInstance();
        shell->flush();
        return waitFor([&] { return !screen->theWeb()->isHidden() && !screen->theWeb()->isLoading(); });
    }
    void click(const char* id) {
        screen->theWeb()->stringByEvaluatingJavaScriptFromString(std::string("document.getElementById('") +
                                                                 id + "').click(); 'ok'");
    }
    bool sheetShown() {
        auto sheet = screen->actionSheet();
        return sheet && sheet->isVisible();
    }

    // Where a view is drawn in the window, in the screen's coordinates, once
    // GTK has laid it out at its size.
    Rect drawnRect(const View& view) {
        Rect out;
        waitFor([&] {
            GtkWidget* box = shell->mirror().widgetForView(&view);
            graphene_rect_t r;
            if (!box || !gtk_widget_compute_bounds(box, shell->screen(), &r)) return false;
            out = Rect(r.origin.x, r.origin.y, r.size.width, r.size.height);
            return std::abs(r.size.width - view.frameWidth()) < 1 &&
                   std::abs(r.size.height - view.frameHeight()) < 1;
        });
        return out;
    }
    static Point centre(Rect r) { return {r.x() + r.width() / 2, r.y() + r.height() / 2}; }
    // What the page says it was clicked at ("" before any click).
    std::string pageClicks() {
        return screen->theWeb()->stringByEvaluatingJavaScriptFromString("document.title");
    }
    // A tall page that counts the clicks it takes in its title.
    void serveClickCountingPage() {
        server.get("/home", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<html><body style='margin:0;height:3000px' "
                "onclick=\"window.n=(window.n||0)+1;document.title='clicks '+window.n\">"
                "<a id='far' href='/elsewhere' style='display:block;height:3000px'>page</a>"
                "</body></html>",
                "text/html");
        });
        server.get("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><title>elsewhere</title></head></html>", "text/html");
        });
    }

    std::shared_ptr<siteView> screen;
    LoopbackServer server;
    // Made once GTK has its display.
    std::optional<RealPointer> realPointer;
    RealPointer& pointerOnDisplay() {
        if (!realPointer) realPointer.emplace();
        return *realPointer;
    }
};

// The round menu floats over a real page: drawn there at its place, its
// button opens it under a real click and a chosen item acts; the rest of the
// page, the menu's empty area included, stays the page's.
TEST_F(BrowserOnScreen, TheRoundMenuFloatsOverThePageWhichKeepsTheClicksBesideIt) {
    server.get("/home", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<html><body style='margin:0;height:100%' "
            "onclick=\"window.n=(window.n||0)+1;document.title='clicks '+window.n\">page</body></html>",
            "text/html");
    });
    if (!launchBrowser(false)) GTEST_SKIP() << "WebKit did not load a loopback page here";
    RealPointer& pointer = pointerOnDisplay();
    if (!pointer.available()) GTEST_SKIP() << "no XTest on this display";
    auto menu = screen->overlayMenu();
    ASSERT_TRUE(menu);
    GtkWidget* menuWidget = shell->mirror().contentWidgetForView(menu->menuButton().get());
    ASSERT_NE(menuWidget, nullptr) << "the menu is not in the window";
    ASSERT_TRUE(waitFor([&] { return gtk_widget_is_drawable(menuWidget); }));
    const Rect web = drawnRect(*screen->theWeb());
    const Rect button = drawnRect(*menu->menuButton());
    EXPECT_TRUE(web.contains(centre(button))) << "the menu button lies outside the page";

    ASSERT_TRUE(pointer.click(shell->screen(), centre(button)));
    ASSERT_TRUE(waitFor([&] { return menu->isOpen(); })) << "the click did not reach the menu";
    EXPECT_EQ(pageClicks(), "");

    // A click inside the menu's area, away from its buttons, is the page's.
    const Point beside{web.x() + 20, web.y() + 20};
    ASSERT_TRUE(menu->frame().contains(menu->superview()->convertPointFromView(beside, nullptr)));
    ASSERT_TRUE(pointer.click(shell->screen(), beside));
    ASSERT_TRUE(waitFor([&] { return pageClicks() == "clicks 1"; })) << pageClicks();

    // Its items are drawn and act: Favorites opens the favourites.
    auto favourites = menu->buttonAt(1);
    ASSERT_TRUE(favourites && !favourites->isHidden());
    ASSERT_TRUE(pointer.click(shell->screen(), centre(drawnRect(*favourites))));
    EXPECT_TRUE(waitFor([&] { return BookmarksViewController::sharedInstance()->isVisible(); }));
}

// Pulling a page down from its top in the window reloads it, as the header
// above the page says; a short pull or a drag on a page scrolled down does not.
TEST_F(BrowserOnScreen, PullingThePageDownFromItsTopReloadsIt) {
    serveClickCountingPage();
    if (!launchBrowser(false)) GTEST_SKIP() << "WebKit did not load a loopback page here";
    RealPointer& pointer = pointerOnDisplay();
    if (!pointer.available()) GTEST_SKIP() << "no XTest on this display";
    auto header = std::dynamic_pointer_cast<PullToRefreshView>(
        screen->view()->viewWithTag(siteView::kPullToRefreshTag));
    ASSERT_TRUE(header);
    const Rect web = drawnRect(*screen->theWeb());
    const Point top{web.x() + web.width() / 2, web.y() + 30};
    auto loads = [&] { return server.requestsFor("/home").size(); };
    ASSERT_EQ(loads(), 1u);

    // Too short: the header springs back and nothing loads.
    ASSERT_TRUE(pointer.drag(shell->screen(), top, {top.x, top.y + 40}));
    ASSERT_TRUE(waitFor([&] { return !screen->theWeb()->scrollView()->isDragging(); }));
    EXPECT_EQ(header->state(), PullToRefreshView::State::Normal);
    EXPECT_EQ(screen->theWeb()->scrollView()->contentOffset().y, 0);

    // A page scrolled down scrolls itself.
    screen->theWeb()->stringByEvaluatingJavaScriptFromString("window.scrollTo(0, 600); 'ok'");
    auto* engine = WebKitEngine::of(*screen->theWeb());
    ASSERT_TRUE(engine);
    ASSERT_TRUE(waitFor([&] { return !engine->isScrolledToTop(); }));
    ASSERT_TRUE(pointer.drag(shell->screen(), top, {top.x, top.y + 150}));
    EXPECT_EQ(header->state(), PullToRefreshView::State::Normal);

    screen->theWeb()->stringByEvaluatingJavaScriptFromString("window.scrollTo(0, 0); 'ok'");
    ASSERT_TRUE(waitFor([&] { return engine->isScrolledToTop(); }));
    ASSERT_TRUE(pointer.drag(shell->screen(), top, {top.x, top.y + 150}));
    ASSERT_TRUE(waitFor([&] { return loads() >= 2; })) << "the pull reloaded nothing";
    ASSERT_TRUE(waitFor([&] { return !screen->theWeb()->isLoading() && !header->isLoading(); }));
    EXPECT_EQ(loads(), 2u);
    EXPECT_EQ(screen->theWeb()->scrollView()->contentOffset().y, 0);
    EXPECT_EQ(pageClicks(), "") << "the pull reached the page as a click";
}

// On a tablet the favourites come as a form sheet over the dimmed browser: a
// click beside the sheet closes it, and the page under the dim never sees it.
TEST_F(BrowserOnScreen, AClickBesideATabletFormSheetClosesItAndNotThePageUnderTheDim) {
    Device::current().setIdiom(Idiom::Tablet);
    serveClickCountingPage();
    if (!launchBrowser(false)) GTEST_SKIP() << "WebKit did not load a loopback page here";
    RealPointer& pointer = pointerOnDisplay();
    if (!pointer.available()) GTEST_SKIP() << "no XTest on this display";
    auto favourites = BookmarksViewController::sharedInstance();
    TAMenuViewController::sharedInstance()->showBookmarks();
    ASSERT_TRUE(waitFor([&] { return favourites->isVisible(); }));
    auto sheet =
        favourites->navigationController() ? favourites->navigationController()->view() : favourites->view();
    const Rect drawn = drawnRect(*sheet);
    const Rect web = drawnRect(*screen->theWeb());
    const Point beside{(web.x() + drawn.x()) / 2, drawn.y() + 40};
    ASSERT_TRUE(web.contains(beside) && !drawn.contains(beside))
        << "no page beside the sheet here: page " << web.x() << "," << web.y() << " " << web.width() << "x"
        << web.height() << ", sheet " << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x"
        << drawn.height();

    ASSERT_TRUE(pointer.click(shell->screen(), beside));
    ASSERT_TRUE(waitFor([&] { return !favourites->isVisible(); })) << "the sheet stayed";
    RunLoop::runFor(0.5);
    EXPECT_EQ(pageClicks(), "");
    EXPECT_TRUE(server.requestsFor("/elsewhere").empty()) << "the link under the dim was followed";
}

// The address field and the favourite prompt take the keyboard in the window
// when the model edits them; the star leaves the field while it is edited.
TEST_F(BrowserOnScreen, TheFieldBeingEditedHasTheKeyboardAndTheStarMakesRoomForIt) {
    if (!launchBrowser(false)) GTEST_SKIP() << "WebKit did not load a loopback page here";
    RealPointer& pointer = pointerOnDisplay();
    if (!pointer.available()) GTEST_SKIP() << "no XTest on this display";
    auto bar = screen->addressBar();
    GtkWidget* entry = shell->mirror().contentWidgetForView(bar.get());
    ASSERT_NE(entry, nullptr);
    auto focused = [&](GtkWidget* w) {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(shell->window()));
        return focus && (focus == w || gtk_widget_is_ancestor(focus, w));
    };
    auto starShown = [&] {
        GtkWidget* box = shell->mirror().widgetForView(screen->favouriteStar().get());
        return box && gtk_widget_get_mapped(box);
    };
    ASSERT_TRUE(waitFor(starShown));

    ASSERT_TRUE(pointer.click(shell->screen(), centre(drawnRect(*bar))));
    ASSERT_TRUE(waitFor([&] { return bar->isEditing(); }));
    EXPECT_TRUE(waitFor([&] { return focused(entry); })) << "the edited field has no keyboard";
    EXPECT_TRUE(waitFor([&] { return !starShown(); })) << "the star lies over the text being edited";
    bar->resignFirstResponder();
    ASSERT_TRUE(waitFor([&] { return !focused(entry) && starShown(); }));

    // The favourite prompt: click the star, type a name, press Return.
    ASSERT_TRUE(pointer.click(shell->screen(), centre(drawnRect(*screen->favouriteStar()))));
    UiDriver ui;
    ASSERT_TRUE(waitFor([&] { return ui.visibleAlerts().size() == 1; }));
    ASSERT_TRUE(pointer.type("mine\n"));
    const std::string page = screen->theWeb()->request()->url;
    ASSERT_TRUE(waitFor([&] {
        return TABookmarksManager::sharedInstance().bookamarksDictionary().count(page);
    })) << "nothing was typed into the prompt, or Return did not accept it";
    EXPECT_TRUE(waitFor([&] { return ui.visibleAlerts().empty(); }));
}

TEST_F(BrowserOnScreen, AFollowedVideoLinkOpensTheSheetAndDownloadCompletes) {
    if (!launchBrowser(false)) GTEST_SKIP() << "WebKit did not load a loopback page here";
    click("v");
    ASSERT_TRUE(waitFor([&] { return sheetShown(); }));
    EXPECT_EQ(screen->actionSheet()->numberOfButtons(), 5);
    EXPECT_EQ(screen->string(), server.url("/media/clip.mp4"));
    fs::create_directories(std::string(TDL_BINARY_DIR) + "/screenshots");
    const std::string shot = std::string(TDL_BINARY_DIR) + "/screenshots/browser-action-sheet.png";
    RunLoop::runFor(0.5);
    shell->flush();
    EXPECT_TRUE(shell->saveScreenshot(shot));

    UiDriver ui;
    ASSERT_TRUE(ui.pressAlertButton("Download")) << ui.lastError();
    auto dl = DlMan::sharedInstance();
    ASSERT_TRUE(waitFor([&] {
        return dl->contentArray().size() == 1 &&
               dl->contentArray()[0].request->state() == HttpRequest::State::Finished;
    }));
    EXPECT_TRUE(FileManager::exists(FileManager::join(dl->saveTo(), "clip.mp4")));

    // A tarskdl: link in the page reaches the navigation callback.
    click("s");
    ASSERT_TRUE(waitFor([&] {
        return TABookmarksManager::sharedInstance().bookamarksDictionary().count(server.url("/site")) == 1;
    }));
    EXPECT_TRUE(ui.pressAlertButton("Ok"));
}

// The banner's page in WebKit: a high-resolution first image is drawn 320
// points wide, whatever width the ad gave it; another image keeps its width.
TEST_F(BrowserOnScreen, AHighResolutionBannerImageIsDrawn320PointsWide) {
    std::string image = "/banner@2x.png";
    server.get("/slot", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body style='margin:0'><a href='/ad'><img src='" + image +
                            "' width='640' height='100'></a></body></html>",
                        "text/html");
    });
    Config::set("BannerSlotURLPhone", server.url("/slot"));
    FileManager::createDirectory(AppContainer::caches());
    PlistValue(PlistValue::Dict{{"showBottomAd", PlistValue(true)}})
        .writeFile(HostListLoader::cachedHostsFilePath());
    if (!launchBrowser(false)) GTEST_SKIP() << "WebKit did not load a loopback page here";
    auto slot = screen->bannerAdView();
    ASSERT_TRUE(slot);
    auto imageWidth = [&] {
        return slot->adView()->stringByEvaluatingJavaScriptFromString(
            "var i = document.getElementsByTagName('img')[0]; i ? i.getAttribute('src') + ' ' + i.width : "
            "''");
    };
    ASSERT_TRUE(waitFor([&] { return imageWidth() == "/banner@2x.png 320"; })) << imageWidth();

    image = "/banner.png";
    slot->load();
    ASSERT_TRUE(waitFor([&] { return imageWidth().rfind("/banner.png ", 0) == 0; })) << imageWidth();
    RunLoop::runFor(1.0);
    EXPECT_EQ(imageWidth(), "/banner.png 640");
}

TEST_F(BrowserOnScreen, WithUseMimesAVideoWithoutExtensionAndARedirectAreCaught) {
    if (!launchBrowser(true)) GTEST_SKIP() << "WebKit did not load a loopback page here";
    const std::string page = screen->theWeb()->request()->url;
    click("n");
    ASSERT_TRUE(waitFor([&] { return sheetShown(); }));
    EXPECT_EQ(screen->downloadURL(), server.url("/noext"));
    screen->actionSheet()->dismissWithClickedButtonIndex(screen->actionSheet()->cancelButtonIndex(), false);
    EXPECT_TRUE(waitFor([&] { return !screen->theWeb()->isLoading(); }));
    EXPECT_EQ(screen->theWeb()->request()->url, page);

    click("r");
    ASSERT_TRUE(waitFor([&] { return sheetShown(); }));
    EXPECT_EQ(screen->string(), server.url("/media/clip.mp4"));
}

TEST_F(BrowserOnScreen, AFormPostARuleFindsNothingInIsPostedOnceWithItsFields) {
    // The page's form is posted by the page; the site rule fetches the same
    // address with its own fields, finds no media and lets the form's POST load.
    server.get("/home", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<html><body><form id='f' action='/results.php' method='post'>"
            "<input name='q &amp; a' value='a &amp; b = &quot;c&quot; &#39;d&#39; caf&#233; 1+1'>"
            "<input name='empty' value=''></form></body></html>",
            "text/html");
    });
    server.post("/results.php", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><head><title>results</title></head><body>no player</body></html>",
                        "text/html");
    });
    if (!launchBrowser(false)) GTEST_SKIP() << "WebKit did not load a loopback page here";
    PlistValue::Dict rule{
        {"reqPost", PlistValue(true)},
        {"postKeys", PlistValue(PlistValue::Array{PlistValue(
                         PlistValue::Dict{{"key", PlistValue("op")}, {"defValue", PlistValue("rule")}})})},
        {"urlSubstrings", PlistValue(PlistValue::Array{PlistValue(PlistValue::Dict{
                              {"first", PlistValue("file=")}, {"second", PlistValue(".mp4")}})})}};
    HostListStore::shared().setList(PlistValue(PlistValue::Dict{{"127.0.0.1", PlistValue(rule)}}));

    screen->theWeb()->stringByEvaluatingJavaScriptFromString("document.getElementById('f').submit(); 'ok'");
    ASSERT_TRUE(waitFor([&] {
        return screen->theWeb()->stringByEvaluatingJavaScriptFromString("document.title") == "results";
    }));
    RunLoop::runFor(1);

    auto posts = server.requestsFor("/results.php");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].body, "op=rule");
    EXPECT_EQ(posts[1].header("Content-Type"), "application/x-www-form-urlencoded");
    WebRequest got;
    got.body = posts[1].body;
    EXPECT_EQ(got.formFields(),
              (WebRequest::FormFields{{"q & a", "a & b = \"c\" 'd' café 1+1"}, {"empty", ""}}))
        << posts[1].body;
    auto current = screen->theWeb()->request();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->url, server.url("/results.php"));
    EXPECT_EQ(current->method, "POST");
    EXPECT_FALSE(sheetShown());
}

// The page's session goes along with what the program fetches for it: a
// cookie the page's server set and one its script set travel with a download
// and with the player's own requests, a cookie the page drops stops
// travelling, and a lasting one is kept in the container.
TEST_F(BrowserOnScreen, ThePagesCookiesGoWithDownloadsAndThePlayer) {
    server.get("/home", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "fromheader=h; Path=/");
        res.set_content(
            "<html><body><script>document.cookie = 'fromscript=s; path=/; max-age=3600';</script>"
            "signed in</body></html>",
            "text/html");
    });
    server.get("/files/.*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(5000, 'z'), "application/zip");
    });
    if (!launchBrowser(false)) GTEST_SKIP() << "WebKit did not load a loopback page here";
    auto carriesBoth = [](const std::string& header) {
        return header.find("fromheader=h") != std::string::npos &&
               header.find("fromscript=s") != std::string::npos;
    };
    const std::string archive = server.url("/files/pack.zip");
    ASSERT_TRUE(waitFor([&] { return carriesBoth(CookieJar::shared().cookieHeaderFor(archive)); }));

    auto dl = DlMan::sharedInstance();
    dl->addDownload(archive, "pack.zip");
    ASSERT_TRUE(waitFor([&] {
        return dl->contentArray().size() == 1 &&
               dl->contentArray()[0].request->state() == HttpRequest::State::Finished;
    }));
    auto fetched = server.requestsFor("/files/pack.zip");
    ASSERT_FALSE(fetched.empty());
    for (const auto& request : fetched)
        EXPECT_TRUE(carriesBoth(request.header("Cookie"))) << request.header("Cookie");

    auto player = std::make_shared<MPMoviePlayerController>(*URL::parse(server.url("/files/film.mp4")));
    player->prepareToPlay();
    ASSERT_TRUE(waitFor([&] { return !server.requestsFor("/files/film.mp4").empty(); }));
    EXPECT_TRUE(carriesBoth(server.requestsFor("/files/film.mp4")[0].header("Cookie")));
    player.reset();

    EXPECT_NE(FileManager::readFile(CookieJar::containerFile()).value_or("").find("\tfromscript\ts"),
              std::string::npos);

    screen->theWeb()->stringByEvaluatingJavaScriptFromString(
        "document.cookie = 'fromscript=; path=/; max-age=0'; 'ok'");
    ASSERT_TRUE(waitFor([&] {
        return CookieJar::shared().cookieHeaderFor(archive).find("fromscript") == std::string::npos;
    }));
    EXPECT_NE(CookieJar::shared().cookieHeaderFor(archive).find("fromheader=h"), std::string::npos);

    // What a download's server sets or drops reaches the pages.
    server.get("/files/setter.zip", [](const httplib::Request&, httplib::Response& res) {
        res.headers.emplace("Set-Cookie", "fromdownload=d; Path=/; Max-Age=3600");
        res.headers.emplace("Set-Cookie", "fromheader=; Path=/; Max-Age=0");
        res.set_content(std::string(100, 'z'), "application/zip");
    });
    server.get("/echo", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>echo</body></html>", "text/html");
    });
    dl->addDownloadWithNSURL(server.url("/files/setter.zip"), "setter.zip");
    ASSERT_TRUE(waitFor([&] {
        auto entries = dl->contentArray();
        return entries.size() == 2 && std::all_of(entries.begin(), entries.end(), [](const auto& e) {
                   return e.request->state() == HttpRequest::State::Finished;
               });
    }));
    auto pageCookies = [&] {
        return screen->theWeb()->stringByEvaluatingJavaScriptFromString("document.cookie");
    };
    ASSERT_TRUE(waitFor([&] {
        std::string now = pageCookies();
        return now.find("fromdownload=d") != std::string::npos && now.find("fromheader") == std::string::npos;
    })) << pageCookies();
    screen->theWeb()->loadRequest(WebRequest(server.url("/echo")));
    ASSERT_TRUE(waitFor([&] { return !server.requestsFor("/echo").empty(); }));
    const std::string sent = server.requestsFor("/echo")[0].header("Cookie");
    EXPECT_NE(sent.find("fromdownload=d"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("fromheader"), std::string::npos) << sent;
}

// What the download folder holds, by name.
std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A page that clicks download links by itself, on timers, stores nothing: the
// first link the engine asks about is offered on the sheet, naming the file
// and its site, and the links clicked while it is up are dropped. Download
// then stores that one. (Which click the engine turns into a download first
// is its own affair: under load it can pass over one.)
TEST_F(BrowserOnScreen, DownloadLinksAPageClicksByItselfAreOfferedOnceAndStoredOnlyOnDownload) {
    server.get("/home", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<html><body><script>"
            "var names = ['evil.desktop', 'bashrc', '<b>x</b>.html', 'four', 'five', 'six'], n = 0;"
            "var timer = setInterval(function () {"
            "  var a = document.createElement('a');"
            "  a.href = '/dl/' + n; a.download = names[n];"
            "  document.body.appendChild(a); a.click();"
            "  if (++n === names.length) clearInterval(timer);"
            "}, 100);"
            "</script></body></html>",
            "text/html");
    });
    server.get("/dl/.*", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("payload of " + req.path, "application/octet-stream");
    });
    const std::string folder = DlMan::sharedInstance()->saveTo();
    const auto before = folderNames(folder);
    if (!launchBrowser(false)) GTEST_SKIP() << "WebKit did not load a loopback page here";
    ASSERT_TRUE(waitFor([&] { return sheetShown(); })) << "the page's download was not offered";
    const auto sheet = screen->actionSheet();
    const std::vector<std::string> names = {"evil.desktop", "bashrc", "<b>x</b>.html", "four", "five", "six"};
    std::optional<size_t> offered;
    for (size_t i = 0; i < names.size(); ++i)
        if (startsWith(sheet->title(),
                       "Options...\n" + URLResponse::sanitizeFilename(names[i]) + "\nfrom 127.0.0.1"))
            offered = i;
    ASSERT_TRUE(offered) << "the sheet names no link of the page and its site: " << sheet->title();
    const std::string name = URLResponse::sanitizeFilename(names[*offered]);
    const std::string path = "/dl/" + std::to_string(*offered);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Download");
    // Every link was fetched by the engine and given up; none was stored.
    ASSERT_TRUE(waitFor([&] { return server.requestsFor("/dl/5").size() == 1; }));
    // A dropped request leaves nothing to wait for but a log line: the last
    // answer gets a moment to reach the engine.
    RunLoop::runFor(0.5);
    auto dl = DlMan::sharedInstance();
    EXPECT_TRUE(dl->contentArray().empty());
    EXPECT_EQ(folderNames(folder), before);
    EXPECT_EQ(screen->actionSheet(), sheet) << "a later link replaced the sheet";
    EXPECT_EQ(UiDriver().visibleActionSheets().size(), 1u);

    UiDriver ui;
    ASSERT_TRUE(ui.pressAlertButton("Download")) << ui.lastError();
    ASSERT_TRUE(waitFor([&] {
        return dl->contentArray().size() == 1 &&
               dl->contentArray()[0].request->state() == HttpRequest::State::Finished;
    }));
    EXPECT_EQ(FileManager::readFile(FileManager::join(folder, name)), "payload of " + path);
    EXPECT_EQ(server.requestsFor(path).size(), 2u);
    EXPECT_FALSE(sheetShown());
}

// A download link the page clicks by itself whose answer is an attachment is
// offered under the attachment's name; the engine's own transfer of it ends
// at once (an endless one cannot fill the disk), Cancel stores nothing, and a
// later Download stores it.
TEST_F(BrowserOnScreen, AnAttachmentAnswerIsOfferedAndTheEnginesTransferOfItEnds) {
    server.get("/home", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<html><body><script>setTimeout(function () {"
            "  var a = document.createElement('a'); a.href = '/attach'; a.download = '';"
            "  document.body.appendChild(a); a.click();"
            "}, 100);</script></body></html>",
            "text/html");
    });
    std::atomic<int> served{0};
    std::atomic<bool> endlessEnded{false};
    server.get("/attach", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"bashrc\"");
        if (served++ > 0) {
            res.set_content("attached", "application/octet-stream");
            return;
        }
        // Endless, until the reader goes away.
        res.set_chunked_content_provider(
            "application/octet-stream",
            [](size_t, httplib::DataSink& sink) {
                static const std::string chunk(64 * 1024, 'e');
                return sink.write(chunk.data(), chunk.size());
            },
            [&](bool) { endlessEnded = true; });
    });
    const std::string folder = DlMan::sharedInstance()->saveTo();
    const auto before = folderNames(folder);
    if (!launchBrowser(false)) GTEST_SKIP() << "WebKit did not load a loopback page here";
    ASSERT_TRUE(waitFor([&] { return sheetShown(); })) << "the attachment was not offered";
    EXPECT_EQ(screen->actionSheet()->title(), "Options...\nbashrc\nfrom 127.0.0.1");
    EXPECT_TRUE(waitFor([&] { return endlessEnded.load(); })) << "the engine still reads the endless answer";
    auto dl = DlMan::sharedInstance();
    EXPECT_TRUE(dl->contentArray().empty());
    EXPECT_EQ(folderNames(folder), before);

    UiDriver ui;
    ASSERT_TRUE(ui.pressAlertButton("Cancel")) << ui.lastError();
    EXPECT_TRUE(dl->contentArray().empty());
    EXPECT_EQ(folderNames(folder), before);

    // Asked again, and this time chosen.
    screen->theWeb()->loadRequest(WebRequest(server.url("/home")));
    ASSERT_TRUE(waitFor([&] { return sheetShown(); }));
    ASSERT_TRUE(ui.pressAlertButton("Download")) << ui.lastError();
    ASSERT_TRUE(waitFor([&] {
        return dl->contentArray().size() == 1 &&
               dl->contentArray()[0].request->state() == HttpRequest::State::Finished;
    }));
    EXPECT_EQ(FileManager::readFile(FileManager::join(folder, "bashrc")), "attached");
}

}  // namespace
}  // namespace tdl::testing
