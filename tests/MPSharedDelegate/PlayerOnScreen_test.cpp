// The player in a real window (under Xvfb): the film's frames are drawn in the
// video surface, letterboxed on black, under the overlay with its speed panel
// (a PNG in the build folder, for a person to look at).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include "TASliderView/PLVValueTrackingSlider.h"
#include "platform/gtk/GtkShell.h"
#include "platform/gtk/ViewMirror.h"
#include "platform/media/MPFullScreenVideoOverlay.h"
#include "platform/media/VideoSurfaceView.h"
#include "tests/MPSharedDelegate/VideoTestSupport.h"

namespace tdl {
namespace {

namespace fs = std::filesystem;

struct Pixel {
    int r = 0, g = 0, b = 0;
};

// The screen's pixels as GTK draws them.
class ScreenPixels {
  public:
    explicit ScreenPixels(GtkWidget* screen) {
        GdkTexture* texture = renderWidgetToTexture(screen);
        if (!texture) return;
        width_ = gdk_texture_get_width(texture);
        height_ = gdk_texture_get_height(texture);
        data_.resize(static_cast<size_t>(width_) * height_ * 4);
        gdk_texture_download(texture, data_.data(), static_cast<gsize>(width_) * 4);  // Cairo's ARGB32
        g_object_unref(texture);
    }
    bool valid() const { return width_ > 0; }
    Pixel at(double x, double y) const {
        int xi = static_cast<int>(x), yi = static_cast<int>(y);
        if (xi < 0 || yi < 0 || xi >= width_ || yi >= height_) return {};
        const guint8* p = &data_[(static_cast<size_t>(yi) * width_ + xi) * 4];
        return {p[2], p[1], p[0]};
    }

  private:
    int width_ = 0, height_ = 0;
    std::vector<guint8> data_;
};

bool isGreen(Pixel p) {
    return p.g > 180 && p.r < 70 && p.b < 70;
}
bool isBlack(Pixel p) {
    return p.r < 30 && p.g < 30 && p.b < 30;
}
bool isBlue(Pixel p) {
    return p.b > 150 && p.r < 90 && p.g < 150;
}

class PlayerOnScreen : public videotest::VideoWorld {
  protected:
    void SetUp() override {
        if (!gtk_is_initialized() && !gtk_init_check()) GTEST_SKIP() << "no display";
        VideoWorld::SetUp();
        // A 4:3 film filled with green: its picture is told apart from the black around it.
        test::FilmSpec spec;
        spec.pattern = "green";
        std::string green = test::testFilm(spec);
        ASSERT_FALSE(green.empty());
        filmURL = *URL::parse("file://" + green);
        shell = std::make_unique<GtkShell>();
    }
    void TearDown() override {
        shell.reset();
        VideoWorld::TearDown();
    }
    Rect screenRectOf(const View& view) {
        GtkWidget* box = shell->mirror().widgetForView(&view);
        graphene_rect_t r;
        if (!box || !gtk_widget_compute_bounds(box, shell->screen(), &r)) return {};
        return Rect(r.origin.x, r.origin.y, r.size.width, r.size.height);
    }
    std::unique_ptr<GtkShell> shell;
};

TEST_F(PlayerOnScreen, TheFilmsFrameIsDrawnUnderTheSpeedPanel) {
    playFilm();
    auto p = player();
    ASSERT_TRUE(p);
    auto surface = p->videoSurface();
    // Frames reach the window: the surface takes them as they come.
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            shell->flush();
            return p->frames()->framesShown() > 3;
        },
        10));
    p->overlay()->show();
    // The window is on the display and laid out (a loaded machine may take a while).
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            shell->flush();
            return gtk_widget_get_mapped(shell->screen()) && screenRectOf(*surface).width() > 0 &&
                   screenRectOf(*coordinator->sliderView).width() > 0;
        },
        10));
    RunLoop::runFor(0.3);

    std::optional<ScreenPixels> drawn;
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            drawn.emplace(shell->screen());
            return drawn->valid();
        },
        10))
        << "screen " << gtk_widget_get_width(shell->screen()) << "x" << gtk_widget_get_height(shell->screen())
        << " renderer "
        << (gtk_widget_get_native(shell->screen()) &&
            gtk_native_get_renderer(gtk_widget_get_native(shell->screen())));
    const ScreenPixels& screen = *drawn;
    // A name of its own: the README pictures' test writes video-player.png beside it.
    const std::string png = std::string(TDL_BINARY_DIR) + "/screenshots/player-under-speed-panel.png";
    fs::create_directories(fs::path(png).parent_path());
    // Awaited like the pixels above: on a loaded machine a render can come back empty once.
    EXPECT_TRUE(RunLoop::runUntil([&] { return shell->saveScreenshot(png); }, 10));

    // The 4:3 picture fits the surface's width, centred, on black.
    Rect area = screenRectOf(*surface);
    ASSERT_GT(area.width(), 0);
    // The pipeline is told the surface's size in pixels, to scale large films down to it.
    int displayWidth = 0, displayHeight = 0;
    p->frames()->displaySize(displayWidth, displayHeight);
    const int scale = gtk_widget_get_scale_factor(shell->screen());
    EXPECT_EQ(displayWidth, static_cast<int>(std::ceil(area.width() * scale)));
    EXPECT_EQ(displayHeight, static_cast<int>(std::ceil(area.height() * scale)));
    const double pictureHeight = area.width() * 3 / 4;
    const double top = area.y() + (area.height() - pictureHeight) / 2;
    const double middleY = top + pictureHeight / 2;
    struct Probe {
        double x, y;
        bool green;
    };
    const Probe probes[] = {
        {area.x() + 10, middleY, true},
        {area.x() + area.width() - 10, middleY, true},
        {area.x() + area.width() / 2, top + 8, true},
        {area.x() + 10, top - 8, false},
        {area.x() + 10, top + pictureHeight * 0.75, true},  // (the panel covers the picture's last rows)
    };
    for (const Probe& probe : probes) {
        Pixel px = screen.at(probe.x, probe.y);
        if (probe.green)
            EXPECT_TRUE(isGreen(px)) << "at " << probe.x << "," << probe.y << ": " << px.r << " " << px.g
                                     << " " << px.b;
        else
            EXPECT_TRUE(isBlack(px)) << "at " << probe.x << "," << probe.y << ": " << px.r << " " << px.g
                                     << " " << px.b;
    }

    // The speed panel lies over the film, blue, with its slider.
    auto panel = coordinator->sliderView;
    ASSERT_TRUE(panel);
    Rect panelRect = screenRectOf(*panel);
    ASSERT_GT(panelRect.width(), 0);
    EXPECT_TRUE(isBlue(screen.at(panelRect.x() + 3, panelRect.y() + 20)));
    EXPECT_TRUE(shell->mirror().contentWidgetForView(panel->speedControlSlider().get()));
}

}  // namespace
}  // namespace tdl
