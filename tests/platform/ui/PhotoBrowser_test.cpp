// Photo browser: pages for real image files, decoding off the main thread,
// paging by jump, arrows and drags, title and toolbar.
#include "platform/ui/PhotoBrowser.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/OversizedImages.h"
#include "platform/testing/TemporaryContainer.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"

using namespace tdl;
namespace fs = std::filesystem;

namespace {
class PhotoBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = scratch.path();
        for (int i = 0; i < 2; ++i) {
            GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 8 + i, 6);
            gdk_pixbuf_fill(pb, 0x336699ffu);
            std::string path = (dir / ("p" + std::to_string(i) + ".png")).string();
            ASSERT_TRUE(gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr));
            g_object_unref(pb);
            photos.push_back(Photo::withFilePath(path));
        }
        std::ofstream(dir / "broken.jpg") << "not a jpeg";
        photos.push_back(Photo::withFilePath((dir / "broken.jpg").string()));
    }
    TemporaryContainer scratch{TemporaryContainer::Folder};
    fs::path dir;
    std::vector<std::shared_ptr<Photo>> photos;
};
}  // namespace

TEST_F(PhotoBrowserTest, PhotosDecodeInTheBackgroundAndFailuresStayEmpty) {
    bool done0 = false, done2 = false;
    photos[0]->loadInBackground([&] { done0 = true; });
    photos[2]->loadInBackground([&] { done2 = true; });
    EXPECT_EQ(photos[0]->state(), Photo::State::Loading);
    EXPECT_EQ(photos[0]->image(), nullptr);  // still loading: nothing to save yet
    ASSERT_TRUE(RunLoop::runUntil([&] { return done0 && done2; }, 10.0));
    EXPECT_EQ(photos[0]->state(), Photo::State::Loaded);
    ASSERT_TRUE(photos[0]->image());
    EXPECT_EQ(photos[0]->image()->size(), (Size{8, 6}));
    EXPECT_EQ(photos[2]->state(), Photo::State::Failed);
    EXPECT_EQ(photos[2]->image(), nullptr);
    bool again = false;
    photos[0]->loadInBackground([&] { again = true; });  // already loaded: at once
    EXPECT_TRUE(again);
}

// A photo is decoded no larger than twice the screen (320 x 480 points on
// the phone), and a file whose header claims more pixels than the limit is
// refused before any decoding, as a broken file is.
TEST_F(PhotoBrowserTest, PhotosDecodeToTheScreenAndOversizedHeadersAreRefused) {
    ASSERT_EQ(Device::current().screenSize(), (Size{320, 480}));
    auto save = [&](const std::string& name, int width, int height, const char* type) {
        GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
        gdk_pixbuf_fill(pb, 0x808080ffu);
        const std::string path = (dir / name).string();
        EXPECT_TRUE(gdk_pixbuf_save(pb, path.c_str(), type, nullptr, nullptr));
        g_object_unref(pb);
        return path;
    };
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    struct Case {
        std::string path;
        int width, height;  // 0 x 0: refused
    } cases[] = {
        {save("wide.jpg", 3000, 2000, "jpeg"), 640, 427},
        {save("tall.png", 1000, 3000, "png"), 320, 960},
        {save("small.png", 30, 20, "png"), 30, 20},
        // Header and data agree: 81 million black pixels in 10 KB.
        {write("claims.png", test::pngClaiming(9000, 9000)), 0, 0},
        // 16 x 16 pixels of data under a header of 9000 x 9000.
        {write("claims.jpg", test::jpegClaiming(9000, 9000)), 0, 0},
    };
    for (const auto& c : cases) {
        auto photo = Photo::withFilePath(c.path);
        bool done = false;
        photo->loadInBackground([&] { done = true; });
        ASSERT_TRUE(RunLoop::runUntil([&] { return done; }, 60.0)) << c.path;
        if (c.width == 0) {
            EXPECT_EQ(photo->state(), Photo::State::Failed) << c.path;
            EXPECT_EQ(photo->image(), nullptr) << c.path;
            continue;
        }
        ASSERT_TRUE(photo->image()) << c.path;
        EXPECT_EQ(photo->image()->pixelWidth(), c.width) << c.path;
        EXPECT_EQ(photo->image()->pixelHeight(), c.height) << c.path;
    }
    // The limit holds for every decoding of a file, not only the viewer's.
    EXPECT_EQ(Image::fromFile((dir / "claims.png").string()), nullptr);
    EXPECT_EQ(Image::fromFile((dir / "claims.jpg").string()), nullptr);
}

