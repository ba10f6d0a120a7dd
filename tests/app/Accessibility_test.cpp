// Every control a user can see on the program's screens has a name for
// screen readers and interface tests: its label, its title, or a name the
// screen gives it; image-only buttons show that name as a tooltip too.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/SBKAppSettingsViewController.h"
#include "platform/ui/AddressBarField.h"
#include "platform/ui/Control.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/GradientView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/app/AppTestSupport.h"

namespace tdl::testing {
namespace {

using AccessibilityTest = AppTest;

// The controls on screen under root (hidden and transparent branches left
// out; a field's side views included), as "Class at x,y" when unnamed.
std::vector<std::string> unnamedControls(const std::shared_ptr<View>& root) {
    std::vector<std::string> out;
    std::function<void(const std::shared_ptr<View>&)> walk = [&](const std::shared_ptr<View>& v) {
        if (!v || v->isHidden() || v->alpha() < View::MinimumVisibleAlpha) return;
        if (auto* c = dynamic_cast<Control*>(v.get()); c && c->accessibleName().empty()) {
            Point at = v->convertPointToView({0, 0}, nullptr);
            out.push_back(std::string(v->className()) + " at " + std::to_string(int(at.x)) + "," +
                          std::to_string(int(at.y)));
        }
        for (const auto& s : v->subviews()) walk(s);
        if (auto* field = dynamic_cast<TextField*>(v.get())) {
            if (field->isLeftViewVisible()) walk(field->leftView());
            if (field->isRightViewVisible()) walk(field->rightView());
        }
    };
    walk(root);
    return out;
}

TEST_F(AccessibilityTest, EveryControlOnTheProgramsScreensHasAName) {
    AppDelegate& app = launch();
    std::shared_ptr<View> window = app.window;
    EXPECT_EQ(unnamedControls(window), std::vector<std::string>{}) << "the browser";
    app.drawerController->openLeft(false);
    EXPECT_EQ(unnamedControls(window), std::vector<std::string>{}) << "the open menu";
    TAMenuViewController::sharedInstance()->showSettings();
    EXPECT_EQ(unnamedControls(window), std::vector<std::string>{}) << "the settings";
}

TEST_F(AccessibilityTest, TheBrowserHeadersImageButtonsAreNamedAndExplainedByTooltips) {
    launch();
    std::shared_ptr<View> header = siteView::sharedInstance()->headerView();
    std::vector<std::string> names;
    std::function<void(const std::shared_ptr<View>&)> walk = [&](const std::shared_ptr<View>& v) {
        if (auto* c = dynamic_cast<Control*>(v.get()); c && c->displayText().empty() && !c->toolTip().empty())
            names.push_back(c->toolTip());
        for (const auto& s : v->subviews()) walk(s);
    };
    walk(header);
    std::shared_ptr<View> star = siteView::sharedInstance()->addressBar()->leftView();
    ASSERT_TRUE(star);
    walk(star);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Back", "Favorite", "Forward", "Tools"}));
}

}  // namespace
}  // namespace tdl::testing
