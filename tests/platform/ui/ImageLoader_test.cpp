/*
 * Tests ImageLoader against a local HTTP server. Each test asks loadImage to fill an ImageView
 * from a URL, then spins the run loop until the completion runs or the view's image changes. The
 * fixture empties the loader's memory cache and registers two routes: one answers at once with a
 * 2x2 PNG, and one "held" route whose handler blocks until the test releases the server. The held
 * route lets a test decide when an answer arrives relative to a later load, a cancel or the view's
 * destruction. The completion receives the decoded image, or null on failure, in which case the
 * view keeps the placeholder.
 */
#include "platform/ui/ImageLoader.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/ReservedPort.h"
#include "platform/testing/TemporaryContainer.h"

using tdl::Image;
using tdl::ImageLoader;
using tdl::ImageView;
using tdl::LoopbackServer;

namespace {

// A real PNG of the given size, in one colour.
std::string pngBytes(int w, int h, uint8_t red) {
    // Four bytes per pixel in RGBA order, all zero at first, so green and blue stay 0; a 2x2 image
    // is 16 bytes.
    std::vector<uint8_t> px(static_cast<size_t>(w * h * 4));
    // Steps one pixel at a time and sets only its red and alpha bytes.
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = red;
        px[i + 3] = 255;
    }
    // The buffer holds exactly w*h*4 bytes, so fromRGBA yields an image whose PNG encoding is
    // returned.
    return Image::fromRGBA(w, h, std::move(px))->pngData();
}

// A real Windows icon, the format of most favicon.ico files.
std::string icoBytes(int size) {
    // An RGB pixbuf with alpha and 8 bits per sample, square, so the decoded icon's width can be
    // checked against size.
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    gdk_pixbuf_fill(pb, 0x3366ccff);
    gchar* buf = nullptr;
    gsize len = 0;
    // If gdk-pixbuf cannot write ICO, the result is an empty string, which the favicon test
    // rejects with ASSERT_FALSE.
    gboolean ok = gdk_pixbuf_save_to_buffer(pb, &buf, &len, "ico", nullptr, nullptr);
    // The saved bytes live in buf, not in the pixbuf, so the pixbuf can be released before they
    // are copied.
    g_object_unref(pb);
    std::string out = ok ? std::string(buf, len) : std::string();
    g_free(buf);
    return out;
}

class ImageLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The cache survives between tests; without clearing it, an image from an earlier test
        // could be served with no request, and the favicon test's request count would be off.
        ImageLoader::clearMemoryCache();
        placeholder = Image::fromRGBA(1, 1, {0, 0, 0, 255});
        server.get("/red.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(pngBytes(2, 2, 255), "image/png");
        });
        // The handler thread parks in waitForRelease, which is what blockedCount counts. Its 4x4
        // answer with red 10 differs from /red.png's 2x2 answer, so a test can tell which load
        // filled a view.
        server.get("/held/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            server.waitForRelease();
            res.set_content(pngBytes(4, 4, 10), "image/png");
            (void)req;
        });
    }

    // Polls the run loop with a limit of 10 until exactly n requests are parked; returns false on
    // timeout so callers can ASSERT on it.
    bool waitBlocked(int n) {
        return tdl::RunLoop::runUntil([&] { return server.blockedCount() == n; }, 10);
    }

    tdl::TemporaryContainer container;
    LoopbackServer server;
    std::shared_ptr<Image> placeholder;
};

