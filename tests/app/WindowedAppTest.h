#pragma once
// The program's launch in a real window (under a virtual display) with
// WebKitGTK as its web engine, for tests of what the screens show.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/gtk/GtkShell.h"
#include "platform/gtk/WebKitEngine.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/OnScreen.h"

namespace tdl::testing {

class WindowedAppTest : public AppTest {
  protected:
    static constexpr double kTimeout = 60;  // seconds

    void SetUp() override {
        AppTest::SetUp();
        if (!gtk_is_initialized() && !gtk_init_check()) GTEST_SKIP() << "no display";
        shell = std::make_unique<GtkShell>();
        ASSERT_TRUE(installWebKitEngineFactory());
    }
    void TearDown() override {
        resetProgramSingletons();
        setWebEngineFactory(nullptr);
        shell.reset();
        RunLoop::drain();
        AppTest::TearDown();
    }

    // A later launch, the settings as a user left them, on the given home
    // page (a stored use_mimes keeps the launch from copying the schema's
    // defaults over the home page).
    void launchOnHomePage(const std::string& url, bool useMimes = false) {
        UserDefaults::standard().setBool("use_mimes", useMimes);
        UserDefaults::standard().setBool("firstLaunchDemo", true);
        UserDefaults::standard().setBool("demoAddedToFavorites", true);
        UserDefaults::standard().setString("TDL_HOME_PAGE", url);
        launch();
    }

    bool waitFor(const std::function<bool()>& cond, double seconds = kTimeout) {
        return waitOnScreen(*shell, cond, seconds);
    }

    std::unique_ptr<GtkShell> shell;
};

}  // namespace tdl::testing
