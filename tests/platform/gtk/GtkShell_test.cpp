// The window on the desktop: the device's screen size, turning, the title bar
// and idle inhibitor following the application, and what the screen
// really shows (a screenshot of a small screen of the program's kind).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "MirrorFixture.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/testing/ScreenPicture.h"
#include "platform/testing/TemporaryContainer.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"

namespace tdl::testing {
namespace {

struct GtkShellTest : MirrorFixture {
    // Tests share one X display and it has no window manager: another test's window can take
    // the focus at any moment. Asks for it again until the window has it.
    bool bringToFront(GtkWindow* window) {
        return waitFor([&] {
            if (gtk_window_is_active(window)) return true;
            gtk_window_present(window);
            return false;
        });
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
    int turns = 0;
    NotificationCenter::defaultCenter().addObserver(&turns, DeviceOrientationDidChangeNotification,
                                                    [&](const Notification&) { ++turns; });
    Device::current().beginGeneratingDeviceOrientationNotifications();
    shell->rotate(InterfaceOrientation::LandscapeLeft);
    Device::current().endGeneratingDeviceOrientationNotifications();
    NotificationCenter::defaultCenter().removeObserver(&turns);
    EXPECT_EQ(turns, 1) << "the device turned before the interface";
    EXPECT_EQ(Device::current().orientation(), DeviceOrientation::LandscapeRight);
    EXPECT_TRUE(waitFor([&] {
        return gtk_widget_get_width(shell->screen()) == 480 && gtk_widget_get_height(shell->screen()) == 320;
    })) << gtk_widget_get_width(shell->screen())
        << " x " << gtk_widget_get_height(shell->screen());
    EXPECT_EQ(window->frame().size, (Size{480, 320}));
    EXPECT_EQ(screenRectOf(*window), Rect(0, 0, 480, 320));

    // Turned back by the controllers themselves, not through the shell.
    ASSERT_TRUE(ViewController::rotateWindow(*window, InterfaceOrientation::Portrait, 0));
    EXPECT_TRUE(waitFor([&] {
        return gtk_widget_get_width(shell->screen()) == 320 && gtk_widget_get_height(shell->screen()) == 480;
    })) << gtk_widget_get_width(shell->screen())
        << " x " << gtk_widget_get_height(shell->screen());
}

// The window is the screen: when it gets another size (the user drags its
// edge, a phone's compositor sizes it), the model's screen and windows take
// that size and the views, reflowed by their masks, are drawn there.
TEST_F(GtkShellTest, TheScreenFollowsTheWindowsRealSize) {
    EXPECT_TRUE(gtk_window_get_resizable(shell->window()));
    auto bar = std::make_shared<View>(Rect(0, 0, 320, 44));
    bar->setAutoresizingMask(Autoresizing::FlexibleWidth);
    bar->setBackgroundColor(Color::gray());
    auto page = std::make_shared<View>(Rect(0, 44, 320, 436));
    page->setAutoresizingMask(Autoresizing::FlexibleSize);
    window->addSubview(bar);
    window->addSubview(page);
    ASSERT_TRUE(settle());

    // The user's size is the window's, title bar and borders included.
    int windowWidth = 0, windowHeight = 0;
    gtk_window_get_default_size(shell->window(), &windowWidth, &windowHeight);
    gtk_window_set_default_size(shell->window(), 360 + windowWidth - 320, 720 + windowHeight - 480);
    ASSERT_TRUE(waitFor([&] {
        return window->frame().size == Size{360, 720};
    })) << window->frame().width()
        << " x " << window->frame().height();
    EXPECT_EQ(Device::current().screenSize(), (Size{360, 720}));
    EXPECT_EQ(shell->screenSize(), (Size{360, 720}));
    EXPECT_TRUE(waitFor([&] {
        return screenRectOf(*bar) == Rect(0, 0, 360, 44) && screenRectOf(*page) == Rect(0, 44, 360, 676);
    })) << "bar "
        << screenRectOf(*bar).width() << ", page " << screenRectOf(*page).height();

    // Turning keeps the new size, turned.
    window->setRootViewController(std::make_shared<AnyOrientation>());
    shell->rotate(InterfaceOrientation::LandscapeLeft);
    EXPECT_TRUE(waitFor([&] {
        return gtk_widget_get_width(shell->screen()) == 720 && gtk_widget_get_height(shell->screen()) == 360;
    })) << gtk_widget_get_width(shell->screen())
        << " x " << gtk_widget_get_height(shell->screen());
    EXPECT_EQ(window->frame().size, (Size{720, 360}));
    EXPECT_EQ(Device::current().screenSize(), (Size{360, 720})) << "still the same screen, held upright";
}

TEST_F(GtkShellTest, TabletScreenIsLarger) {
    shell.reset();
    window.reset();
    Device::current().setIdiom(Idiom::Tablet);
    shell = std::make_unique<GtkShell>();
    EXPECT_TRUE(waitFor([&] { return gtk_widget_get_width(shell->screen()) == 768; }));
    // 1024 points high, unless the display is too short for that and the title
    // bar: then the screen is what fits, and the model takes that height.
    GdkRectangle display{};
    GdkMonitor* monitor =
        GDK_MONITOR(g_list_model_get_item(gdk_display_get_monitors(gdk_display_get_default()), 0));
    gdk_monitor_get_geometry(monitor, &display);
    g_object_unref(monitor);
    if (display.height > 1100) {
        EXPECT_EQ(gtk_widget_get_height(shell->screen()), 1024);
    } else {
        EXPECT_GT(gtk_widget_get_height(shell->screen()), 900);
        EXPECT_TRUE(waitFor([&] {
            return Device::current().screenSize() ==
                   Size{768, double(gtk_widget_get_height(shell->screen()))};
        }));
    }
    Device::resetSharedInstance();
}

// No imitation of a phone's status strip: the desktop's title bar names the
// program and shows network activity at its end; the screens start at the
// window's top, and hiding or styling the status bar changes nothing drawn.
TEST_F(GtkShellTest, TheTitleBarShowsActivityAndTheStatusBarIsNotDrawn) {
    Application& app = Application::shared();
    ASSERT_EQ(gtk_window_get_titlebar(shell->window()), shell->headerBar());
    ASSERT_TRUE(GTK_IS_HEADER_BAR(shell->headerBar()));
    EXPECT_STREQ(gtk_window_get_title(shell->window()), "TarskDL");
    EXPECT_TRUE(gtk_widget_is_ancestor(shell->activitySpinner(), shell->headerBar()));
    EXPECT_FALSE(gtk_widget_get_visible(shell->activitySpinner()));
    app.setNetworkActivityIndicatorVisible(true);
    EXPECT_TRUE(gtk_widget_get_visible(shell->activitySpinner()));
    EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(shell->activitySpinner())));
    // At the end of the title bar, once GTK has laid the shown spinner out.
    EXPECT_TRUE(waitFor([&] {
        graphene_rect_t spinner, bar;
        return gtk_widget_compute_bounds(shell->activitySpinner(), shell->headerBar(), &spinner) &&
               gtk_widget_compute_bounds(shell->headerBar(), shell->headerBar(), &bar) &&
               spinner.origin.x > bar.size.width / 2;
    }));
    app.setNetworkActivityIndicatorVisible(false);
    EXPECT_FALSE(gtk_widget_get_visible(shell->activitySpinner()));