// Closing the browser stops its decodings: their results are dropped and a
// later opening decodes again.
TEST_F(PhotoBrowserTest, ClosingTheBrowserCancelsItsDecodings) {
    auto browser = std::make_shared<PhotoBrowser>(photos);
    auto nav = std::make_shared<NavigationController>(browser);
    browser->view()->setFrame(Rect(0, 0, 320, 436));
    EXPECT_EQ(photos[0]->state(), Photo::State::Loading);
    browser->viewWillDisappear(false);
    browser->viewDidDisappear(false);
    for (const auto& photo : photos) EXPECT_EQ(photo->state(), Photo::State::NotLoaded);
    RunLoop::runFor(0.5);
    for (const auto& photo : photos) EXPECT_EQ(photo->state(), Photo::State::NotLoaded) << "a late result";

    browser->viewWillAppear(false);
    ASSERT_TRUE(RunLoop::runUntil([&] { return photos[0]->state() == Photo::State::Loaded; }, 10.0));
    EXPECT_TRUE(browser->imageViewAtIndex(0)->image());
}

TEST_F(PhotoBrowserTest, OpensOnTheInitialPageAndPagesWithArrowsJumpsAndDrags) {
    auto browser = std::make_shared<PhotoBrowser>(photos);
    browser->setInitialPageIndex(1);
    auto nav = std::make_shared<NavigationController>(browser);
    auto root = browser->view();
    root->setFrame(Rect(0, 0, 320, 436));
    root->layoutIfNeeded();
    auto scroll = browser->pagingScrollView();
    EXPECT_EQ(browser->currentPageIndex(), 1u);
    EXPECT_EQ(browser->title(), "2 of 3");
    EXPECT_EQ(scroll->contentSize(), (Size{960, 436}));
    EXPECT_EQ(scroll->contentOffset(), (Point{320, 0}));
    EXPECT_EQ(browser->imageViewAtIndex(2)->frame(), Rect(640, 0, 320, 436));

    // The page on screen and its neighbours get their images.
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            return browser->imageViewAtIndex(0)->image() && browser->imageViewAtIndex(1)->image() &&
                   photos[2]->state() == Photo::State::Failed;
        },
        10.0));
    EXPECT_EQ(browser->imageViewAtIndex(1)->image(), photos[1]->image());
    EXPECT_EQ(browser->imageViewAtIndex(2)->image(), nullptr);

    ASSERT_EQ(browser->toolbarItems().size(), 5u);
    browser->nextButton()->performAction();
    EXPECT_EQ(browser->currentPageIndex(), 2u);
    EXPECT_FALSE(browser->nextButton()->isEnabled());
    browser->nextButton()->performAction();  // at the end: stays
    EXPECT_EQ(browser->currentPageIndex(), 2u);
    browser->setCurrentPageIndex(99);  // clamped
    EXPECT_EQ(browser->currentPageIndex(), 2u);
    browser->setCurrentPageIndex(0);
    EXPECT_FALSE(browser->previousButton()->isEnabled());
    EXPECT_EQ(browser->title(), "1 of 3");

    scroll->dragFromUser({400, 0});  // past the middle of page 1
    EXPECT_EQ(browser->currentPageIndex(), 1u);
    EXPECT_EQ(scroll->contentOffset(), (Point{320, 0}));  // settled on the page
}

TEST_F(PhotoBrowserTest, SinglePhotoHasNoArrows) {
    auto browser = std::make_shared<PhotoBrowser>(std::vector<std::shared_ptr<Photo>>{photos[0]});
    browser->view();
    EXPECT_TRUE(browser->toolbarItems().empty());
    EXPECT_EQ(browser->previousButton(), nullptr);
    EXPECT_EQ(browser->title(), "1 of 1");
    auto empty = std::make_shared<PhotoBrowser>(std::vector<std::shared_ptr<Photo>>{});
    empty->view();  // nothing to show, nothing breaks
    empty->setCurrentPageIndex(3);
    EXPECT_EQ(empty->currentPageIndex(), 0u);
}
