// The browser's start page in the program's window (under Xvfb, WebKitGTK as
// the web engine) when the home page set is no address even with its blanks
// escaped: the failed-load page says why, instead of a spinner over nothing.
#include <gtk/gtk.h>

#include <string>

#include "browser/TAWebView.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AddressBarField.h"
#include "tests/app/WindowedAppTest.h"

namespace tdl::testing {
namespace {

using StartPageOnScreen = WindowedAppTest;

// The page of the failure also uses up its one pass through the navigation
// tests, so the user's next link is inspected as usual.
TEST_F(StartPageOnScreen, AStartPageThatIsNoAddressShowsWhy) {
    const std::string address = "http://127.0.0 .1/my page.html";
    launchOnHomePage(address);
    auto screen = siteView::sharedInstance();
    auto web = screen->theWeb();
    auto reason = [&] {
        return web->stringByEvaluatingJavaScriptFromString(
            "var r = document.getElementById('reason'); r ? r.textContent : ''");
    };
    ASSERT_TRUE(waitFor([&] { return !web->isLoading() && !reason().empty(); }));
    EXPECT_FALSE(web->isHidden());
    EXPECT_FALSE(screen->loadingPage()->isAnimatingSpinner());
    EXPECT_FALSE(screen->followLink());
    EXPECT_EQ(screen->addressBar()->text(), address);
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.getElementById('address').textContent"),
              address);
}

}  // namespace
}  // namespace tdl::testing
