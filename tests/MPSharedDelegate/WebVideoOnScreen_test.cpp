// A page's own <video> in WebKitGTK (under Xvfb, against a loopback site):
// when it goes full screen the coordinator gets its player and puts the speed
// panel over it; the panel sets the element's playbackRate (pitch kept), and
// Done pauses it and leaves full screen. The player covers the program's
// views under it, on screen and for a screen reader.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TASliderView/PLVValueTrackingSlider.h"
#include "platform/gtk/GtkShell.h"
#include "platform/gtk/ViewMirror.h"
#include "platform/gtk/WebKitEngine.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/web/WebVideoFullScreenController.h"
#include "platform/web/WebView.h"
#include "tests/MPSharedDelegate/VideoTestSupport.h"

namespace tdl {
namespace {

constexpr double kTimeout = 60;

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class WebVideoOnScreen : public videotest::VideoWorld {
  protected:
    void SetUp() override {
        if (!gtk_is_initialized() && !gtk_init_check()) GTEST_SKIP() << "no display";
        VideoWorld::SetUp();
        test::FilmSpec spec;
        spec.container = "webm";
        std::string film = test::testFilm(spec);
        ASSERT_FALSE(film.empty());
        LoopbackServer::Resource clip;
        clip.body = fileBytes(film);
        clip.contentType = "video/webm";
        server.serve("/clip.webm", clip);
        server.get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<html><body><video id='v' src='/clip.webm' controls muted loop></video></body></html>",
                "text/html");
        });
        shell = std::make_unique<GtkShell>();
        web = std::make_shared<WebView>(Rect(0, 0, 320, 480), std::make_unique<WebKitEngine>());
        root->view()->addSubview(web);
        web->loadRequest(WebRequest(server.url("/page")));
        if (!RunLoop::runUntil([&] { return !web->isLoading() && eval("document.readyState") == "complete"; },
                               kTimeout))
            GTEST_SKIP() << "WebKit did not load a loopback page (its web process may not start here)";
    }
    void TearDown() override {
        web.reset();
        shell.reset();
        VideoWorld::TearDown();
    }
    std::string eval(const std::string& script) {
        return web->stringByEvaluatingJavaScriptFromString(script);
    }
    // The user starts the video (a script from the program counts as the user's gesture).
    bool videoPlays() {
        eval("document.getElementById('v').play()");
        return RunLoop::runUntil(
            [&] { return eval("document.getElementById('v').currentTime > 0.3") == "true"; }, kTimeout);
    }

    LoopbackServer server;
    std::unique_ptr<GtkShell> shell;
    std::shared_ptr<WebView> web;
};

TEST_F(WebVideoOnScreen, ThePanelSetsThePagesVideoRateAndDoneLeavesFullScreen) {
    ASSERT_TRUE(videoPlays()) << "WebKit could not play the WebM clip here";
    // The page's own full-screen button (a script from the program counts as the user's gesture).
    eval("document.getElementById('v').webkitEnterFullscreen()");
    ASSERT_TRUE(RunLoop::runUntil([&] { return !coordinator->temporaryAVPlayer.expired(); }, kTimeout));
    auto controller = web->videoFullScreenController();
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->isFullScreen());
    auto player = coordinator->temporaryAVPlayer.lock();
    EXPECT_EQ(player->currentItemURL().value_or(""), server.url("/clip.webm"));

    // The panel lies on the web video's overlay.
    ASSERT_TRUE(coordinator->sliderView);
    EXPECT_EQ(coordinator->sliderView->superviewPointer(), controller->overlayView().get());
    auto slider = coordinator->sliderView->speedControlSlider();
    slider->setValue(1.5f);
    EXPECT_TRUE(RunLoop::runUntil([&] { return eval("document.getElementById('v').playbackRate") == "1.5"; },
                                  kTimeout))
        << "playbackRate " << eval("document.getElementById('v').playbackRate");
    EXPECT_EQ(eval("document.getElementById('v').preservesPitch"), "true");
    // The element's reports reach the player the coordinator reads.
    EXPECT_TRUE(RunLoop::runUntil([&] { return player->rate() == 1.5f; }, kTimeout)) << player->rate();
    double before = player->currentTime();
    EXPECT_TRUE(RunLoop::runUntil([&] { return player->currentTime() > before; }, kTimeout));

    // Done: the element pauses and leaves full screen; the web view is back in the page.
    controller->player()->endPlayback();
    EXPECT_TRUE(RunLoop::runUntil([&] { return !web->videoFullScreenController(); }, kTimeout));
    EXPECT_EQ(eval("document.getElementById('v').paused"), "true");
    EXPECT_EQ(eval("document.fullscreenElement === null"), "true");
    EXPECT_EQ(web->superviewPointer(), root->view().get());
    EXPECT_TRUE(coordinator->temporaryAVPlayer.expired());
}

// A button laid over the page (as the browser's round menu is) and a label of
// the screen under the page are neither drawn nor announced while the video
// is at full screen; both come back when the video leaves full screen.
TEST_F(WebVideoOnScreen, TheFullScreenPlayerCoversEverythingUnderIt) {
    auto menu = std::make_shared<Button>(Rect(250, 400, 50, 50), ButtonType::Custom);
    menu->setTitle("Menu");
    web->addSubview(menu);
    auto under = std::make_shared<Label>(Rect(10, 10, 200, 30));
    under->setText("Under the page");
    root->view()->insertSubview(under, 0);
    ASSERT_TRUE(videoPlays()) << "WebKit could not play the WebM clip here";
    eval("document.getElementById('v').pause(); document.getElementById('v').webkitEnterFullscreen()");
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            auto c = web->videoFullScreenController();
            return c && c->isFullScreen();
        },
        kTimeout));
    auto controller = web->videoFullScreenController();

    auto drawn = [&](const View& v) {
        GtkWidget* box = shell->mirror().widgetForView(&v);
        return box && gtk_widget_get_mapped(box);
    };
    // Hidden in the window, and so left out of the accessibility tree (GTK presents no hidden widget).
    EXPECT_TRUE(RunLoop::runUntil(
        [&] {
            shell->flush();
            return !drawn(*menu) && !drawn(*under);
        },
        kTimeout))
        << "drawn under the full-screen player:" << (drawn(*menu) ? " the button over the page" : "")
        << (drawn(*under) ? " the screen's label" : "");

    controller->player()->endPlayback();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !web->videoFullScreenController(); }, kTimeout));
    EXPECT_TRUE(RunLoop::runUntil(
        [&] {
            shell->flush();
            return drawn(*menu) && drawn(*under);
        },
        kTimeout))
        << "what the player covered did not come back";
}

}  // namespace
}  // namespace tdl
