// The window on the desktop: the device's screen size, turning, the status
// strip and idle inhibitor following the application, and what the screen
// really shows (a screenshot of a small screen of the program's kind).
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "MirrorFixture.h"
#include "platform/foundation/AppContainer.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ViewController.h"

namespace tdl::testing {
namespace {

using GtkShellTest = MirrorFixture;

// A temporary folder removed with its files.
struct TempDir {
    std::string path;
    TempDir() {
        char* p = g_dir_make_tmp("tdl-gtk-XXXXXX", nullptr);
        path = p;
        g_free(p);
    }
    ~TempDir() {
        if (GDir* d = g_dir_open(path.c_str(), 0, nullptr)) {
            while (const char* name = g_dir_read_name(d)) g_remove((path + "/" + name).c_str());
            g_dir_close(d);
        }
        g_rmdir(path.c_str());
    }
};

struct Pixels {
    GdkPixbuf* pixbuf = nullptr;
    explicit Pixels(const std::string& file) { pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr); }
    ~Pixels() {
        if (pixbuf) g_object_unref(pixbuf);
    }
    int width() const { return gdk_pixbuf_get_width(pixbuf); }
    int height() const { return gdk_pixbuf_get_height(pixbuf); }
    // 0xRRGGBB
    uint32_t at(int x, int y) const {
        const guchar* p = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                          x * gdk_pixbuf_get_n_channels(pixbuf);
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
};

class AnyOrientation : public ViewController {
public:
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation) const override { return true; }
};

TEST_F(GtkShellTest, WindowIsThePhonesScreenAndTurnsToLandscape) {
    EXPECT_EQ(gtk_widget_get_width(shell->screen()), 320);
    EXPECT_EQ(gtk_widget_get_height(shell->screen()), 480);

    window->setRootViewController(std::make_shared<AnyOrientation>());
    shell->rotate(InterfaceOrientation::LandscapeLeft);
    EXPECT_TRUE(waitFor([&] {
        return gtk_widget_get_width(shell->screen()) == 480 && gtk_widget_get_height(shell->screen()) == 320;
    })) << gtk_widget_get_width(shell->screen()) << " x " << gtk_widget_get_height(shell->screen());
    EXPECT_EQ(window->frame().size, (Size{480, 320}));
    EXPECT_EQ(screenRectOf(*window), Rect(0, 0, 480, 320));
}

TEST_F(GtkShellTest, TabletScreenIsLarger) {
    shell.reset();
    window.reset();
    Device::current().setIdiom(Idiom::Tablet);
    shell = std::make_unique<GtkShell>();
    EXPECT_TRUE(waitFor([&] { return gtk_widget_get_width(shell->screen()) == 768; }));
    EXPECT_EQ(gtk_widget_get_height(shell->screen()), 1024);
    Device::current().reset();
}

TEST_F(GtkShellTest, StatusStripAndIdleInhibitorFollowTheApplication) {
    Application& app = Application::shared();
    EXPECT_TRUE(gtk_widget_get_visible(shell->statusStrip()));
    app.setStatusBarHidden(true);
    EXPECT_FALSE(gtk_widget_get_visible(shell->statusStrip()));
    app.setStatusBarHidden(false);
    EXPECT_TRUE(gtk_widget_get_visible(shell->statusStrip()));
    EXPECT_EQ(gtk_widget_get_next_sibling(shell->statusStrip()), nullptr) << "the strip is above the windows";

    EXPECT_FALSE(shell->isIdleInhibited());
    app.setIdleTimerDisabled(true);
    EXPECT_TRUE(shell->isIdleInhibited());
    app.setIdleTimerDisabled(false);
    EXPECT_FALSE(shell->isIdleInhibited());
}

TEST_F(GtkShellTest, AfterTheUserClosesTheWindowModelChangesAreHarmless) {
    auto label = std::make_shared<Label>(Rect(0, 30, 100, 20));
    window->addSubview(label);
    settle();
    gtk_window_close(shell->window());
    ASSERT_TRUE(RunLoop::runUntil([&] { return shell->isClosed(); }, 10));
    label->setText("still changing");
    window->addSubview(std::make_shared<View>(Rect(0, 0, 5, 5)));
    label->removeFromSuperview();
    RunLoop::runFor(0.1);
    EXPECT_FALSE(shell->saveScreenshot("/nonexistent/never-written.png"));
    shell.reset();
}

TEST_F(GtkShellTest, AddressesNoProgramOpensAreReportedAsNotOpened) {
    for (const char* url : {"no-such-scheme-tdl:thing", "not an address"})
        EXPECT_FALSE(GtkShell::openWithDesktop(url)) << url;
    EXPECT_FALSE(Application::shared().openURL("no-such-scheme-tdl:thing")) << "the shell's handler is not installed";
}

// A small screen of the program's kind: a navigation bar with a title, a list
// of rows and an alert over it. The screenshot must show it, and the alert's
// title must be among the labels on screen.
TEST_F(GtkShellTest, ScreenshotShowsANavigationScreenWithAListAndAnAlert) {
    AppContainer::setResources(std::string(TDL_SOURCE_DIR) + "/resources");
    auto list = std::make_shared<ViewController>();
    list->setTitle("Downloads");
    auto nav = std::make_shared<NavigationController>(list);
    window->setRootViewController(nav);
    window->layoutIfNeeded();

    auto table = list->view();
    table->setBackgroundColor(Color::white());
    const char* rows[] = {"song.mp3", "clip.mp4", "book.pdf"};
    for (int i = 0; i < 3; ++i) {
        auto row = std::make_shared<Label>(Rect(10, 44.0 * i, 300, 44));
        row->setText(rows[i]);
        table->addSubview(row);
        auto line = std::make_shared<View>(Rect(0, 44.0 * i + 43, 320, 1));
        line->setBackgroundColor(Color::lightGray());
        table->addSubview(line);
    }

    auto alert = std::make_shared<View>(Rect(20, 180, 280, 120));
    alert->setBackgroundColor(Color::rgb255(30, 60, 120, 0.95));
    alert->setCornerRadius(10);
    auto alertTitle = std::make_shared<Label>(Rect(10, 15, 260, 24));
    alertTitle->setText("Download finished");
    alertTitle->setTextColor(Color::white());
    alertTitle->setTextAlignment(TextAlignment::Center);
    alertTitle->setFont(Font::boldSystemFont(17));
    alert->addSubview(alertTitle);
    window->overlayLayer()->addSubview(alert);

    ASSERT_TRUE(waitFor([&] { return screenRectOf(*alertTitle).width() == 260; }));
    RunLoop::runFor(0.2);

    auto labels = visibleLabels();
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Download finished"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Downloads"), labels.end()) << "navigation bar title missing";
    EXPECT_NE(std::find(labels.begin(), labels.end(), "clip.mp4"), labels.end());

    TempDir dir;
    const std::string png = dir.path + "/screen.png";
    ASSERT_TRUE(shell->saveScreenshot(png));
    if (const char* keep = std::getenv("TDL_KEEP_SCREENSHOT")) {
        GFile* from = g_file_new_for_path(png.c_str());
        GFile* to = g_file_new_for_path(keep);
        g_file_copy(from, to, G_FILE_COPY_OVERWRITE, nullptr, nullptr, nullptr, nullptr);
        g_object_unref(from);
        g_object_unref(to);
    }
    Pixels shot(png);
    ASSERT_NE(shot.pixbuf, nullptr);
    EXPECT_EQ(shot.width(), 320);
    EXPECT_EQ(shot.height(), 480);

    // Not blank: many colours, the alert's blue where the alert is, white rows below.
    std::set<uint32_t> colours;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.at(x, y));
    EXPECT_GT(colours.size(), 8u);
    uint32_t inAlert = shot.at(30, 280);
    EXPECT_LT((inAlert >> 16) & 0xff, 80u) << std::hex << inAlert;
    EXPECT_GT(inAlert & 0xff, 100u) << std::hex << inAlert;
    EXPECT_EQ(shot.at(300, 400), 0xffffffu);
    // The alert's title is drawn in white over the blue somewhere in its line.
    bool whiteText = false;
    for (int x = 40; x < 280 && !whiteText; ++x)
        for (int y = 197; y < 218 && !whiteText; ++y) whiteText = shot.at(x, y) > 0xe0e0e0u;
    EXPECT_TRUE(whiteText);
}

}  // namespace
}  // namespace tdl::testing
