// The ringtone maker in a real window under Xvfb: the screen with its trim
// control while a handle is dragged, saved as a screenshot (for a person to
// look at) and checked for the control's colours where it stands.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/gtk/GtkShell.h"
#include "platform/gtk/ViewMirror.h"
#include "tests/TAToneMakerViewController/ToneMakerTestSupport.h"
#include "tests/app/RealPointer.h"

namespace tdl::testing {
namespace {

using ToneMakerOnScreen = ToneMakerTest;

TEST_F(ToneMakerOnScreen, TheScreenWithItsTrimControlIsDrawn) {
    if (!gtk_is_initialized() && !gtk_init_check()) GTEST_SKIP() << "no display";
    auto shell = std::make_unique<GtkShell>();
    show(ToneFiles::shared().song);
    UiDriver driver(window);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(driver.tap(screen->leftLaterButton));
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(driver.tap(screen->rightEarlierButton));
    RunLoop::drain();
    screen->trimControl->layoutIfNeeded();
    // A drag of the right handle under way, through the mirror as the pointer would make it.
    Rect handle = screen->trimControl->rightThumbView()->convertRectToView(
        screen->trimControl->rightThumbView()->bounds(), nullptr);
    Point at{handle.x() + handle.width() / 2, handle.y() + handle.height() / 2};
    shell->flush();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_width(shell->screen()) > 0; }, 10));
    ASSERT_TRUE(shell->mirror().panBegan(at, {at.x - 10, at.y}));
    shell->mirror().panMoved({at.x - 20, at.y});
    screen->trimControl->layoutIfNeeded();
    EXPECT_EQ(screen->trimControl->rightPopover()->alpha(), 1.0);
    shell->flush();
    RunLoop::runFor(0.5);

    fs::create_directories(std::string(TDL_BINARY_DIR) + "/screenshots");
    const std::string shot = std::string(TDL_BINARY_DIR) + "/screenshots/ringtone-maker.png";
    fs::remove(shot);
    ASSERT_TRUE(shell->saveScreenshot(shot));
    shell->mirror().panEnded({at.x - 20, at.y});

    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(shot.c_str(), &error);
    ASSERT_NE(pixbuf, nullptr) << (error ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 320);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 480);
    // The chosen part of the track is blue: count blue pixels along its line.
    Rect inner = screen->trimControl->innerView()->convertRectToView(
        screen->trimControl->innerView()->bounds(), nullptr);
    int y = static_cast<int>(inner.y() + inner.height() / 2);
    int blue = 0;
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int x = static_cast<int>(inner.x()); x < static_cast<int>(inner.maxX()); ++x) {
        const guchar* p = pixels + y * gdk_pixbuf_get_rowstride(pixbuf) + x * channels;
        if (p[2] > 150 && p[0] < 120) ++blue;
    }
    EXPECT_GT(blue, static_cast<int>(inner.width() / 2));
    g_object_unref(pixbuf);
    screen.reset();
    RunLoop::drain();
}

// The trim control's handles and middle under real drags on the display
// (the X server's own pointer): each moves what the model moves.
TEST_F(ToneMakerOnScreen, RealDragsMoveTheHandlesAndTheMiddle) {
    displayOfItsOwn();
    if (!gtk_is_initialized() && !gtk_init_check()) GTEST_SKIP() << "no display";
    auto shell = std::make_unique<GtkShell>();
    RealPointer pointer;
    if (!pointer.available()) GTEST_SKIP() << "no XTest on this display";
    show(ToneFiles::shared().song);
    auto trim = screen->trimControl;
    auto centreOf = [&](View& v) {
        trim->layoutIfNeeded();
        Rect r = v.convertRectToView(v.bounds(), nullptr);
        return Point{r.x() + r.width() / 2, r.y() + r.height() / 2};
    };
    auto settled = [&] {
        return RunLoop::runUntil(
            [&] {
                shell->flush();
                GtkWidget* box = shell->mirror().widgetForView(trim.get());
                return box && gtk_widget_get_mapped(box);
            },
            10);
    };
    ASSERT_TRUE(settled());
    const float right = trim->rightPercent();
    Point at = centreOf(*trim->rightThumbView());
    ASSERT_TRUE(pointer.drag(shell->screen(), at, {at.x - 60, at.y}, 20));
    EXPECT_TRUE(RunLoop::runUntil([&] { return trim->rightPercent() < right - 10; }, 5))
        << "the right handle stays at " << trim->rightPercent();
    ASSERT_TRUE(settled());
    const float left = trim->leftPercent();
    at = centreOf(*trim->leftThumbView());
    ASSERT_TRUE(pointer.drag(shell->screen(), at, {at.x + 40, at.y}, 20));
    EXPECT_TRUE(RunLoop::runUntil([&] { return trim->leftPercent() > left + 5; }, 5))
        << "the left handle stays at " << trim->leftPercent();
    ASSERT_TRUE(settled());
    const float l = trim->leftPercent(), r = trim->rightPercent();
    at = centreOf(*trim->sliderMiddleView());
    ASSERT_TRUE(pointer.drag(shell->screen(), at, {at.x - 20, at.y}, 20));
    EXPECT_TRUE(RunLoop::runUntil([&] { return trim->leftPercent() < l && trim->rightPercent() < r; }, 5))
        << "the middle stays at " << trim->leftPercent() << " to " << trim->rightPercent();
    EXPECT_NEAR(trim->rightPercent() - trim->leftPercent(), r - l, 0.01) << "the middle keeps its width";
    screen.reset();
    RunLoop::drain();
}

}  // namespace
}  // namespace tdl::testing
