// The screen takes the size of the program's window: a resized window makes
// the menu, the browser and the settings reflow to the new size.
#include <gtest/gtest.h>

#include "app/SBKAppSettingsViewController.h"
#include "browser/TAWebView.h"
#include "platform/ui/AddressBarField.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/GradientView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "tests/app/AppTestSupport.h"

namespace tdl::testing {
namespace {

using ScreenSizeTest = AppTest;

// The rectangle of view in its window's coordinates.
Rect onScreen(const View& view) {
    return view.convertRectToView(view.bounds(), nullptr);
}

TEST_F(ScreenSizeTest, AResizedWindowReflowsTheMenuTheBrowserAndTheSettings) {
    AppDelegate& app = launch();
    auto window = app.window;
    ASSERT_TRUE(window);
    auto drawer = app.drawerController;
    auto browser = siteView::sharedInstance();
    auto menu = TAMenuViewController::sharedInstance();
    const double ledge = drawer->leftLedge();
    // The browser on 320 x 480: the header spans the width, the page fills the rest.
    ASSERT_EQ(onScreen(*browser->headerView()).width(), 320);
    const double addressWidth = browser->addressBar()->frameWidth();

    struct Size2 {
        double w, h;
    };
    for (Size2 s : {Size2{360, 720}, Size2{600, 400}, Size2{320, 480}}) {
        SCOPED_TRACE(std::to_string(int(s.w)) + " x " + std::to_string(int(s.h)));
        Application::shared().setScreenSize({s.w, s.h});
        EXPECT_EQ(Device::current().screenSize(), (Size{s.w, s.h}));
        EXPECT_EQ(window->frame(), Rect(0, 0, s.w, s.h));

        // The browser: header and address field follow the width, the page fills down to the bottom.
        EXPECT_EQ(onScreen(*browser->headerView()).width(), s.w);
        EXPECT_EQ(browser->addressBar()->frameWidth(), addressWidth + s.w - 320);
        Rect page = onScreen(*browser->theWeb());
        EXPECT_EQ(page.width(), s.w);
        EXPECT_EQ(page.maxY(), s.h);

        // The open menu leaves the same ledge of the centre and runs to the
        // bottom, also when the window changes size while it is open.
        drawer->openLeft(false);
        Application::shared().setScreenSize({s.w + 50, s.h + 30});
        EXPECT_EQ(onScreen(*drawer->centerContainerView()).x(), s.w + 50 - ledge);
        Application::shared().setScreenSize({s.w, s.h});
        EXPECT_EQ(onScreen(*drawer->centerContainerView()).x(), s.w - ledge);
        Rect rows = onScreen(*menu->tableView());
        EXPECT_EQ(rows.width(), s.w - ledge);
        EXPECT_EQ(rows.maxY(), s.h);
        drawer->closeLeft(false);
        EXPECT_EQ(onScreen(*drawer->centerContainerView()).x(), 0);
    }

    // The settings, shown, then resized.
    menu->showSettings();
    auto settings = app.appSettingsViewController;
    ASSERT_TRUE(settings && settings->isVisible());
    Application::shared().setScreenSize({400, 640});
    Rect table = onScreen(*settings->tableView());
    EXPECT_EQ(table.width(), 400);
    EXPECT_EQ(table.maxY(), 640);
    auto header = settings->tableView()->headerViewForSection(0);
    if (header) {
        EXPECT_LE(onScreen(*header).maxX(), 400);
    }

    // A screen made later takes the new size from the start.
    auto later = std::make_shared<Window>();
    EXPECT_EQ(later->frame(), Rect(0, 0, 400, 640));
}

TEST_F(ScreenSizeTest, ATurnedScreenKeepsItsSizeInPortraitTerms) {
    launch();
    setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
    Application::shared().setScreenSize({720, 360});
    EXPECT_EQ(Device::current().screenSize(), (Size{360, 720})) << "held as the portrait screen";
    setStatusBarOrientation(InterfaceOrientation::Portrait);
    // Sizes that no window can have are ignored.
    Application::shared().setScreenSize({0, 100});
    EXPECT_EQ(Device::current().screenSize(), (Size{360, 720}));
    Device::current().setIdiom(Idiom::Tablet);
    EXPECT_EQ(Device::current().screenSize(), (Size{768, 1024})) << "a new idiom starts at its own size";
}

}  // namespace
}  // namespace tdl::testing
