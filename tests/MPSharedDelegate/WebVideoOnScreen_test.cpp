// A page's own <video> in WebKitGTK (under Xvfb, against a loopback site):
// when it goes full screen the coordinator gets its player and puts the speed
// panel over it; the panel sets the element's playbackRate (pitch kept), and
// Done pauses it and leaves full screen. The player covers the program's
// views under it, on screen and for a screen reader.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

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
        // The same video before it loads: its element draws a green poster.
        server.get("/poster", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<html><body style='margin:0;background:black'><video id='v' src='/clip.webm' "
                "preload='none' controls muted poster=\"data:image/svg+xml,<svg "
                "xmlns='http://www.w3.org/2000/svg' width='160' height='120'><rect width='160' "
                "height='120' fill='%2300ff00'/></svg>\"></video></body></html>",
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

// WebKit builds its own control bar over a video in DOM full screen whatever
// its controls attribute says, and no style sheet reaches it; the player's
// transport bar stands there instead. With the player's controls hidden, the
// window should show the element's own picture (its green poster) and nothing
// else, and at exit the page's video has its controls and its own style back,
// drawn in the page.
TEST_F(WebVideoOnScreen, WebKitsOwnControlsAreNotDrawnUnderThePlayer) {
    web->loadRequest(WebRequest(server.url("/poster")));
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            return !web->isLoading() && eval("document.readyState") == "complete" &&
                   eval("document.getElementById('v') !== null") == "true";
        },
        kTimeout));
    // What the window draws: pixels of the poster's green, and lit pixels of any other colour.
    struct Census {
        int green = 0, other = 0;
    };
    auto census = [&] {
        Census c;
        shell->flush();
        GdkTexture* texture = renderWidgetToTexture(shell->screen());
        if (!texture) return c;
        const int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
        std::vector<guchar> px(size_t(w) * size_t(h) * 4);
        gdk_texture_download(texture, px.data(), size_t(w) * 4);
        g_object_unref(texture);
        for (size_t i = 0; i < px.size(); i += 4) {
            const int b = px[i], g = px[i + 1], r = px[i + 2];
            if (g > 200 && r < 60 && b < 60)
                ++c.green;
            else if (std::max({r, g, b}) > 40)
                ++c.other;
        }
        return c;
    };
    Census inlineView;
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            inlineView = census();
            return inlineView.green > 0 && inlineView.other > 0;
        },
        kTimeout))
        << "the page's video with its controls is not drawn: green " << inlineView.green << ", other "
        << inlineView.other;

    eval("document.getElementById('v').webkitEnterFullscreen()");
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            auto c = web->videoFullScreenController();
            return c && c->isFullScreen();
        },
        kTimeout));
    auto controller = web->videoFullScreenController();
    // The player's controls are kept hidden (the coordinator asks for them a
    // moment after the video went full screen) while the window is looked at.
    Census seen;
    EXPECT_TRUE(RunLoop::runUntil(
        [&] {
            if (!controller->overlayView()->isHidden()) controller->hideOverlayAnimated();
            seen = census();
            return seen.green > 0 && seen.other == 0;
        },
        10))
        << "under the player: " << seen.green << " pixels of the video's picture, " << seen.other
        << " lit pixels of something else";
    const std::string shot = std::string(TDL_BINARY_DIR) + "/screenshots/web-video-full-screen.png";
    std::filesystem::create_directories(std::filesystem::path(shot).parent_path());
    shell->saveScreenshot(shot);

    controller->player()->endPlayback();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !web->videoFullScreenController(); }, kTimeout));
    EXPECT_EQ(eval("document.getElementById('v').controls"), "true");
    EXPECT_EQ(eval("String(document.getElementById('v').getAttribute('style'))"), "null");
    Census after;
    EXPECT_TRUE(RunLoop::runUntil(
        [&] {
            after = census();
            return after.green > 0 && after.other > 0;
        },
        kTimeout))
        << "the page's controls did not come back: green " << after.green << ", other " << after.other;
}

}  // namespace
}  // namespace tdl
