/*
 * Gives each tone maker test its own home under /tmp, with config, caches and shared instances
 * reset, plus a key window whose root is a navigation stack. Helpers open the screen on a file,
 * press its make button, and list what ends up in the downloads or the temporary folder.
 * ToneFiles::shared builds its media folder once, on first use, and removes it at program exit, so
 * tests share those files and must not change them. SetUp must run before show, and make needs the
 * screen that show sets; TearDown releases the views and lets the loop run briefly before
 * resetting shared state and deleting the home.
 */
#pragma once
// The ringtone maker's tests: a fresh container and download manager, real
// songs and videos made once per test program, and the screen shown the
// ways its caller would show it (pushed on a stack, or presented in one).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TAToneMakerViewController/TAToneMakerViewController.h"
#include "downloads/DlMan.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SharedInstances.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/testing/UiDriver.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/platform/media/MediaFixtures.h"

namespace tdl::testing {

namespace fs = std::filesystem;

// The songs and videos, made once per program.
struct ToneFiles {
    std::string folder;
    std::string song;       // 40 s, "Test & Tone: Mix/2" by "Signal Lab", with a cover
    std::string untagged;   // 12 s, no tag
    std::string fifteen;    // 15 s, "Fifteen" by "Counter"
    std::string video;      // 40 s MP4, "Clip" by "Camera"
    std::string subSecond;  // 0.6 s
    std::string upperCase;  // SONG.MP3: the song under an upper-case extension
    std::string m4a;        // 5 s AAC in MPEG-4, "Aac Title" by "Aac Artist"
    std::string notMedia;

    static const ToneFiles& shared() {
        // The lambda runs only on the first call; the object is never deleted, so the returned
        // reference stays valid until exit, while the atexit handler removes the folder.
        static ToneFiles* files = [] {
            auto* f = new ToneFiles();
            // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and
            // not a string literal.
            char pattern[] = "/tmp/tdl-tone-files-XXXXXX";
            f->folder = mkdtemp(pattern);
            // The atexit callback is a captureless lambda turned into a function pointer, so it
            // can only reach the folder through a static.
            static std::string toRemove;
            toRemove = f->folder;
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(toRemove, ec);
            });
            // A failed write is recorded as a failed expectation naming the file, but the path is
            // still returned, so later tests fail on the file rather than here.
            auto make = [&](std::string name, ToneSpec spec, bool video = false) {
                std::string path = f->folder + "/" + name;
                EXPECT_TRUE(video ? makeToneVideo(path, spec) : makeToneMp3(path, spec)) << name;
                return path;
            };
            f->song = make("song.mp3", {40, 440, "Test & Tone: Mix/2", "Signal Lab", true});
            f->untagged = make("untagged.mp3", {12, 440, "", "", false});
            f->fifteen = make("fifteen.mp3", {15, 440, "Fifteen", "Counter", false});
            f->video = make("clip.mp4", {40, 440, "Clip", "Camera", false}, true);
            f->subSecond = make("blip.mp3", {0.6, 440, "Blip", "Short", false});
            // A byte-for-byte copy of the song, so anything a test sees differ can only come from
            // the extension's case.
            f->upperCase = f->folder + "/SONG.MP3";
            std::filesystem::copy_file(f->song, f->upperCase);
            f->m4a = f->folder + "/tune.m4a";
            EXPECT_TRUE(makeToneM4a(f->m4a, {5, 440, "Aac Title", "Aac Artist", false}));
            f->notMedia = f->folder + "/notes.mp3";
            // The temporary stream is flushed and closed at the end of the statement, leaving
            // plain text under a media extension.
            std::ofstream(f->notMedia) << "These are notes, not music.\n";
            return f;
        }();
        return *files;
    }
};

class ToneMakerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tdl-tone-home-XXXXXX";
        // The container's home is a subfolder, so the Applications and var folders given to DlMan
        // below also sit under home_ and are deleted with it.
        home_ = mkdtemp(pattern);
        AppContainer::setHome(home_ + "/home");
        AppContainer::setResources(std::string(TDL_BINARY_DIR) + "/resources");
        // These follow setHome so that config, images, defaults and singletons are rebuilt from
        // this test's folders and not from an earlier test's.
        Config::reload();
        Image::clearNamedCache();
        UserDefaults::resetSharedInstance();
        Device::resetSharedInstance();
        SharedInstances::resetAll();
        NavigationBar::resetAppearance();
        // With animations off, pushes, presentations and fades finish at once, so the checks need
        // not wait for them.
        View::setAnimationsEnabled(false);
        DlMan::setSystemWideInstallation(home_ + "/Applications/TarskDL.app", home_ + "/var/Downloads");
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        root = std::make_shared<ViewController>();
        nav = std::make_shared<NavigationController>(root);
        window->setRootViewController(nav);
    }

    void TearDown() override {
        // The screen goes before the stack that holds it; the short run lets work already queued
        // by the released views run while the shared instances still exist.
        screen.reset();
        window.reset();
        nav.reset();
        root.reset();
        RunLoop::runFor(0.05);
        SharedInstances::resetAll();
        UserDefaults::resetSharedInstance();
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }

    enum class Shown { Pushed, Presented };

    // The screen for a file, shown as its caller would; waits until it is
    // ready when asked to.
    std::shared_ptr<TAToneMakerViewController> show(const std::string& path, Shown how = Shown::Pushed,
                                                    bool waitForReady = true) {
        screen = TAToneMakerViewController::initWithMediaItem(TAMediaItem::initWithFilePath(path));
        if (how == Shown::Pushed) {
            nav->pushViewController(screen, false);
        } else {
            // Presented wraps the screen in a navigation controller of its own over root;
            // presentedNav keeps that controller alive for the test.
            presentedNav = std::make_shared<NavigationController>(screen);
            root->presentViewController(presentedNav, false);
        }
        // Without waiting, a test can look at the screen while it loads. A screen not ready within
        // 20 seconds is a failed expectation, not an abort, and the screen is returned either way.
        if (waitForReady) {
            EXPECT_TRUE(RunLoop::runUntil([&] { return screen->isReady(); }, 20)) << path;
        }
        RunLoop::drain();
        return screen;
    }

    // Runs the export with the make button and waits until its clean-up has run.
    bool make() {
        UiDriver driver(window);
        // The exporter from before the tap lets the wait tell a new export from one left by an
        // earlier make. A tap that cannot reach the button returns false at once.
        auto earlier = screen->exporter;
        if (!driver.tap(screen->makeButton)) return false;
        bool ok = RunLoop::runUntil(
            [&] {
                // Done needs a new exporter in a final status and the play button back at full
                // opacity. A failed or cancelled export still returns true, so callers check the
                // status themselves.
                return screen->exporter && screen->exporter != earlier &&
                       isFinished(screen->exporter->status()) && screen->playButton->alpha() == 1.0;
            },
            60);
        RunLoop::drain();
        return ok;
    }

    static bool isFinished(AssetExportSession::Status s) {
        return s == AssetExportSession::Status::Completed || s == AssetExportSession::Status::Failed ||
               s == AssetExportSession::Status::Cancelled;
    }

    std::string documents() const { return AppContainer::documents(); }
    std::vector<std::string> downloadsRows() const {
        std::vector<std::string> names;
        for (const auto& row : DlMan::sharedInstance()->allFiles()) names.push_back(row.file);
        return names;
    }
    std::vector<std::string> tmpFiles() const {
        std::vector<std::string> names;
        // Lists bare file names, one level deep; directory_iterator throws if the folder does not
        // exist.
        for (auto& e : std::filesystem::directory_iterator(AppContainer::tmp()))
            names.push_back(e.path().filename());
        return names;
    }

    std::string home_;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<NavigationController> presentedNav;
    std::shared_ptr<TAToneMakerViewController> screen;
};

}  // namespace tdl::testing
