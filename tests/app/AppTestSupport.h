#pragma once
// A fresh program state for each test of the application shell: its own
// container folder, preferences, configuration, device, screens and services.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "MPSharedDelegate/MPSharedDelegate.h"
#include "TAAdManager/TAAdManager.h"
#include "TABookmarksManager/BookmarksViewController.h"
#include "TABookmarksManager/TABookmarksManager.h"
#include "TASliderView/TASliderView.h"
#include "app/AppDelegate.h"
#include "app/TAMenuViewController.h"
#include "audioplayer/KQAudioPlayerController.h"
#include "browser/UserAgent.h"
#include "browser/siteView.h"
#include "downloads/DlMan.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SharedInstances.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/net/CookieJar.h"
#include "platform/net/HttpRequest.h"
#include "platform/services/AdMediation.h"
#include "platform/services/Analytics.h"
#include "platform/services/BetaTesting.h"
#include "platform/services/CrashReporter.h"
#include "platform/services/InterstitialService.h"
#include "platform/testing/TemporaryContainer.h"
#include "platform/testing/UiDriver.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"

namespace tdl::testing {

// Drops every shared object the launch creates, so the next launch starts afresh.
inline void resetProgramSingletons() {
    SharedInstances::resetAll();
    NavigationBar::resetAppearance();
    HttpRequest::setAuthenticationPrompt(nullptr);
    MPMoviePlayerController::setCookieProvider(nullptr);
    CookieJar::resetShared();
}

// Plays a file of the Downloads screen with a tap on its row and Play, and
// waits until the film's speed panel is over it (at most `seconds`).
inline void playFilmUntilSpeedPanel(UiDriver& ui, DlMan& downloads, const std::string& name,
                                    double seconds = 20) {
    ASSERT_TRUE(ui.tapRowWithText(*downloads.tableView(), name)) << ui.lastError();
    ASSERT_TRUE(ui.pressAlertButton("Play")) << ui.lastError();
    auto coordinator = MPSharedDelegate::sharedInstance();
    ASSERT_TRUE(RunLoop::runUntil(
        [&] { return coordinator->sliderView && coordinator->sliderView->superviewPointer(); }, seconds));
}

class AppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = container_.home();
        AppContainer::setResources("");
        useResources(std::string(TDL_BINARY_DIR) + "/resources");
        Device::resetSharedInstance();
        resetProgramSingletons();
        UserAgent::resetForTesting();
    }

    void TearDown() override { resetProgramSingletons(); }

    // Points the program at a resources folder and reloads what comes from there.
    void useResources(const std::string& folder) {
        AppContainer::setResources(folder);
        Config::reload();
        UserDefaults::resetSharedInstance();
    }

    // A later launch on the same container: new delegate and screens, preferences read from disk.
    void relaunchState() {
        resetProgramSingletons();
        UserDefaults::resetSharedInstance();
    }

    AppDelegate& launch() {
        AppDelegate& app = AppDelegate::sharedInstance();
        app.didFinishLaunching();
        return app;
    }

    // Waits for both of the launch's requests to be answered (or to fail).
    static void waitForLaunchRequests(AppDelegate& app) {
        ASSERT_TRUE(RunLoop::runUntil(
            [&] { return !app.isLoadingRemoteSettings() && !app.isLoadingHostList(); }, 30));
        RunLoop::drain();
    }

    TemporaryContainer container_;
    std::string home_;
};

}  // namespace tdl::testing
