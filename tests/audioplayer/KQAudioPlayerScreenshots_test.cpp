// The music player on the test display (Xvfb): screenshots of the artwork with
// its reflection and of the song list, checked by a few pixels. The pictures
// stay in the build folder for a look.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "MusicTestSupport.h"
#include "platform/gtk/GtkShell.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace tdl::testing {
namespace {

class ScreenshotTest : public MusicTest {
  protected:
    void SetUp() override {
        MusicTest::SetUp();
        if (!gtk_is_initialized() && !gtk_init_check()) GTEST_SKIP() << "no display";
        shell_ = std::make_unique<GtkShell>();
        window_ = std::make_shared<Window>();
        window_->setBackgroundColor(Color::white());
        root_ = std::make_shared<ViewController>();
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
    }
    void TearDown() override {
        root_.reset();
        window_.reset();
        shell_.reset();
        MusicTest::TearDown();
    }

    // Saves the window and reads it back as straight RGBA.
    std::shared_ptr<Image> shoot(const std::string& name) {
        shell_->flush();
        RunLoop::runUntil([&] { return gtk_widget_get_width(shell_->screen()) > 0; }, 10);
        RunLoop::runFor(0.3);
        const std::string path = std::string(TDL_BINARY_DIR) + "/" + name;
        if (!shell_->saveScreenshot(path)) return nullptr;
        return Image::fromFile(path);
    }
    static std::array<int, 4> pixel(const Image& shot, Point p) {
        const uint8_t* px = shot.rgba().data() + size_t(p.y) * shot.stride() + size_t(p.x) * 4;
        return {px[0], px[1], px[2], px[3]};
    }
    // Where a point of a view is on the screenshot.
    Point onScreen(View& view, Point p) {
        Point w = view.convertPointToView(p, nullptr);
        Rect f = window_->frame();
        return {w.x + f.x(), w.y + f.y()};
    }

    std::unique_ptr<GtkShell> shell_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<ViewController> root_;
};

TEST_F(ScreenshotTest, TheArtworkWithItsReflectionAndTheSongList) {
    View::setAnimationsEnabled(false);
    auto c = KQAudioPlayerController::sharedInstance();
    c->setSoundFiles(playlist(), "/songs", 0);  // Alpha: a red picture
    root_->presentViewController(c, false);
    c->play();  // pause, so that the picture holds still
    auto art = shoot("music-player-artwork.png");
    ASSERT_TRUE(art);
    auto& artwork = *c->artworkView();
    auto cover =
        pixel(*art, onScreen(artwork, {artwork.bounds().width() / 2, artwork.bounds().height() / 2}));
    EXPECT_GT(cover[0], 180) << "the red cover is shown";
    EXPECT_LT(cover[2], 80);
    auto& reflection = *c->reflectionView();
    auto top = pixel(*art, onScreen(reflection, {reflection.bounds().width() / 2, 2}));
    auto foot = pixel(
        *art, onScreen(reflection, {reflection.bounds().width() / 2, reflection.bounds().height() - 2}));
    EXPECT_GT(top[0], top[2] + 30) << "the red reflection shows through the bar below the cover";
    EXPECT_GT(top[0], foot[0] + 40) << "and fades out downwards";

    c->showSongFiles();
    auto list = shoot("music-player-song-list.png");
    ASSERT_TRUE(list);
    // The first row's blue mark on the track playing.
    auto table = c->songTableView();
    auto mark = pixel(*list, onScreen(*table, {48, 22}));
    EXPECT_GT(mark[2], 150) << "the mark is blue";
    EXPECT_LT(mark[0], 90);
    // The list's dark backdrop shows between the rows, the even rows darker still.
    auto odd = pixel(*list, onScreen(*table, {250, 40}));
    auto even = pixel(*list, onScreen(*table, {250, 84}));
    EXPECT_LT(odd[0], 90) << "no white cell background";
    EXPECT_LT(even[0], odd[0] + 1);
    // White text of the first row's title.
    bool text = false;
    for (double x = 76; x < 150 && !text; ++x)
        for (double y = 12; y < 27 && !text; ++y) {
            auto p = pixel(*list, onScreen(*table, {x, y}));
            text = p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    EXPECT_TRUE(text) << "the title is drawn";
}

}  // namespace
}  // namespace tdl::testing
