#pragma once
// The launched program with its browser on a loopback site: a later launch
// (no demo page) whose home page is served here, the headless page engine,
// and helpers to tap links and wait for the page view.
#include <gtest/gtest.h>

#include <string>

#include "browser/HostListStore.h"
#include "browser/TAWebView.h"
#include "browser/siteView.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/UiDriver.h"
#include "platform/ui/ActionSheet.h"
#include "platform/web/HeadlessWebEngine.h"
#include "tests/app/AppTestSupport.h"

namespace tdl::testing {

inline httplib::Server::Handler servePage(const std::string& body, const std::string& type = "text/html") {
    return [body, type](const httplib::Request&, httplib::Response& res) { res.set_content(body, type); };
}

class BrowserTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        server.get("/home", servePage("<p>home</p>"));
        server.get("/page.html", servePage("<p>page</p>"));
        server.get(".*\\.(mp4|MP4|mp3|m4v|pdf|zip)", servePage(std::string(1000, 'x'), "video/mp4"));
    }

    // A later launch: the settings as the user left them, the home page here.
    void launchBrowser(bool useMimes = false) {
        UserDefaults::standard().setBool("use_mimes", useMimes);
        UserDefaults::standard().setBool("firstLaunchDemo", true);
        UserDefaults::standard().setBool("demoAddedToFavorites", true);
        UserDefaults::standard().setString("TDL_HOME_PAGE", server.url("/home"));
        launch();
        screen = siteView::sharedInstance();
        web = screen->theWeb();
        waitForPage();
    }

    // The host list the program works with.
    static void useHostList(PlistValue::Dict list) {
        HostListStore::shared().setList(PlistValue(std::move(list)));
    }

    HeadlessWebEngine& engine() { return dynamic_cast<HeadlessWebEngine&>(web->engine()); }
    void waitForPage() {
        ASSERT_TRUE(RunLoop::runUntil([&] { return !web->isLoading(); }, 30));
        RunLoop::drain();
    }
    void tapLink(const std::string& path) {
        engine().simulateLinkClick(path.rfind("http", 0) == 0 ? path : server.url(path));
        waitForPage();
    }
    bool requested(const std::string& path) const { return !server.requestsFor(path).empty(); }
    // The titles of the action sheet on screen, cancel last; empty when none is shown.
    std::vector<std::string> sheetButtons() const {
        std::vector<std::string> out;
        auto sheet = screen->actionSheet();
        if (!sheet || !sheet->isVisible()) return out;
        for (int i = 0; i < sheet->numberOfButtons(); ++i) out.push_back(sheet->buttonTitleAtIndex(i));
        return out;
    }
    void dismissSheet() {
        if (auto sheet = screen->actionSheet(); sheet && sheet->isVisible())
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
    }
    std::string current() const { return web->request() ? web->request()->url : ""; }

    static std::vector<std::string> fullSheet() {
        return {"Download", "Play", "Go To Link", "Open in Browser", "Cancel"};
    }
    static std::vector<std::string> shortSheet() { return {"Download", "Open in Browser", "Cancel"}; }

    LoopbackServer server;
    std::shared_ptr<siteView> screen;
    std::shared_ptr<TAWebView> web;
};

}  // namespace tdl::testing