    // The screen is the whole window below the title bar, and a controller's view starts at its top.
    EXPECT_EQ(gtk_widget_get_width(shell->screen()), 320);
    EXPECT_EQ(gtk_widget_get_height(shell->screen()), 480);
    auto top = std::make_shared<ViewController>();
    window->setRootViewController(top);
    top->view()->setBackgroundColor(Color::white());
    ASSERT_TRUE(settle());
    EXPECT_EQ(screenRectOf(*top->view()), Rect(0, 0, 320, 480));

    TemporaryContainer files(TemporaryContainer::Folder);
    const std::string before = files / "before.png", after = files / "after.png";
    ASSERT_TRUE(shell->saveScreenshot(before));
    {
        Pixels shot(before);
        ASSERT_TRUE(shot.pixbuf);
        for (int x : {2, 160, 317}) EXPECT_EQ(shot.at(x, 2), 0xffffffu) << "drawn at the top, x " << x;
    }
    app.setStatusBarStyle(StatusBarStyle::BlackOpaque);
    app.setStatusBarHidden(true, StatusBarAnimation::Fade);
    ASSERT_TRUE(settle());
    EXPECT_EQ(screenRectOf(*top->view()), Rect(0, 0, 320, 480));
    ASSERT_TRUE(shell->saveScreenshot(after));
    Pixels a(before), b(after);
    ASSERT_TRUE(a.pixbuf && b.pixbuf);
    for (int y : {0, 10, 19, 240})
        for (int x : {2, 160, 317}) EXPECT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
    app.setStatusBarHidden(false);
    app.setStatusBarStyle(StatusBarStyle::Default);

