// The real program in a real window, walked through one screen of each kind
// on a phone and on a tablet: on each, the window is held against the
// screens' view trees (WindowAgainstModel) and every difference is a fault.
// The accessible names are read from the accessibility tree a screen reader
// sees, on a private bus; the page is a real one from a loopback server.
#include "tests/app/WindowAgainstModel.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "MPSharedDelegate/MPSharedDelegate.h"
#include "TABookmarksManager/BookmarksViewController.h"
#include "TABookmarksManager/TABookmarksManager.h"
#include "app/SBKAppSettingsViewController.h"
#include "browser/TAWebView.h"
#include "downloads/TransferEntry.h"
#include "platform/gtk/GtkShell.h"
#include "platform/gtk/WebKitEngine.h"
#include "platform/media/MPFullScreenVideoOverlay.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/TestMedia.h"
#include "platform/testing/UiDriver.h"
#include "platform/ui/AddressBarField.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/ModalPopup.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/OverlayMenu.h"
#include "platform/ui/PhotoBrowser.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "platform/web/WebVideoFullScreenController.h"
#include "platform/web/WebVideoPlayer.h"
#include "tests/app/AccessibilityBus.h"
#include "tests/app/MediaAppTest.h"
#include "tests/app/OnScreen.h"
#include "tests/app/RealPointer.h"

namespace tdl::testing {
namespace {

class WindowHeldAgainstModel : public MediaAppTest, public ::testing::WithParamInterface<Idiom> {
  protected:
    // SetUp runs in a fixed order: the display is taken first, then the base fixture, then GTK,
    // the accessibility bus, the screen reader session on that bus, the loopback routes and the
    // web engine factory. A GTEST_SKIP here also skips the test body.
    void SetUp() override {
        // The check drags on the display.
        displayOfItsOwn();
        MediaAppTest::SetUp();
        // gtk_init_check is only tried when GTK is not yet up. A machine without a display skips
        // the test instead of failing it, because every screen needs a real window.
        if (!gtk_is_initialized() && !gtk_init_check()) GTEST_SKIP() << "no display";
        bus_ = std::make_unique<AccessibilityBus>();
        if (!bus_->running()) GTEST_SKIP() << "no accessibility bus on this machine";
        // The session reads over the bus made just above, so it must be built after the bus;
        // TearDown resets it before the bus for the same reason.
        session_ = std::make_unique<ScreenReaderSession>(*bus_);
        // The home page is what the browser shows at launch, because the test points TDL_HOME_PAGE
        // at this route; later screens reload it to leave the video page.
        server_.get("/home", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<html><head><title>Home</title></head><body><h1>A page</h1>"
                "<p><a href='/media/clip.mp4'>a video</a></p>" +
                    std::string(40, ' ') + "<p>Text under the link.</p></body></html>",
                "text/html");
        });
        // A webm clip made by testFilm is read whole into memory and served at the address the
        // /video page's element uses. An empty path means no clip could be made, and the assertion
        // ends SetUp there.
        test::FilmSpec spec;
        spec.container = "webm";
        const std::string clip = test::testFilm(spec);
        ASSERT_FALSE(clip.empty());
        std::ifstream in(clip, std::ios::binary);
        LoopbackServer::Resource film;
        // istreambuf_iterator reads the stream unformatted, so every byte of the binary film,
        // whitespace included, is kept.
        film.body.assign(std::istreambuf_iterator<char>(in), {});
        film.contentType = "video/webm";
        server_.serve("/clip.webm", film);
        // The test drives this element by its id v: it plays it from script, pauses it and asks
        // for full screen.
        server_.get("/video", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<html><body style='margin:0'><video id='v' src='/clip.webm' controls muted loop "
                "style='width:100%'></video></body></html>",
                "text/html");
        });
        // Both transfers on the editing-mode screen fetch this route, and each must reach Finished
        // before that screen counts as shown.
        server_.get("/files/transfer.bin", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(2000, 't'), "application/octet-stream");
        });
        // The engine factory has to be in place before launch() builds the browser; TearDown
        // clears it again with nullptr.
        ASSERT_TRUE(installWebKitEngineFactory());
    }
    // The shell and program singletons go first, then the engine factory. The run loop is drained
    // before the screen reader session and bus are dropped, so queued work still runs while they
    // exist.
    void TearDown() override {
        shell_.reset();
        resetProgramSingletons();
        setWebEngineFactory(nullptr);
        RunLoop::drain();
        session_.reset();
        bus_.reset();
        MediaAppTest::TearDown();
    }

    // Bus and session are held by pointer so that SetUp can create them only after the display and
    // GTK checks pass.
    std::unique_ptr<AccessibilityBus> bus_;
    std::unique_ptr<ScreenReaderSession> session_;
    std::unique_ptr<GtkShell> shell_;
    LoopbackServer server_;
};

