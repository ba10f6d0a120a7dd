// The program on the test display, read by a screen reader's means: a private
// accessibility bus with its registry, and a client that walks every object
// the program shows and reads its name, as a screen reader does.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TABookmarksManager/BookmarksViewController.h"
#include "app/SBKAppSettingsViewController.h"
#include "platform/gtk/GtkShell.h"
#include "platform/media/MPFullScreenVideoOverlay.h"
#include "platform/testing/UiDriver.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/Window.h"
#include "tests/app/AccessibilityBus.h"
#include "tests/app/MediaAppTest.h"
#include "tests/app/OnScreen.h"

namespace tdl::testing {
namespace {

// What a screen reader would announce wrongly: a control without a name, a
// label that says nothing, a slider without its value as text.
std::vector<std::string> faultsIn(const std::vector<Announced>& tree) {
    std::vector<std::string> faults;
    for (const auto& a : tree) {
        if (isControl(a.role) && saysNothing(a.name)) faults.push_back("unnamed " + a.role + " " + a.name);
        if (a.role == "label" && saysNothing(a.name)) faults.push_back("empty label " + a.name);
        // The value as text comes after the name, as the description.
        if (a.role == "slider" && (saysNothing(a.description) || a.description == a.name))
            faults.push_back("slider \"" + a.name + "\" without its value as text");
    }
    return faults;
}

using ProgramAccessibility = MediaAppTest;

// A file name of other bytes than UTF-8 in the download folder (an upload, a
// zip made elsewhere) reaches the screen reader repaired; the program runs on.
TEST_F(ProgramAccessibility, AFileNameThatIsNotUTF8IsReadOutRepaired) {
    if (!gtk_is_initialized() && !gtk_init_check()) GTEST_SKIP() << "no display";
    AccessibilityBus a11y;
    if (!a11y.running()) GTEST_SKIP() << "no accessibility bus on this machine";
    ScreenReaderSession session(a11y);
    ASSERT_TRUE(FileManager::createDirectory(AppContainer::documents(), true));
    ASSERT_TRUE(
        FileManager::writeFile(FileManager::join(AppContainer::documents(), "caf\xe9 \xff.txt"), "x"));

    std::vector<Announced> tree;
    std::atomic<bool> read{false};
    std::thread reader;
    std::shared_ptr<Timer> poll;
    GtkShell::Options options;
    options.applicationId = "org.tarskdl.TarskDLAccessibilityTest";
    char prog[] = "tarskdl";
    char* argv[] = {prog, nullptr};
    int status = GtkShell::run(1, argv, options, [&](GtkShell& shell) {
        AppDelegate::sharedInstance().didFinishLaunching();
        performAfter(1.0, [&] {
            TAMenuViewController::sharedInstance()->showDownloads();
            shell.flush();
            // The reader walks the tree while the program's loop answers it.
            performAfter(1.0, [&] {
                reader = std::thread([&] {
                    tree = readTree(a11y.address());
                    read = true;
                });
                poll = Timer::scheduled(0.1, true, [&](Timer& timer) {
                    if (!read) return;
                    timer.invalidate();
                    gtk_window_close(shell.window());
                });
            });
        });
    });
    if (reader.joinable()) reader.join();
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(tree.empty()) << "the program did not register on the accessibility bus";
    EXPECT_TRUE(std::any_of(tree.begin(), tree.end(),
                            [](const Announced& a) { return a.name == "caf\uFFFD \uFFFD.txt"; }));
}

// One screen of each kind the program shows, read from the real
// accessibility tree as a screen reader finds it: no control without a name,
// no label that says nothing, every slider with its value as text.
TEST_F(ProgramAccessibility, EveryKindOfScreenIsReadOutWithNamedControlsAndSliderValues) {
    if (!gtk_is_initialized() && !gtk_init_check()) GTEST_SKIP() << "no display";
    AccessibilityBus a11y;
    if (!a11y.running()) GTEST_SKIP() << "no accessibility bus on this machine";
    ScreenReaderSession session(a11y);
    ASSERT_NO_FATAL_FAILURE(fillDownloads());
    GtkShell shell;
    AppDelegate& app = launch();
    UiDriver ui(app.window);
    auto downloads = DlMan::sharedInstance();
    auto music = KQAudioPlayerController::sharedInstance();
    auto coordinator = MPSharedDelegate::sharedInstance();
    auto shown = [&](const std::function<bool()>& cond) { return waitOnScreen(shell, cond, 30); };

    // Each step brings its screen up as a user does and says when it is there.
    struct Screen {
        const char* name;
        std::function<bool()> show;
    };
    const std::vector<Screen> screens = {
        {"the browser", [&] { return shown([&] { return siteView::sharedInstance()->isVisible(); }); }},
        {"the favourite prompt",
         [&] {
             return ui.tap(siteView::sharedInstance()->favouriteStar()) &&
                    shown([&] { return ui.visibleAlerts().size() == 1; });
         }},
        {"a file's sheet",
         [&] {
             ui.pressAlertButton("Cancel");
             TAMenuViewController::sharedInstance()->showModalDownloads();
             downloads->reloadMyData();
             return shown([&] { return downloads->isVisible(); }) &&
                    ui.tapRowWithText(*downloads->tableView(), "untagged.mp3") &&
                    shown([&] { return ui.visibleActionSheets().size() == 1; });
         }},
        {"the music player",
         [&] {
             return ui.pressAlertButton("Play") && shown([&] {
                        return music->isVisible() && music->player() && music->player()->isPlaying();
                    });
         }},
        {"the video player with its speed panel",
         [&] {
             music->dismissAudioPlayer();
             playFilmUntilSpeedPanel(ui, *downloads, "film.mp4");
             if (HasFatalFailure()) return false;
             auto film = coordinator->temporaryMovieController.lock();
             if (!film) return false;
             film->overlay()->show();
             return shown([&] { return coordinator->speedControlSlider.lock() != nullptr; });
         }},
        {"the menu",
         [&] {
             if (auto film = coordinator->temporaryMovieController.lock()) film->stop();
             downloads->dismissViewControllerAnimated(false);                                 // the player
             app.drawerController->centerController()->dismissViewControllerAnimated(false);  // Downloads
             app.drawerController->openLeft(false);
             return shown([&] { return !downloads->isVisible() && app.drawerController->isLeftOpen(); });
         }},
        {"Bookmarks",
         [&] {
             TAMenuViewController::sharedInstance()->showBookmarks();
             return shown([&] { return BookmarksViewController::sharedInstance()->isVisible(); });
         }},
        {"Settings",
         [&] {
             TAMenuViewController::sharedInstance()->showSettings();
             return shown([&] { return app.appSettingsViewController->isVisible(); });
         }},
    };
    std::vector<std::string> faults;
    for (const Screen& screen : screens) {
        ASSERT_TRUE(screen.show()) << screen.name << " did not show: " << ui.lastError();
        shell.flush();
        const std::vector<Announced> tree = readWhileServing(a11y.address());
        ASSERT_FALSE(tree.empty()) << "the program did not register on the accessibility bus";
        for (const std::string& fault : faultsIn(tree))
            faults.push_back(std::string(screen.name) + ": " + fault);
    }
    EXPECT_EQ(faults, std::vector<std::string>{});
}

// On a tablet the Downloads sheet's tools button is read out as "Tools",
// like every other one, and nothing on the screen is left unnamed.
TEST_F(ProgramAccessibility, OnATabletTheDownloadsToolsButtonIsReadOut) {
    if (!gtk_is_initialized() && !gtk_init_check()) GTEST_SKIP() << "no display";
    AccessibilityBus a11y;
    if (!a11y.running()) GTEST_SKIP() << "no accessibility bus on this machine";
    ScreenReaderSession session(a11y);
    ASSERT_NO_FATAL_FAILURE(fillDownloads());
    Device::current().setIdiom(Idiom::Tablet);
    GtkShell shell;
    launch();
    auto shown = [&](const std::function<bool()>& cond) { return waitOnScreen(shell, cond, 30); };
    TAMenuViewController::sharedInstance()->showModalDownloads();
    ASSERT_TRUE(shown([&] { return DlMan::sharedInstance()->isVisible(); }));
    const std::vector<Announced> tree = readWhileServing(a11y.address());
    EXPECT_TRUE(std::any_of(tree.begin(), tree.end(),
                            [](const Announced& a) { return a.role == "button" && a.name == "Tools"; }));
    EXPECT_EQ(faultsIn(tree), std::vector<std::string>{}) << "a control read out without its name";
}

}  // namespace
}  // namespace tdl::testing