TEST_F(ImageLoaderTest, ShowsPlaceholderAtOnceThenTheImage) {
    auto view = std::make_shared<ImageView>();
    std::shared_ptr<Image> delivered;
    bool called = false;
    // loadImage puts the placeholder on the view before it returns, as the next check shows.
    ImageLoader::loadImage(*view, server.url("/held/a.png"), placeholder,
                           [&](const std::shared_ptr<Image>& img) {
                               called = true;
                               delivered = img;
                           });
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_TRUE(ImageLoader::isLoading(*view));
    // Waiting until the request is parked makes the following placeholder check mean "answer
    // pending", not "request not yet sent".
    ASSERT_TRUE(waitBlocked(1));
    EXPECT_EQ(view->image(), placeholder) << "still waiting for the answer";

    server.release();
    ASSERT_TRUE(tdl::RunLoop::runUntil([&] { return called; }, 10));
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image(), delivered);
    EXPECT_EQ(view->image()->pixelWidth(), 4);
    // The first byte is the red channel of the first pixel, the held route's value.
    EXPECT_EQ(view->image()->rgba()[0], 10);
    EXPECT_FALSE(ImageLoader::isLoading(*view));
}

TEST_F(ImageLoaderTest, FailedLoadsKeepThePlaceholder) {
    server.get("/missing.png", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content(pngBytes(2, 2, 1), "image/png");  // an image body, but an error status
    });
    server.get("/page.png", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>not an image</html>", "image/png");
    });
    server.get("/empty.png",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("", "image/png"); });
    tdl::ReservedPort nobody;  // bound, never listening
    const std::string refused = nobody.url("/x.png");
    // Six failures: an error status with a valid image body, an HTML body, an empty body, a port
    // with no listener, a string that is no URL, and an empty string. Each one must still call
    // back with null and leave the placeholder.
    for (const std::string& url :
         {server.url("/missing.png"), server.url("/page.png"), server.url("/empty.png"), refused,
          std::string("not an address"), std::string()}) {
        auto view = std::make_shared<ImageView>();
        bool called = false;
        // Starting from the placeholder, the later null check proves the completion itself wrote
        // null.
        std::shared_ptr<Image> delivered = placeholder;
        ImageLoader::loadImage(*view, url, placeholder, [&](const std::shared_ptr<Image>& img) {
            called = true;
            delivered = img;
        });
        // Even for an unusable URL the completion may come later, so the run loop is spun rather
        // than checked at once.
        ASSERT_TRUE(tdl::RunLoop::runUntil([&] { return called; }, 10)) << url;
        EXPECT_EQ(delivered, nullptr) << url;
        EXPECT_EQ(view->image(), placeholder) << url;
        EXPECT_FALSE(ImageLoader::isLoading(*view)) << url;
    }
}

TEST_F(ImageLoaderTest, LaterLoadOnTheSameViewWinsEvenWhenTheEarlierAnswersLater) {
    auto view = std::make_shared<ImageView>();
    int firstCalls = 0;
    bool secondDone = false;
    ImageLoader::loadImage(*view, server.url("/held/first.png"), placeholder,
                           [&](const std::shared_ptr<Image>&) { ++firstCalls; });
    // The first load stays parked in the server while the second is started on the same view.
    ASSERT_TRUE(waitBlocked(1));

    auto otherPlaceholder = Image::fromRGBA(1, 1, {9, 9, 9, 255});
    ImageLoader::loadImage(*view, server.url("/red.png"), otherPlaceholder,
                           [&](const std::shared_ptr<Image>&) { secondDone = true; });
    // The newer load's placeholder replaces the older one at once.
    EXPECT_EQ(view->image(), otherPlaceholder);
    ASSERT_TRUE(tdl::RunLoop::runUntil([&] { return secondDone; }, 10));
    auto shown = view->image();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pixelWidth(), 2);

    // The first answer now arrives; it must not replace the newer image.
    server.release();
    // Once the held handler has returned, runFor gives the loader time to deliver the stale answer
    // if it would; the view must still show the 2-pixel image.
    ASSERT_TRUE(tdl::RunLoop::runUntil([&] { return server.blockedCount() == 0; }, 10));
    tdl::RunLoop::runFor(0.5);
    EXPECT_EQ(view->image(), shown);
    // A superseded load calls its completion not at all, not even with null.
    EXPECT_EQ(firstCalls, 0);
}

