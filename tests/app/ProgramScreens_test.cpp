// The program on the test display: the real executable starts and draws its
// first screen, and the program's launch inside the desktop shell draws the
// open side drawer and the settings screen. Each picture is compared with
// what the screens' view trees place where (the header's buttons, the menu's
// rows, the settings' section titles and rows); the PNG files stay in the
// build folder for a person to look at.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/SBKAppSettingsViewController.h"
#include "platform/gtk/GtkShell.h"
#include "platform/testing/ScreenPicture.h"
#include "platform/ui/Button.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/GradientView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"
#include "tests/app/AppTestSupport.h"

namespace tdl::testing {
namespace {

namespace fs = std::filesystem;

// Width and height of a PNG file (0 x 0 when it is none).
std::pair<int, int> pngSize(const std::string& path) {
    int w = 0, h = 0;
    if (!gdk_pixbuf_get_file_info(path.c_str(), &w, &h)) return {0, 0};
    return {w, h};
}

std::string screenshotPath(const std::string& name) {
    fs::create_directories(std::string(TDL_BINARY_DIR) + "/screenshots");
    std::string path = std::string(TDL_BINARY_DIR) + "/screenshots/" + name;
    fs::remove(path);
    return path;
}

bool hasDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

Rect intersection(Rect a, Rect b) {
    const double x = std::max(a.x(), b.x()), y = std::max(a.y(), b.y());
    return Rect(x, y, std::max(0.0, std::min(a.maxX(), b.maxX()) - x),
                std::max(0.0, std::min(a.maxY(), b.maxY()) - y));
}

Rect screen() {
    Size s = Device::current().screenSize();
    return Rect(0, 0, s.width, s.height);
}

Rect onScreen(const View& v) {
    return v.convertRectToView(v.bounds(), nullptr);
}

// The texts of a picture the tree says are drawn, but that the picture lacks.
std::vector<std::string> missingTexts(const ScreenPicture& picture,
                                      const std::vector<ScreenPicture::TextSpot>& spots) {
    std::vector<std::string> out;
    for (const auto& spot : spots)
        if (!picture.showsText(spot))
            out.push_back(spot.text + " at " + std::to_string(int(spot.box.x())) + "," +
                          std::to_string(int(spot.box.y())));
    return out;
}

std::vector<std::string> textsOf(const std::vector<ScreenPicture::TextSpot>& spots) {
    std::vector<std::string> out;
    for (const auto& s : spots) out.push_back(s.text);
    return out;
}

using ProgramOnScreen = AppTest;

TEST_F(ProgramOnScreen, TheExecutableStartsAndDrawsItsFirstScreen) {
    if (!hasDisplay()) GTEST_SKIP() << "no display";
    const std::string shot = screenshotPath("program-start.png");
    const std::string command = "env TARSKDL_HOME='" + home_ + "/program' TARSKDL_SCREENSHOT='" + shot +
                                "' timeout 120 '" + std::string(TDL_BINARY_DIR) +
                                "/tarskdl' --device phone > '" + home_ + "/program.log' 2>&1";
    int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << "see " << home_ << "/program.log";
    // The phone's screen.
    EXPECT_EQ(pngSize(shot), (std::pair<int, int>{320, 480}));
    auto picture = ScreenPicture::fromFile(shot);
    ASSERT_TRUE(picture);

    // The same first screen in this process tells where its header's
    // image buttons are drawn.
    launch();
    auto header = siteView::sharedInstance()->headerView();
    ASSERT_TRUE(header);
    for (int tag : {siteView::kToolsButtonTag, siteView::kBackButtonTag}) {
        auto button = std::dynamic_pointer_cast<Button>(header->viewWithTag(tag));
        ASSERT_TRUE(button && button->currentImage()) << tag;
        auto image = button->currentImage();
        Rect frame = onScreen(*button);
        Point origin{frame.x() + (frame.width() - image->size().width) / 2,
                     frame.y() + (frame.height() - image->size().height) / 2};
        EXPECT_GT(picture->shareOfImageShown(*image, origin), 0.8)
            << button->accessibleName() << " at " << origin.x << "," << origin.y;
    }
}

TEST_F(ProgramOnScreen, DrawerAndSettingsAreDrawnWhereTheirScreensPlaceThem) {
    if (!gtk_is_initialized() && !gtk_init_check()) GTEST_SKIP() << "no display";
    const std::string drawerShot = screenshotPath("menu-drawer.png");
    const std::string settingsShot = screenshotPath("settings.png");
    bool drawerSaved = false, settingsSaved = false;
    // What the view trees placed on the screen when each picture was taken.
    std::vector<ScreenPicture::TextSpot> menuTexts, settingsTexts;
    std::vector<std::string> sectionTitles;
    GtkShell::Options options;
    options.applicationId = "org.tarskdl.TarskDLScreensTest";
    char prog[] = "tarskdl";
    char* argv[] = {prog, nullptr};
    auto takeMenu = [&](GtkShell& shell, AppDelegate& app) {
        drawerSaved = shell.saveScreenshot(drawerShot);
        // The rows left of the browser, which slid aside for the menu.
        auto table = TAMenuViewController::sharedInstance()->tableView();
        Rect visible = intersection(onScreen(*table), screen());
        visible.size.width =
            std::max(0.0, onScreen(*app.drawerController->centerContainerView()).x() - visible.x());
        menuTexts = ScreenPicture::textSpotsUnder(*table, visible);
    };
    auto takeSettings = [&](GtkShell& shell, AppDelegate& app) {
        settingsSaved = shell.saveScreenshot(settingsShot);
        auto settings = app.appSettingsViewController;
        auto table = settings->tableView();
        Rect visible = intersection(onScreen(*table), screen());
        if (auto nav = settings->navigationController(); nav && !nav->navigationBar()->isHidden()) {
            const double below = onScreen(*nav->navigationBar()).maxY();
            visible = intersection(visible, Rect(0, below, screen().width(), screen().height() - below));
        }
        settingsTexts = ScreenPicture::textSpotsUnder(*table, visible);
        for (int s = 0; s < settings->numberOfSectionsInTableView(*table); ++s)
            if (auto title = settings->titleForHeaderInSection(*table, s); title && !title->empty())
                sectionTitles.push_back(*title);
    };
    // The program's own start, as the executable makes it, then the user's moves.
    int status = GtkShell::run(1, argv, options, [&](GtkShell& shell) {
        AppDelegate& app = AppDelegate::sharedInstance();
        app.didFinishLaunching();
        performAfter(1.0, [&] {
            app.drawerController->openLeft(false);
            shell.flush();
            performAfter(1.0, [&] {
                takeMenu(shell, app);
                TAMenuViewController::sharedInstance()->showSettings();
                shell.flush();
                performAfter(1.0, [&] {
                    takeSettings(shell, app);
                    gtk_window_close(shell.window());
                });
            });
        });
    });
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(drawerSaved);
    ASSERT_TRUE(settingsSaved);
    auto menuPicture = ScreenPicture::fromFile(drawerShot);
    auto settingsPicture = ScreenPicture::fromFile(settingsShot);
    ASSERT_TRUE(menuPicture && settingsPicture);

    // The menu's rows are drawn where the menu lays them out.
    EXPECT_GE(menuTexts.size(), 4u) << "rows the menu shows beside the browser";
    EXPECT_EQ(missingTexts(*menuPicture, menuTexts), std::vector<std::string>{});

    // So are the settings' section titles and rows.
    std::vector<std::string> shown = textsOf(settingsTexts);
    ASSERT_FALSE(sectionTitles.empty());
    for (const auto& title : sectionTitles)
        EXPECT_NE(std::find(shown.begin(), shown.end(), title), shown.end()) << title << " is not on screen";
    EXPECT_EQ(missingTexts(*settingsPicture, settingsTexts), std::vector<std::string>{});
    // A text of one screen is not seen in the other's picture: each picture is
    // its own screen, not a blank or repeated one.
    EXPECT_FALSE(missingTexts(*menuPicture, settingsTexts).empty());
    EXPECT_FALSE(AppDelegate::sharedInstance().drawerController->isLeftOpen());
    EXPECT_TRUE(AppDelegate::sharedInstance().appSettingsViewController->isVisible());
}

}  // namespace
}  // namespace tdl::testing