    // The desktop's keyboard takes no room: nothing is drawn for it while a field edits.
    auto screenChildren = [&] {
        int n = 0;
        for (GtkWidget* c = gtk_widget_get_first_child(shell->screen()); c;
             c = gtk_widget_get_next_sibling(c))
            ++n;
        return n;
    };
    const int children = screenChildren();
    app.showKeyboard();
    shell->flush();
    EXPECT_EQ(screenChildren(), children) << "something stands for a keyboard";
    EXPECT_EQ(app.keyboardFrame(), Rect(0, 480, 320, 0));
    app.hideKeyboard();

    EXPECT_FALSE(shell->isIdleInhibited());
    ASSERT_TRUE(bringToFront(shell->window()));
    app.setIdleTimerDisabled(true);
    EXPECT_TRUE(shell->isIdleInhibited());
    app.setIdleTimerDisabled(false);
    EXPECT_FALSE(shell->isIdleInhibited());
}

TEST_F(GtkShellTest, TheIdleInhibitorIsHeldOnlyWhileTheWindowIsTheActiveOne) {
    Application& app = Application::shared();
    ASSERT_TRUE(bringToFront(shell->window()));
    app.setIdleTimerDisabled(true);
    EXPECT_TRUE(shell->isIdleInhibited());
    // Another window comes to the front: the desktop may lock again.
    GtkWindow* other = GTK_WINDOW(gtk_window_new());
    gtk_window_present(other);
    ASSERT_TRUE(waitFor([&] { return !gtk_window_is_active(shell->window()); }));
    EXPECT_FALSE(shell->isIdleInhibited());
    // Back in front, held again.
    ASSERT_TRUE(bringToFront(shell->window()));
    EXPECT_TRUE(shell->isIdleInhibited());
    gtk_window_destroy(other);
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

// The program's start: the window comes up, the things named on the command
// line are handed over (addresses as given, files made absolute, the
// program's own options and their values left out), and closing ends the run.
TEST(GtkShellRun, RunsWhateverTheCommandLineHoldsAndEndsWhenClosed) {
    if (!gtk_is_initialized() && !gtk_init_check()) GTEST_SKIP() << "no display";
    Application::resetSharedInstance();
    int activations = 0;
    Size screen;
    // Addresses and files are the program's to open: GTK neither refuses them nor opens them.
    char prog[] = "tarskdl", dev[] = "--device", tablet[] = "tablet",
         link[] = "tarskdl://url:http%3A%2F%2Fexample.com", file[] = "some folder/book.pdf",
         flag[] = "--headless-not", ver[] = "--system-version=7.0";
    char* argv[] = {prog, dev, tablet, link, flag, file, ver, nullptr};
    GtkShell::Options options;
    options.applicationId = "org.tarskdl.TarskDLTest";
    int status = GtkShell::run(7, argv, options, [&](GtkShell& shell) {
        ++activations;
        auto w = std::make_shared<Window>();
        w->makeKeyAndVisible();
        performAfter(0.3, [&shell, w] { gtk_window_close(shell.window()); });
        screen = shell.screenSize();
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(screen, (Size{320, 480}));
    Application::resetSharedInstance();
}

TEST_F(GtkShellTest, AddressesNoProgramOpensAreReportedAsNotOpened) {
    for (const char* url : {"no-such-scheme-tdl:thing", "not an address"})
        EXPECT_FALSE(GtkShell::openWithDesktop(url)) << url;
    EXPECT_FALSE(Application::shared().openURL("no-such-scheme-tdl:thing"))
        << "the shell's handler is not installed";
    EXPECT_FALSE(GtkShell::openDocumentWithDesktop("/nonexistent/file.pdf"));
}

// A list screen of the program's kind: rows from a data source, selection
// reported to the delegate.
class Rows : public TableViewDataSource, public TableViewDelegate {
  public:
    std::vector<std::string> names = {"song.mp3", "clip.mp4", "book.pdf"};
    std::vector<int> selected;
    int numberOfRowsInSection(TableView&, int) override { return static_cast<int>(names.size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& path) override {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Cell");
        cell->textLabel()->setText(names[static_cast<size_t>(path.row)]);
        return cell;
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& path) override { selected.push_back(path.row); }
};

class AlertAnswers : public AlertViewDelegate {
  public:
    std::vector<int> clicked;
    void alertViewClickedButtonAtIndex(AlertView&, int index) override { clicked.push_back(index); }
};

class ListScreen : public ViewController {
  public:
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<TableView> table;
    void viewDidLoad() override {
        ViewController::viewDidLoad();
        table = std::make_shared<TableView>(view()->bounds(), TableViewStyle::Plain);
        table->setAutoresizingMask(Autoresizing::FlexibleSize);
        table->setDataSource(rows);
        table->setDelegate(rows);
        view()->addSubview(table);
        table->reloadData();
    }
};

// The navigation bar's title, the rows and an alert over them are on screen
// (in the widget tree and in a screenshot), and taps and clicks on them reach
// the model.
TEST_F(GtkShellTest, ScreenshotShowsANavigationScreenWithAListAndAnAlert) {
    AppContainer::setResources(std::string(TDL_SOURCE_DIR) + "/resources");
    auto list = std::make_shared<ListScreen>();
    list->setTitle("Downloads");
    auto nav = std::make_shared<NavigationController>(list);
    window->setRootViewController(nav);
    window->layoutIfNeeded();
    ASSERT_TRUE(list->table);

    auto answers = std::make_shared<AlertAnswers>();
    auto alert = std::make_shared<AlertView>("Download finished", "clip.mp4 is in your files.", answers, "OK",
                                             std::vector<std::string>{"Open"});
    alert->show();
    window->layoutIfNeeded();

    ASSERT_TRUE(waitFor([&] { return screenRectOf(*alert->titleLabel()).width() > 0; }));
    RunLoop::runFor(0.3);

    auto labels = visibleLabels();
    for (const char* text : {"Download finished", "Downloads", "clip.mp4", "OK", "Open"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), text), labels.end()) << text << " is not on screen";

    TemporaryContainer dir(TemporaryContainer::Folder);
    const std::string png = dir / "screen.png";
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
    // Not blank: the bars, rows, alert and text give many colours.
    std::set<uint32_t> colours;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.at(x, y));
    EXPECT_GT(colours.size(), 8u);
    // The alert's box differs from the white list around it.
    Rect box = screenRectOf(*alert);
    ASSERT_GT(box.width(), 100);
    uint32_t inside = shot.at(static_cast<int>(box.x() + 6), static_cast<int>(box.y() + box.height() / 2));
    EXPECT_NE(inside, 0xffffffu);
    // The alert's title and message are drawn where the alert lays them out.
    auto picture = ScreenPicture::fromFile(png);
    ASSERT_TRUE(picture);
    int textsSeen = 0;
    for (const auto& spot : ScreenPicture::textSpotsUnder(*alert, Rect(0, 0, 320, 480)))
        if (spot.text == alert->titleLabel()->text() || spot.text == alert->messageLabel()->text()) {
            ++textsSeen;
            EXPECT_TRUE(picture->showsText(spot))
                << spot.text << " is not drawn at " << spot.box.x() << "," << spot.box.y();
        }
    EXPECT_EQ(textsSeen, 2);

    // Clicking the alert's second button reaches its delegate.
    std::shared_ptr<View> open;
    std::function<void(const std::shared_ptr<View>&)> find = [&](const std::shared_ptr<View>& v) {
        if (!open && std::string(v->className()) == "Button" && v->displayText() == "Open") open = v;
        for (const auto& s : v->subviews()) find(s);
    };
    find(alert);
    ASSERT_TRUE(open);
    GtkWidget* openButton = mirror().contentWidgetForView(open.get());
    ASSERT_TRUE(GTK_IS_BUTTON(openButton));
    g_signal_emit_by_name(openButton, "clicked");
    EXPECT_EQ(answers->clicked, std::vector<int>{1});
    EXPECT_TRUE(waitFor([&] { return mirror().widgetForView(alert.get()) == nullptr; }))
        << "the alert stayed on screen";

    // A tap on the second row's place on screen selects it.
    ASSERT_GE(list->table->subviews().size(), 1u);
    Rect table = screenRectOf(*list->table);
    mirror().tapAt({table.x() + 100, table.y() + list->table->rowHeight() * 1.5});
    EXPECT_EQ(list->rows->selected, std::vector<int>{1});
}

}  // namespace
}  // namespace tdl::testing