TEST_F(ImageLoaderTest, ViewsLoadIndependently) {
    auto a = std::make_shared<ImageView>();
    auto b = std::make_shared<ImageView>();
    ImageLoader::loadImage(*a, server.url("/held/a.png"), placeholder);
    ImageLoader::loadImage(*b, server.url("/red.png"), placeholder);
    // b's answer arrives while a's request is parked, so a still shows the placeholder.
    ASSERT_TRUE(tdl::RunLoop::runUntil([&] { return b->image() != placeholder; }, 10));
    EXPECT_EQ(a->image(), placeholder);
    server.release();
    ASSERT_TRUE(tdl::RunLoop::runUntil([&] { return a->image() != placeholder; }, 10));
    EXPECT_EQ(a->image()->pixelWidth(), 4);
    EXPECT_EQ(b->image()->pixelWidth(), 2);
}

TEST_F(ImageLoaderTest, CancelAndDestroyedViewsDropTheAnswer) {
    auto kept = std::make_shared<ImageView>();
    auto dropped = std::make_shared<ImageView>();
    bool keptCalled = false, droppedCalled = false;
    ImageLoader::loadImage(*kept, server.url("/held/k.png"), placeholder,
                           [&](const std::shared_ptr<Image>&) { keptCalled = true; });
    ImageLoader::loadImage(*dropped, server.url("/held/d.png"), placeholder,
                           [&](const std::shared_ptr<Image>&) { droppedCalled = true; });
    // Both requests must be parked before the cancel and the reset, so both answers arrive
    // afterwards.
    ASSERT_TRUE(waitBlocked(2));
    // cancel clears the loading state at once, without waiting for the answer.
    ImageLoader::cancel(*kept);
    EXPECT_FALSE(ImageLoader::isLoading(*kept));
    // Releases the test's owning pointer while its request is in flight; its completion must never
    // run.
    dropped.reset();
    server.release();
    ASSERT_TRUE(tdl::RunLoop::runUntil([&] { return server.blockedCount() == 0; }, 10));
    tdl::RunLoop::runFor(0.5);
    EXPECT_FALSE(keptCalled);
    EXPECT_FALSE(droppedCalled);
    EXPECT_EQ(kept->image(), placeholder);
}

TEST_F(ImageLoaderTest, FaviconIcoDecodesAndRepeatsComeFromMemory) {
    std::string ico = icoBytes(16);
    ASSERT_FALSE(ico.empty());
    server.get("/favicon.ico", [ico](const httplib::Request&, httplib::Response& res) {
        res.set_content(ico, "image/vnd.microsoft.icon");
    });
    auto first = std::make_shared<ImageView>();
    ImageLoader::loadImage(*first, server.url("/favicon.ico"), placeholder);
    ASSERT_TRUE(tdl::RunLoop::runUntil([&] { return first->image() != placeholder; }, 10));
    EXPECT_EQ(first->image()->pixelWidth(), 16);

    // A reused cell asking for the same icon gets it at once, without a request.
    auto second = std::make_shared<ImageView>();
    // The second view gets the very same Image object synchronously from the memory cache, and the
    // server has seen only one request.
    ImageLoader::loadImage(*second, server.url("/favicon.ico"), placeholder);
    EXPECT_EQ(second->image(), first->image());
    EXPECT_FALSE(ImageLoader::isLoading(*second));
    EXPECT_EQ(server.requestsFor("/favicon.ico").size(), 1u);
}

TEST_F(ImageLoaderTest, ViewWithoutSharedOwnerGetsOnlyThePlaceholder) {
    ImageView local;
    bool called = false;
    std::shared_ptr<Image> delivered = placeholder;
    // The view lives on the stack with no shared owner; the completion runs with null before
    // loadImage returns and only the placeholder is shown.
    ImageLoader::loadImage(local, server.url("/red.png"), placeholder,
                           [&](const std::shared_ptr<Image>& img) {
                               called = true;
                               delivered = img;
                           });
    EXPECT_TRUE(called);
    EXPECT_EQ(delivered, nullptr);
    EXPECT_EQ(local.image(), placeholder);
    EXPECT_FALSE(ImageLoader::isLoading(local));
}

}  // namespace