// One screen of the walk: how a user brings it up (true once it is there).
// awaits names a known fault the screen still shows: its differences are
// then written out, not failed on, and the test fails once they are gone, so
// that the mark is taken off.
struct Screen {
    // The name is used only in failure and note messages.
    const char* name;
    // show is called once, in list order, and starts from whatever state the previous screen left
    // behind.
    std::function<bool()> show;
    // A null awaits means any difference fails the test.
    const char* awaits = nullptr;
};

// The idiom is set before downloads are filled and before the shell and app exist, so everything
// is built for the phone or the tablet layout. Screens are then brought up one after another, and
// each one's show first undoes the screen before it.
TEST_P(WindowHeldAgainstModel, EveryKindOfScreenIsShownInTheWindowAsTheModelHasIt) {
    // The idiom changes the walk at one point only: on a tablet, Settings is opened without
    // dismissing what the centre controller presents.
    const bool tablet = GetParam() == Idiom::Tablet;
    Device::current().setIdiom(GetParam());
    ASSERT_NO_FATAL_FAILURE(fillDownloads());
    shell_ = std::make_unique<GtkShell>();
    // These defaults are written before launch() so the launched program reads them; its home page
    // becomes the loopback /home route.
    UserDefaults::standard().setBool("use_mimes", false);
    UserDefaults::standard().setBool("firstLaunchDemo", true);
    UserDefaults::standard().setBool("demoAddedToFavorites", true);
    UserDefaults::standard().setString("TDL_HOME_PAGE", server_.url("/home"));
    AppDelegate& app = launch();
    UiDriver ui(app.window);
    auto browser = siteView::sharedInstance();
    auto downloads = DlMan::sharedInstance();
    auto music = KQAudioPlayerController::sharedInstance();
    auto coordinator = MPSharedDelegate::sharedInstance();
    auto menu = TAMenuViewController::sharedInstance();
    // shown waits on the shell with the bound 60 and gives back whether the condition came true,
    // so a screen's show fails instead of hanging.
    auto shown = [&](const std::function<bool()>& cond) { return waitOnScreen(*shell_, cond, 60); };
    auto centre = [&] { return app.drawerController->centerController(); };
    // rowOf finds the row in section 1 whose file matches the name exactly, returning -1 when
    // there is none. For example, untagged.mp3 as the third entry gives {1, 2}.
    auto rowOf = [&](const std::string& name) {
        const auto& rows = downloads->allFiles();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].file == name) return IndexPath{1, int(i)};
        return IndexPath{1, -1};
    };

    // The song is held still while the window is looked at.
    auto pauseSong = [&] {
        // The wait proves the call took effect; it does not trust the toggle.
        music->play();  // pauses
        return shown([&] { return !music->player()->isPlaying(); });
    };

    const std::vector<Screen> screens = {
        {"the browser with a loaded page",
         [&] {
             // The launch itself loads the home page, so this screen only waits until the web view
             // is visible, idle and holding a request.
             return shown([&] {
                 return browser->isVisible() && !browser->theWeb()->isHidden() &&
                        !browser->theWeb()->isLoading() && browser->theWeb()->request();
             });
         }},
        {"a page's video at full screen",
         [&] {
             auto web = browser->theWeb();
             web->loadRequest(WebRequest(server_.url("/video")));
             auto eval = [&](const char* script) {
                 return web->stringByEvaluatingJavaScriptFromString(script);
             };
             // Both the view's loading flag and the page's readyState must settle before the
             // element can be scripted.
             if (!shown([&] { return !web->isLoading() && eval("document.readyState") == "complete"; }))
                 return false;
             // The user starts the video and takes it full screen (a script
             // from the program counts as the user's gesture); it is held
             // still, with the player's controls up, while it is looked at.
             eval("document.getElementById('v').play()");
             // The script result comes back as a string, so "true" is compared. Requiring
             // currentTime past 0.3 shows playback really started before it is paused.
             if (!shown([&] { return eval("document.getElementById('v').currentTime > 0.3") == "true"; }))
                 return false;
             eval(
                 "document.getElementById('v').pause(); "
                 "document.getElementById('v').webkitEnterFullscreen()");
             // The coordinator's sliderView is required as well, so the full-screen player's own
             // controls exist, not just the controller.
             auto fullScreen = [&] {
                 auto c = web->videoFullScreenController();
                 return c && c->isFullScreen() && coordinator->sliderView;
             };
             if (!shown(fullScreen)) return false;
             // The overlay is shown and its idle timer cancelled so the controls stay up while the
             // window is checked; then the same condition is waited on again.
             web->videoFullScreenController()->showOverlayAnimated();
             web->videoFullScreenController()->cancelOverlayIdleTimer();
             return shown(fullScreen);
         }},
        {"the address field while it is edited",
         [&] {
             auto web = browser->theWeb();
             // Ending playback closes full screen. The wait checks that the controller is gone
             // before the address field is tapped.
             if (auto c = web->videoFullScreenController()) c->player()->endPlayback();
             web->loadRequest(WebRequest(server_.url("/home")));
             return shown([&] { return !web->videoFullScreenController() && !web->isLoading(); }) &&
                    ui.tap(browser->addressBar()) && browser->addressBar()->isEditing();
         }},
        {"the browser's round menu, open",
         [&] {
             // Resigning ends the address field's editing first, so the tap reaches the menu
             // button.
             browser->addressBar()->resignFirstResponder();
             return ui.tap(browser->overlayMenu()->menuButton()) && browser->overlayMenu()->isOpen();
         }},
        {"the Add To Favorites prompt",
         [&] {
             // The menu is closed first so the star can be tapped. Exactly one alert, the prompt,
             // must then be visible.
             browser->overlayMenu()->setOpen(false);
             return ui.tap(browser->favouriteStar()) && shown([&] { return ui.visibleAlerts().size() == 1; });
         }},
        {"the side drawer's menu",
         [&] {
             // Cancel dismisses the favourites prompt. The wait needs both the alert gone and the
             // left drawer open.
             ui.pressAlertButton("Cancel");
             app.drawerController->openLeft(false);
             return shown([&] { return ui.visibleAlerts().empty() && app.drawerController->isLeftOpen(); });
         }},
        {"Bookmarks",
         [&] {
             // A bookmark is added so the Bookmarks list has at least one row to show.
             TABookmarksManager::sharedInstance().addSiteToBookmarks(
                 {"Site", server_.url("/site"), std::nullopt});
             menu->showBookmarks();
             return shown([&] { return BookmarksViewController::sharedInstance()->isVisible(); });
         }},
        {"Downloads",
         [&] {
             // Bookmarks is dismissed from the centre controller. The wait insists it is no longer
             // visible, so Downloads is not checked while Bookmarks is still on screen.
             centre()->dismissViewControllerAnimated(false);
             menu->showDownloads();
             downloads->reloadMyData();
             return shown([&] {
                 return downloads->isVisible() && !BookmarksViewController::sharedInstance()->isVisible();
             });
         }},
        {"the photo viewer",
         [&] {
             // Two pictures, so that there is a page to turn to.
             std::filesystem::copy_file(doc("photo.png"), doc("photo2.png"));
             // The reload lists the copied picture. The wait needs the viewer cast to
             // PhotoBrowser, visible, with its first image loaded.
             downloads->reloadMyData();
             return ui.tapRowWithText(*downloads->tableView(), "photo.png") && shown([&] {
                        auto viewer = std::dynamic_pointer_cast<PhotoBrowser>(downloads->lastPhotoBrowser());
                        return viewer && viewer->isVisible() && viewer->imageViewAtIndex(0)->image();
                    });
         }},
        {"a file's sheet",
         [&] {
             // The wait makes sure nothing is still presented over Downloads before a row is
             // tapped.
             if (auto viewer = downloads->lastPhotoBrowser()) viewer->dismissViewControllerAnimated(false);
             if (!shown([&] { return downloads->isVisible() && !downloads->presentedViewController(); }))
                 return false;
             // Tapping the song's row opens its sheet; exactly one action sheet must appear.
             return ui.tapRowWithText(*downloads->tableView(), "untagged.mp3") &&
                    shown([&] { return ui.visibleActionSheets().size() == 1; });
         }},
        {"the Rename prompt",
         [&] {
             // Rename is pressed on the sheet, and the prompt it opens must be the only alert.
             return ui.pressAlertButton("Rename") && shown([&] { return ui.visibleAlerts().size() == 1; });
         }},
        {"a file's details",
         [&] {
             // The accessory is tapped on the song's row found by rowOf. The details screen counts
             // as up once another controller is on top and no alert remains.
             ui.pressAlertButton("Cancel");
             return ui.tapAccessory(*downloads->tableView(), rowOf("untagged.mp3")) && shown([&] {
                        auto nav = downloads->navigationController();
                        return nav && nav->topViewController() != downloads && ui.visibleAlerts().empty();
                    });
         }},
        {"a file's details with its Author field edited",
         [&] {
             auto nav = downloads->navigationController();
             // Exactly three fields are expected. The Author field is taken to be the one lowest
             // in window coordinates: with y of 100, 150 and 200, the field at 200 is tapped. On a
             // tie the earlier field is kept.
             auto fields = UiDriver(nav->topViewController()->view()).findAll<TextField>();
             if (fields.size() != 3) return false;
             auto author = fields.front();
             for (const auto& f : fields)
                 if (f->convertRectToView(f->bounds(), nullptr).y() >
                     author->convertRectToView(author->bounds(), nullptr).y())
                     author = f;
             return ui.tap(author) && author->isEditing();
         }},
        {"Downloads in editing mode, its transfers reloaded",
         [&] {
             // Popping returns to Downloads before the first transfer starts. finished looks only
             // at the last row, and is false when the list is empty.
             auto nav = downloads->navigationController();
             nav->popViewControllerAnimated(false);
             downloads->addDownloadWithNSURL(server_.url("/files/transfer.bin"), "transfer.bin");
             auto finished = [&] {
                 const auto& rows = downloads->contentArray();
                 return !rows.empty() && rows.back().request->state() == HttpRequest::State::Finished;
             };
             // The Edit button is the right bar item's custom view. It is tapped only after the
             // first transfer finishes and Downloads is on top.
             auto edit = downloads->navigationItem().rightBarButtonItem()->customView();
             if (!shown([&] { return finished() && nav->topViewController() == downloads; }) || !ui.tap(edit))
                 return false;
             // A second transfer reloads the table while it is edited.
             downloads->addDownloadWithNSURL(server_.url("/files/transfer.bin"), "second.bin");
             // Two rows with the last one finished mean the reload caused by the second transfer
             // has happened. The table must still be in editing mode afterwards.
             return shown([&] { return downloads->contentArray().size() == 2 && finished(); }) &&
                    downloads->tableView()->isEditing();
         }},
        {"Settings",
         [&] {
             // Tapping the same bar button again leaves editing mode. On a phone the presented
             // controller is also dismissed before Settings opens.
             if (downloads->tableView()->isEditing())
                 ui.tap(downloads->navigationItem().rightBarButtonItem()->customView());
             if (!tablet) centre()->dismissViewControllerAnimated(false);
             menu->showSettings();
             return shown(
                 [&] { return app.appSettingsViewController->isVisible() && !downloads->isVisible(); });
         }},
        {"the music player",
         [&] {
             // Going back to Downloads and reloading lists the finished transfers above the files.
             menu->showDownloads();
             downloads->reloadMyData();
             // The finished transfers stand above the files: on a phone the
             // song's row can be below the fold.
             auto bringIntoSight = [](TableView& table, const std::string& text) {
                 for (int s = 0; s < table.numberOfSections(); ++s)
                     for (int r = 0; r < table.numberOfRowsInSection(s); ++r) {
                         const IndexPath p = IndexPath::forRow(r, s);
                         // Each row is scrolled to before its cell is fetched, so a row below the
                         // fold also has a cell to read. The loop stops at the first cell whose
                         // text matches, or ends at the last row.
                         table.scrollToRowAtIndexPath(p, TableViewScrollPosition::None, false);
                         auto cell = table.cellForRowAtIndexPath(p);
                         if (cell && cell->displayText() == text) return;
                     }
             };
             if (!shown([&] { return downloads->isVisible(); })) return false;
             bringIntoSight(*downloads->tableView(), "untagged.mp3");
             // Tapping the row opens the sheet and Play starts the song. Once the song plays it is
             // paused, so the window is checked while it stands still.
             return ui.tapRowWithText(*downloads->tableView(), "untagged.mp3") &&
                    ui.pressAlertButton("Play") && shown([&] {
                        return music->isVisible() && music->player() && music->player()->isPlaying();
                    }) &&
                    pauseSong();
         }},
        {"the video player with its speed panel",
         [&] {
             // The helper may record a fatal failure that only returns from the helper, so
             // HasFatalFailure is checked here as well as a missing film controller.
             music->dismissAudioPlayer();
             playFilmUntilSpeedPanel(ui, *downloads, "film.mp4");
             auto film = coordinator->temporaryMovieController.lock();
             if (::testing::Test::HasFatalFailure() || !film) return false;
             // Held still while the window is looked at: paused, its controls shown.
             if (!shown([&] { return film->playbackState() == MPMoviePlaybackState::Playing; })) return false;
             film->pause();
             // An idle time of an hour keeps the overlay from hiding itself while the window is
             // checked.
             film->overlay()->setIdleSeconds(3600);
             film->overlay()->show();
             // The speed slider must exist and the film must report Paused before this screen
             // counts as shown.
             return shown([&] {
                 return coordinator->speedControlSlider.lock() != nullptr &&
                        film->playbackState() == MPMoviePlaybackState::Paused;
             });
         }},
        {"the Download Added! popup over the video",
         [&] {
             // The popup is raised over the paused video, and exactly one popup must be visible.
             coordinator->showDownloadAddedMessage();
             return shown([&] { return ModalPopup::visiblePopups().size() == 1; });
         }},
    };

    // Gestures are checked only where a real pointer exists; without XTest the walk still compares
    // names and layout.
    WindowAgainstModel check(*shell_);
    RealPointer pointer;
    if (!pointer.available())
        std::cout << "[ NOTE     ] no XTest on this display: gestures are not checked\n";
    for (const Screen& screen : screens) {
        ASSERT_TRUE(screen.show()) << screen.name << " did not show: " << ui.lastError();
        // A second look after a difference, so that one caught while the
        // window was still following a change is not taken for a fault.
        std::vector<std::string> differences;
        // The first look always runs, and a second one runs only if the first found differences.
        // For example, two differences on the first look that are gone on the second give a pass.
        for (int look = 0; look < 2 && (look == 0 || !differences.empty()); ++look) {
            check.settle();
            // The window is settled before the accessibility tree is read and again before
            // comparing. An empty tree means the program never registered on the bus, which is
            // fatal.
            const std::vector<Announced> announced = readWhileServing(bus_->address(), true);
            ASSERT_FALSE(announced.empty()) << "the program did not register on the accessibility bus";
            check.settle();
            differences = check.differences(announced);
        }
        // Gesture differences join the tree differences, so the awaits handling below covers both.
        if (pointer.available()) {
            const auto gestures = check.gestureDifferences(pointer);
            differences.insert(differences.end(), gestures.begin(), gestures.end());
            for (const auto& g : check.checkedGestures()) std::cout << "[ GESTURE  ] " << g << "\n";
        }
        // Unmarked screens must match. A marked screen that matches fails so its mark gets
        // removed; otherwise its differences are only printed.
        if (!screen.awaits) {
            EXPECT_EQ(differences, std::vector<std::string>{}) << "on " << screen.name;
        } else if (differences.empty()) {
            ADD_FAILURE() << screen.name << " now matches the model: take off its mark (" << screen.awaits
                          << ")";
        } else {
            std::cout << "[ AWAITS   ] " << screen.name << " (" << screen.awaits << "):\n";
            for (const auto& d : differences) std::cout << "    " << d << "\n";
        }
    }
    // The film from the last screens is stopped here, so it does not keep playing into TearDown.
    if (auto film = coordinator->temporaryMovieController.lock()) film->stop();
}

INSTANTIATE_TEST_SUITE_P(PhoneAndTablet, WindowHeldAgainstModel,
                         ::testing::Values(Idiom::Phone, Idiom::Tablet),
                         [](const ::testing::TestParamInfo<Idiom>& info) {
                             // The idiom names the two instances Phone and Tablet.
                             return info.param == Idiom::Tablet ? "Tablet" : "Phone";
                         });

}  // namespace
}  // namespace tdl::testing
