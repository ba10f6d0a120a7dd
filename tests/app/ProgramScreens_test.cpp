// The program on the test display: the real executable starts and draws its
// first screen, and the program's launch inside the desktop shell draws the
// open side drawer and the settings screen (PNG files in the build folder,
// for a person to look at).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/SBKAppSettingsViewController.h"
#include "platform/gtk/GtkShell.h"
#include "platform/ui/DrawerController.h"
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

using ProgramOnScreen = AppTest;

TEST_F(ProgramOnScreen, TheExecutableStartsAndDrawsItsFirstScreen) {
    if (!hasDisplay()) GTEST_SKIP() << "no display";
    const std::string shot = screenshotPath("program-start.png");
    const std::string command = "env TARSKDL_HOME='" + home_ + "/program' TARSKDL_SCREENSHOT='" + shot +
                                "' TARSKDL_SCREENSHOT_DELAY=3 timeout 120 '" + std::string(TDL_BINARY_DIR) +
                                "/tarskdl' --device phone > '" + home_ + "/program.log' 2>&1";
    int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << "see " << home_ << "/program.log";
    // The phone's screen.
    EXPECT_EQ(pngSize(shot), (std::pair<int, int>{320, 480}));
}

TEST_F(ProgramOnScreen, DrawerAndSettingsAreDrawn) {
    if (!gtk_is_initialized() && !gtk_init_check()) GTEST_SKIP() << "no display";
    const std::string drawerShot = screenshotPath("menu-drawer.png");
    const std::string settingsShot = screenshotPath("settings.png");
    bool drawerSaved = false, settingsSaved = false;
    GtkShell::Options options;
    options.applicationId = "org.tarskdl.TarskDLScreensTest";
    options.unique = false;
    char prog[] = "tarskdl";
    char* argv[] = {prog, nullptr};
    // The program's own start, as the executable makes it, then the user's moves.
    int status = GtkShell::run(1, argv, options, [&](GtkShell& shell) {
        AppDelegate& app = AppDelegate::sharedInstance();
        app.didFinishLaunching();
        performAfter(1.0, [&shell, &app, &drawerSaved, &settingsSaved, drawerShot, settingsShot] {
            app.drawerController->openLeft(false);
            shell.flush();
            performAfter(1.0, [&shell, &app, &drawerSaved, &settingsSaved, drawerShot, settingsShot] {
                drawerSaved = shell.saveScreenshot(drawerShot);
                TAMenuViewController::sharedInstance()->showSettings();
                shell.flush();
                performAfter(1.0, [&shell, &settingsSaved, settingsShot] {
                    settingsSaved = shell.saveScreenshot(settingsShot);
                    gtk_window_close(shell.window());
                });
            });
        });
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(drawerSaved);
    EXPECT_TRUE(settingsSaved);
    EXPECT_GT(pngSize(drawerShot).first, 0);
    EXPECT_GT(pngSize(settingsShot).first, 0);
    // The menu's rows and the settings are in the model that was drawn.
    EXPECT_FALSE(AppDelegate::sharedInstance().drawerController->isLeftOpen());
    EXPECT_TRUE(AppDelegate::sharedInstance().appSettingsViewController->isVisible());
}

}  // namespace
}  // namespace tdl::testing
