// The browser with WebKitGTK in a real window (under Xvfb) on a loopback
// site: a followed .mp4 link opens the action sheet (screenshot), Download
// adds a transfer that completes, a tarskdl: link adds a favourite, and with
// "use_mimes" on a video without extension and a redirect to a video are caught.
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>

#include "TABookmarksManager/TABookmarksManager.h"
#include "app/HostListLoader.h"
#include "browser/HostListStore.h"
#include "browser/TAWebView.h"
#include "downloads/DlMan.h"
#include "downloads/TransferEntry.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/net/CookieJar.h"
#include "platform/net/HttpRequest.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/UiDriver.h"
#include "platform/ui/ActionSheet.h"
#include "tests/app/WindowedAppTest.h"

namespace tdl::testing {
namespace {

namespace fs = std::filesystem;

class BrowserOnScreen : public WindowedAppTest {
  protected:
    void SetUp() override {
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

    std::shared_ptr<siteView> screen;
    LoopbackServer server;
};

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

}  // namespace
}  // namespace tdl::testing
