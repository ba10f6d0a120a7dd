/*
 * Tests view controller containment: appearance callback order, the navigation stack with its bars
 * and items, modal presentation styles, the drawer container and rotation. Each test builds a
 * fresh key window through freshWindow. Screens are RecordingController instances writing into one
 * shared Log. A test performs a transition and compares the log, frames, superviews or appearance
 * states. The appearance-order tests are table driven: each OrderCase supplies setup, action and
 * the expected callback list, with load entries filtered out.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace tdl {
namespace {

using test::freshWindow;
using test::Log;
using test::RecordingController;

// The name becomes the prefix of every log entry, for example "A.willAppear".
std::shared_ptr<RecordingController> rec(const char* name, const std::shared_ptr<Log>& log) {
    return std::make_shared<RecordingController>(name, log);
}

// Only the appearance calls, in order.
Log appearanceOnly(const Log& log) {
    Log out;
    for (auto& s : log) {
        // Drops every entry containing ".load". When a view loads depends on its first access, so
        // load entries are left out of the order comparisons.
        if (s.find(".load") == std::string::npos) out.push_back(s);
    }
    return out;
}

// --- appearance order -----------------------------------------------------

struct Scene {
    // One scene per case: A, B and C record into log, nav is rooted at A, and drawer is built only
    // by the cases that need it.
    std::shared_ptr<Window> window;
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<RecordingController> a, b, c;
    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<DrawerController> drawer;
};

// setUp puts the scene on screen and action performs the one transition under test. expected lists
// only appearance calls.
struct OrderCase {
    const char* name;
    std::function<void(Scene&)> setUp;   // runs before the log is cleared
    std::function<void(Scene&)> action;  // the transition under test
    Log expected;
};

class AppearanceOrder : public ::testing::TestWithParam<OrderCase> {};

// Every case starts identically, with nav not yet in any window. setUp alone decides what is
// visible before the log is cleared.
TEST_P(AppearanceOrder, CallsEachControllerOnceInThePlatformOrder) {
    const OrderCase& tc = GetParam();
    Scene s;
    s.window = freshWindow();
    s.a = rec("A", s.log);
    s.b = rec("B", s.log);
    s.c = rec("C", s.log);
    s.nav = std::make_shared<NavigationController>(s.a);
    tc.setUp(s);
    // Clearing after setUp leaves only the calls caused by the action.
    s.log->clear();
    tc.action(s);
    EXPECT_EQ(appearanceOnly(*s.log), tc.expected) << tc.name;
}

INSTANTIATE_TEST_SUITE_P(
    Transitions, AppearanceOrder,
    ::testing::Values(OrderCase{"push",
                                [](Scene& s) { s.window->setRootViewController(s.nav); },
                                [](Scene& s) { s.nav->pushViewController(s.b, true); },
                                {"A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear"}},
                      OrderCase{"pop",
                                [](Scene& s) {
                                    // The non-animated push in setup leaves B on top before the
                                    // animated pop.
                                    s.window->setRootViewController(s.nav);
                                    s.nav->pushViewController(s.b, false);
                                },
                                [](Scene& s) { EXPECT_EQ(s.nav->popViewControllerAnimated(true), s.b); },
                                {"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"}},
                      OrderCase{"pop to root skips the screens in between",
                                [](Scene& s) {
                                    // B sits in the middle and was never visible once C was
                                    // pushed. The expected list shows it receives nothing when the
                                    // stack pops to root.
                                    s.window->setRootViewController(s.nav);
                                    s.nav->pushViewController(s.b, false);
                                    s.nav->pushViewController(s.c, false);
                                },
                                [](Scene& s) {
                                    // The popped screens come back in stack order, bottom first: B
                                    // then C.
                                    auto popped = s.nav->popToRootViewControllerAnimated(true);
                                    ASSERT_EQ(popped.size(), 2u);
                                    EXPECT_EQ(popped[0], s.b);
                                    EXPECT_EQ(popped[1], s.c);
                                },
                                {"C.willDisappear", "A.willAppear", "C.didDisappear", "A.didAppear"}},
                      OrderCase{"present full screen",
                                [](Scene& s) { s.window->setRootViewController(s.nav); },
                                [](Scene& s) { s.a->presentViewController(s.b, true); },
                                {"A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear"}},
                      OrderCase{"dismiss",
                                [](Scene& s) {
                                    // A presents B before the log is cleared, so only the dismiss
                                    // is recorded.
                                    s.window->setRootViewController(s.nav);
                                    s.a->presentViewController(s.b, false);
                                },
                                [](Scene& s) { s.b->dismissViewControllerAnimated(true); },
                                {"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"}},
                      OrderCase{"drawer centre change",
                                [](Scene& s) {
                                    // nav, with A on top, is the centre and C is the left panel.
                                    // Replacing the centre with B swaps A for B and leaves C
                                    // untouched.
                                    s.drawer = std::make_shared<DrawerController>(s.nav, s.c);
                                    s.window->setRootViewController(s.drawer);
                                },
                                [](Scene& s) { s.drawer->setCenterController(s.b); },
                                {"A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear"}},
                      OrderCase{"opening the drawer shows the left panel only",
                                [](Scene& s) {
                                    // A stays beside the opened panel, so only C gets calls.
                                    s.drawer = std::make_shared<DrawerController>(s.nav, s.c);
                                    s.window->setRootViewController(s.drawer);
                                },
                                [](Scene& s) { s.drawer->openLeft(true); },
                                {"C.willAppear", "C.didAppear"}},
                      OrderCase{"pushing onto a stack outside any window calls nothing",
                                [](Scene&) {},
                                [](Scene& s) {
                                    // Loading the view alone does not place the stack in a window,
                                    // so push and pop produce no appearance calls.
                                    s.nav->view();
                                    s.nav->pushViewController(s.b, false);
                                    s.nav->popViewControllerAnimated(false);
                                },
                                {}},
                      OrderCase{"showing a stack appears only its top screen",
                                [](Scene& s) { s.nav->pushViewController(s.b, false); },
                                [](Scene& s) { s.window->setRootViewController(s.nav); },
                                {"B.willAppear", "B.didAppear"}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) {
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes '_'. For example, "pop to root ..." becomes "pop_to_root_...".
        std::string n = info.param.name;
        for (auto& ch : n) {
            // The cast avoids passing a negative char to isalnum, whose behaviour is undefined for
            // such values.
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return n;
    });

// The view is created on first access and loaded once. The same view comes back every time after
// that.
TEST(ViewControllerView, LoadsOnceOnFirstAccess) {
    auto log = std::make_shared<Log>();
    auto a = rec("A", log);
    EXPECT_FALSE(a->isViewLoaded());
    auto v1 = a->view();
    auto v2 = a->view();
    EXPECT_EQ(v1, v2);
    EXPECT_EQ(*log, Log{"A.load"});
    // The view's next responder is its own controller.
    EXPECT_EQ(v1->nextResponder(), a.get());
}

// --- navigation stack -------------------------------------------------------

TEST(NavigationStack, RefusesAControllerThatIsAlreadyShown) {
    // Each of the three pushes is refused. A is already on this stack, B belongs to another stack,
    // and a NavigationController cannot be pushed onto one.
    auto window = freshWindow();
    auto log = std::make_shared<Log>();
    auto a = rec("A", log), b = rec("B", log);
    auto nav = std::make_shared<NavigationController>(a);
    auto other = std::make_shared<NavigationController>(b);
    nav->pushViewController(a, false);      // already in this stack
    nav->pushViewController(b, false);      // sits in another stack
    nav->pushViewController(other, false);  // stacks are not pushed
    // Only the root A remains after the three refused pushes.
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr) << "the root is never popped";
    // The refused push leaves B with the stack that owns it.
    EXPECT_EQ(b->navigationController(), other);
    EXPECT_EQ(a->parentViewController(), nav);
}

// A pop detaches the screen and its view, and the stack keeps no reference to it.
TEST(NavigationStack, PopLetsGoOfThePoppedScreen) {
    auto window = freshWindow();
    auto log = std::make_shared<Log>();
    auto nav = std::make_shared<NavigationController>(rec("A", log));
    window->setRootViewController(nav);
    // weakB watches B without keeping it alive.
    std::weak_ptr<ViewController> weakB;
    {
        auto b = rec("B", log);
        weakB = b;
        nav->pushViewController(b, false);
        EXPECT_EQ(b->navigationController(), nav);
        EXPECT_TRUE(b->view()->isDescendantOf(nav->view().get()));
        // A pop clears both the screen's navigationController and its view's superview.
        nav->popViewControllerAnimated(false);
        EXPECT_EQ(b->navigationController(), nullptr);
        EXPECT_EQ(b->view()->superview(), nullptr);
    }
    // The block's b was the last strong reference, so expiry shows the stack released B.
    EXPECT_TRUE(weakB.expired());
}

// Each bar takes 44 points. The top screen's frame is what is left between the visible bars.
TEST(NavigationStack, ContentSitsBetweenTheBars) {
    auto window = freshWindow();
    auto log = std::make_shared<Log>();
    auto a = rec("A", log);
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    // h comes from the stack's own view, so the expectations do not depend on the window height.
    double h = nav->view()->frameHeight();
    EXPECT_EQ(a->view()->frame(), Rect(0, 44, 320, h - 44));
    nav->setToolbarHidden(false);
    // The toolbar at the bottom takes another 44 points, giving height h-88.
    EXPECT_EQ(a->view()->frame(), Rect(0, 44, 320, h - 88));
    nav->setNavigationBarHidden(true);
    EXPECT_TRUE(nav->navigationBar()->isHidden());
    // With the navigation bar hidden the content starts at y 0. The toolbar is still shown, so the
    // height is h-44.
    EXPECT_EQ(a->view()->frame(), Rect(0, 0, 320, h - 44));
}

// The cast to RecordingController assumes every shown screen is one, so use this delegate only
// with such stacks.
class ShowRecorder : public NavigationControllerDelegate {
  public:
    Log calls;
    void navigationControllerWillShowViewController(NavigationController&, ViewController& vc,
                                                    bool) override {
        calls.push_back(std::string("will:") + static_cast<RecordingController&>(vc).name());
    }
    void navigationControllerDidShowViewController(NavigationController&, ViewController& vc, bool) override {
        calls.push_back(std::string("did:") + static_cast<RecordingController&>(vc).name());
    }
};

// A is shown when the stack becomes the root, B on the push and A again on the pop, each as a
// will/did pair.
TEST(NavigationStack, DelegateHearsEveryScreenShown) {
    auto window = freshWindow();
    auto log = std::make_shared<Log>();
    auto nav = std::make_shared<NavigationController>(rec("A", log));
    auto d = std::make_shared<ShowRecorder>();
    nav->setDelegate(d);
    window->setRootViewController(nav);
    nav->pushViewController(rec("B", log), true);
    nav->popViewControllerAnimated(true);
    EXPECT_EQ(d->calls, (Log{"will:A", "did:A", "will:B", "did:B", "will:A", "did:A"}));
}

// A screen that changes the stack from inside its own appearance calls.
class HookedController : public RecordingController {
  public:
    using RecordingController::RecordingController;
    // Each hook runs at most once: std::exchange empties it before the call, so a re-entrant
    // appearance of the same screen does not run it again.
    std::function<void()> onWillAppear, onDidAppear;
    void viewWillAppear(bool animated) override {
        // The base call comes first, so the log records the appearance before the hook changes the
        // stack.
        RecordingController::viewWillAppear(animated);
        if (auto f = std::exchange(onWillAppear, nullptr)) f();
    }
    void viewDidAppear(bool animated) override {
        RecordingController::viewDidAppear(animated);
        if (auto f = std::exchange(onDidAppear, nullptr)) f();
    }
};

// Two re-entrant cases: B pops itself in viewWillAppear, or B pushes C in viewDidAppear. Either
// way the final top must be the only screen on screen and in the Appeared state.
TEST(NavigationStack, AScreenThatChangesTheStackWhileAppearingLeavesTheNewTopOnScreen) {
    for (bool popInWillAppear : {true, false}) {
        SCOPED_TRACE(popInWillAppear ? "B pops itself in viewWillAppear" : "B pushes C in viewDidAppear");
        auto window = freshWindow();
        auto log = std::make_shared<Log>();
        auto a = rec("A", log);
        auto nav = std::make_shared<NavigationController>(a);
        auto d = std::make_shared<ShowRecorder>();
        nav->setDelegate(d);
        window->setRootViewController(nav);
        auto b = std::make_shared<HookedController>("B", log);
        auto c = rec("C", log);
        // The weak capture avoids a cycle: nav holds b, and b would hold nav through its hook.
        std::weak_ptr<NavigationController> weakNav = nav;
        if (popInWillAppear)
            b->onWillAppear = [weakNav] { weakNav.lock()->popViewControllerAnimated(false); };
        else
            b->onDidAppear = [weakNav, c] { weakNav.lock()->pushViewController(c, false); };
        d->calls.clear();
        nav->pushViewController(b, false);

        auto top = nav->topViewController();
        // Popping in willAppear leaves A on top, and pushing in didAppear leaves C on top.
        ASSERT_EQ(top,
                  popInWillAppear ? std::shared_ptr<ViewController>(a) : std::shared_ptr<ViewController>(c));
        EXPECT_EQ(top->view()->superview(), nav->view()) << "the top screen's view stays in the stack";
        EXPECT_EQ(top->appearanceState(), AppearanceState::Appeared);
        // Every screen other than the top has its view out of the stack and is in the Disappeared
        // state.
        for (auto& other : std::vector<std::shared_ptr<ViewController>>{a, b, c}) {
            if (other == top) continue;
            EXPECT_NE(other->view()->superview(), nav->view());
            EXPECT_EQ(other->appearanceState(), AppearanceState::Disappeared);
        }
        auto shown = static_cast<RecordingController&>(*top).name();
        ASSERT_FALSE(d->calls.empty());
        EXPECT_EQ(d->calls.back(), "did:" + shown) << "the delegate's last word is the screen on top";
    }
}

// The back button shown over a screen takes its title from the screen below. That title comes from
// the lower screen's back item if it has one, or its title otherwise. Tapping the button pops.
TEST(NavigationBarItems, BackButtonIsTitledAfterTheScreenBelowAndPops) {
    auto window = freshWindow();
    auto log = std::make_shared<Log>();
    auto a = rec("A", log), b = rec("B", log), c = rec("C", log);
    a->setTitle("Files");
    b->setTitle("Details");
    // B's back item titles the button only while C is on top, since the back item belongs to the
    // screen below.
    b->navigationItem().setBackBarButtonItem(BarButtonItem::withTitle("Back", BarButtonItemStyle::Done));
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    auto bar = nav->navigationBar();
    // The root screen has nothing below it, so no back button is shown.
    EXPECT_EQ(bar->backButton(), nullptr);
    EXPECT_EQ(bar->titleLabel()->text(), "Files");

    nav->pushViewController(b, false);
    ASSERT_NE(bar->backButton(), nullptr);
    // A has no back item, so its title "Files" is used.
    EXPECT_EQ(bar->backButton()->currentTitle(), "Files");
    EXPECT_EQ(bar->titleLabel()->text(), "Details");

    nav->pushViewController(c, false);
    EXPECT_EQ(bar->backButton()->currentTitle(), "Back") << "the back item's title wins over the title";
    // Hiding removes the button, and the next line shows it again.
    c->navigationItem().setHidesBackButton(true);
    EXPECT_EQ(bar->backButton(), nullptr);
    c->navigationItem().setHidesBackButton(false);

    // The tap pops C and leaves B on top.
    EXPECT_TRUE(bar->backButton()->tap());
    EXPECT_EQ(nav->topViewController(), b);
}

// Custom left views, title views and system items are placed in the bar and can be tapped.
// Removing the left item brings the back button back.
TEST(NavigationBarItems, CustomViewsAndTitleViewAreShownAndTakeTaps) {
    auto window = freshWindow();
    auto log = std::make_shared<Log>();
    auto a = rec("A", log), b = rec("B", log);
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    nav->pushViewController(b, false);

    auto done = std::make_shared<Button>(Rect(0, 7.5, 40, 31));
    done->setTitle("Done");
    done->setTag(3333);
    int taps = 0;
    done->addTarget(
        nullptr, [&] { ++taps; }, ControlEvent::TouchUpInside);
    b->navigationItem().setLeftBarButtonItem(BarButtonItem::withCustomView(done));
    auto title = std::make_shared<Label>(Rect(1, 0, 60, 44));
    title->setTag(77777);
    title->setText("Favorites");
    b->navigationItem().setTitleView(title);
    int rightTaps = 0;
    b->navigationItem().setRightBarButtonItem(
        BarButtonItem::withSystemItem(BarButtonSystemItem::Edit, [&](BarButtonItem&) { ++rightTaps; }));

    auto bar = nav->navigationBar();
    EXPECT_EQ(bar->backButton(), nullptr) << "a left item replaces the back button";
    // The tags let the test find the placed views inside the bar's hierarchy.
    EXPECT_EQ(bar->viewWithTag(3333), done);
    EXPECT_EQ(bar->viewWithTag(77777), title);
    // The custom view keeps its own 40x31 size in the bar.
    EXPECT_EQ(done->frameSize(), (Size{40, 31}));
    // The left item is laid out to the left of the title view.
    EXPECT_LT(done->frameX(), title->frameX());

    // A tap in the window on the button reaches its action.
    Rect inWindow = done->convertRectToView(done->bounds(), nullptr);
    // The 5-point offset lands inside the 40x31 button.
    window->sendTap({inWindow.x() + 5, inWindow.y() + 5});
    EXPECT_EQ(taps, 1);
    // The bar creates a button for the system Edit item and titles it "Edit".
    auto edit = b->navigationItem().rightBarButtonItem()->button();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->currentTitle(), "Edit");
    EXPECT_TRUE(edit->tap());
    EXPECT_EQ(rightTaps, 1);

    // Replacing the item takes the old view out of the bar.
    b->navigationItem().setLeftBarButtonItem(nullptr);
    EXPECT_EQ(bar->viewWithTag(3333), nullptr);
    // With the left item gone, B has A below it, so the back button returns.
    EXPECT_NE(bar->backButton(), nullptr);
}

// A view added over the bar stays the last subview after later item changes, so hit testing still
// finds it first.
TEST(NavigationBarItems, AViewLaidOverTheBarStaysOnTopWhenItemsChange) {
    auto window = freshWindow();
    auto log = std::make_shared<Log>();
    auto a = rec("A", log);
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    auto bar = nav->navigationBar();
    auto header = std::make_shared<View>(Rect(0, 0, 320, 44));
    auto field = std::make_shared<TextField>(Rect(32, 6, 220, 31));
    header->addSubview(field);
    bar->addSubview(header);
    a->setTitle("TarskDL");
    a->navigationItem().setRightBarButtonItem(BarButtonItem::withTitle("Edit"));
    // The title and right item were set after the header was added, yet the header is still the
    // last subview.
    EXPECT_EQ(bar->subviews().back(), header);
    EXPECT_EQ(bar->titleLabel()->text(), "TarskDL");
    // A tap in the middle of the bar reaches the field, not the title under it.
    EXPECT_EQ(window->sendTap({160, bar->frameY() + 20}), field);
}

// The toolbar lays out the top screen's items. A flexible space pushes the following item to the
// right edge.
TEST(NavigationBarItems, ToolbarShowsTheTopScreensItems) {
    auto window = freshWindow();
    auto log = std::make_shared<Log>();
    auto a = rec("A", log);
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    nav->setToolbarHidden(false);
    auto flex = BarButtonItem::flexibleSpace();
    auto play = BarButtonItem::withSystemItem(BarButtonSystemItem::Play);
    // The items are set after the toolbar is shown, and the toolbar still picks them up.
    a->setToolbarItems({flex, play});
    auto tb = nav->toolbar();
    ASSERT_EQ(tb->items().size(), 2u);
    auto pv = play->view();
    ASSERT_NE(pv, nullptr);
    EXPECT_EQ(pv->superview(), tb);
    // The play item's right edge lies 6 points in from the toolbar's width.
    EXPECT_NEAR(pv->frameRight(), tb->frameWidth() - 6, 0.001)
        << "the flexible space pushes the item to the right";
}

// This subclass is used only as a container type for appearanceWhenContainedIn.
class ThemedNavigation : public NavigationController {
  public:
    using NavigationController::NavigationController;
};

// Container-scoped appearance applies only to bars inside that container type. General appearance
// reaches every bar, and a bar's own setter overrides both.
TEST(NavigationBarItems, AppearanceForAContainerWinsOverTheGeneralOne) {
    auto window = freshWindow();
    // A 2x2 RGBA image takes 16 bytes, 4 per pixel.
    auto image = Image::fromRGBA(2, 2, std::vector<uint8_t>(16, 255));
    NavigationBar::appearance().tintColor = Color::gray();
    NavigationBar::appearance().titleTextColor = Color::black();
    NavigationBar::appearanceWhenContainedIn<ThemedNavigation>().backgroundImage = image;

    auto log = std::make_shared<Log>();
    auto plain = std::make_shared<NavigationController>(rec("A", log));
    auto themed = std::make_shared<ThemedNavigation>(rec("B", log));
    // The contained-in rule matches only ThemedNavigation, so the plain stack gets no background
    // image.
    EXPECT_EQ(plain->navigationBar()->backgroundImage(), nullptr);
    EXPECT_EQ(themed->navigationBar()->backgroundImage(), image);
    EXPECT_FALSE(themed->navigationBar()->backgroundImageView()->isHidden());
    // The general tint reaches the themed bar too, because the contained rule sets only the image.
    EXPECT_EQ(themed->navigationBar()->tintColor(), Color::gray());
    EXPECT_EQ(plain->navigationBar()->titleLabel()->textColor(), Color::black());

    // A bar's own setting wins over every appearance.
    themed->navigationBar()->setBackgroundImage(nullptr);
    // An explicit nullptr on the bar overrides the contained appearance's image.
    EXPECT_EQ(themed->navigationBar()->backgroundImage(), nullptr);
}

// --- modal presentation -------------------------------------------------------

class StyledController : public RecordingController {
  public:
    // The style is fixed at construction and returned by the override, so each test can pick the
    // requested style.
    StyledController(std::string name, std::shared_ptr<Log> log, ModalPresentationStyle style)
        : RecordingController(std::move(name), std::move(log)), style_(style) {}
    ModalPresentationStyle modalPresentationStyle() const override { return style_; }

  private:
    ModalPresentationStyle style_;
};

// On a tablet a form sheet sits centred over a full-window dimming view, and the screen below
// neither disappears nor hides.
TEST(ModalPresentation, FormSheetOnATabletIsACentredSheetOverADimmedScreen) {
    auto window = freshWindow(Idiom::Tablet);
    auto log = std::make_shared<Log>();
    auto a = rec("A", log);
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    auto sheet = std::make_shared<StyledController>("S", log, ModalPresentationStyle::FormSheet);
    log->clear();
    bool completed = false;
    // The completion is checked immediately after the call, so it has already run even for an
    // animated presentation.
    nav->presentViewController(sheet, true, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(appearanceOnly(*log), (Log{"S.willAppear", "S.didAppear"})) << "the screen below stays visible";
    EXPECT_EQ(sheet->effectivePresentationStyle(), ModalPresentationStyle::FormSheet);
    // The tablet window is 768x1024 in portrait. The 540x620 sheet is centred at x=(768-540)/2=114
    // and y=(1024-620)/2=202.
    EXPECT_EQ(sheet->view()->frame(), Rect((768 - 540) / 2.0, (1024 - 620) / 2.0, 540, 620));
    ASSERT_NE(sheet->dimmingView(), nullptr);
    // The dimming view covers the whole window.
    EXPECT_EQ(sheet->dimmingView()->frame(), window->bounds());
    EXPECT_FALSE(nav->view()->isHidden());

    // A tap beside the sheet lands on the dimmed area, where a window recogniser sees it.
    auto hit = window->sendTap({10, 10});
    EXPECT_EQ(hit, sheet->dimmingView());

    log->clear();
    sheet->dismissViewControllerAnimated(true);
    // Dismissing calls only S, because the stack below never disappeared.
    EXPECT_EQ(appearanceOnly(*log), (Log{"S.willDisappear", "S.didDisappear"}));
    EXPECT_EQ(sheet->view()->superview(), nullptr);
    // Dismissing also removes the dimming view.
    EXPECT_EQ(sheet->dimmingView(), nullptr);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

// On a phone, a requested form sheet is shown full screen.
TEST(ModalPresentation, FormSheetOnAPhoneCoversTheWholeScreen) {
    auto window = freshWindow(Idiom::Phone);
    auto log = std::make_shared<Log>();
    auto a = rec("A", log);
    window->setRootViewController(a);
    auto sheet = std::make_shared<StyledController>("S", log, ModalPresentationStyle::FormSheet);
    a->presentViewController(sheet, true);
    // Full screen means A's frame, no dimming view, and A hidden in the Disappeared state.
    EXPECT_EQ(sheet->effectivePresentationStyle(), ModalPresentationStyle::FullScreen);
    EXPECT_EQ(sheet->view()->frame(), a->view()->frame());
    EXPECT_EQ(sheet->dimmingView(), nullptr);
    EXPECT_TRUE(a->view()->isHidden());
    EXPECT_EQ(a->appearanceState(), AppearanceState::Disappeared);
    sheet->dismissViewControllerAnimated(false);
    // Dismissing shows A again and makes it visible.
    EXPECT_FALSE(a->view()->isHidden());
    EXPECT_TRUE(a->isVisible());
}

// A current-context presentation covers only the drawer's centre and sits inside the centre
// container. The presenter is the stack, and the stack's child sees the presentation too.
TEST(ModalPresentation, CurrentContextCoversTheCentreAndMovesWithTheDrawer) {
    auto window = freshWindow();
    auto log = std::make_shared<Log>();
    auto a = rec("A", log), menu = rec("M", log);
    auto nav = std::make_shared<NavigationController>(a);
    auto drawer = std::make_shared<DrawerController>(nav, menu);
    // On the 320-wide phone a ledge of 100 leaves a 220-wide panel.
    drawer->setLeftLedge(100);
    window->setRootViewController(drawer);
    drawer->openLeft(false);

    auto modal = std::make_shared<StyledController>("P", log, ModalPresentationStyle::CurrentContext);
    auto modalNav = std::make_shared<NavigationController>(modal);
    // modalNav is the controller actually presented, so its style is set here as well as through
    // the screen's override.
    modalNav->setModalPresentationStyle(ModalPresentationStyle::CurrentContext);
    log->clear();
    drawer->centerController()->presentViewController(modalNav, true);
    // A is covered and disappears, and P appears. M, beside the centre, gets no calls.
    EXPECT_EQ(appearanceOnly(*log),
              (Log{"A.willDisappear", "P.willAppear", "A.didDisappear", "P.didAppear"}));
    EXPECT_EQ(modalNav->view()->frame(), nav->view()->frame());
    // Being inside the centre container, the presented view moves with the centre when the drawer
    // slides.
    EXPECT_TRUE(modalNav->view()->isDescendantOf(drawer->centerContainerView().get()));
    EXPECT_FALSE(menu->view()->isHidden()) << "the menu beside the centre stays";

    drawer->closeLeft(false);
    // Once the drawer closes, the presented view's window position returns to x 0.
    Rect shown = modalNav->view()->convertRectToView(modalNav->view()->bounds(), nullptr);
    EXPECT_EQ(shown.x(), 0);

    // Both the stack and the screen inside it see the presentation.
    EXPECT_EQ(modal->presentingViewController(), nav);
    EXPECT_EQ(nav->presentedViewController(), modalNav);
    EXPECT_EQ(a->presentedViewController(), modalNav) << "a child sees what its container presents";
    EXPECT_EQ(menu->presentedViewController(), nullptr);

    // Dismissing from the screen inside the presented stack ends the presentation.
    bool done = false;
    // Dismissing from the screen inside the presented stack ends the whole presentation and runs
    // the completion.
    modal->dismissViewControllerAnimated(true, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_FALSE(nav->view()->isHidden());
    EXPECT_TRUE(a->isVisible());
}

// Presenting is refused when the presenter already presents something or is in no window. A
// refused call changes nothing and never runs its completion.
TEST(ModalPresentation, RefusedPresentationsChangeNothing) {
    auto window = freshWindow();
    auto log = std::make_shared<Log>();
    auto a = rec("A", log), b = rec("B", log), c = rec("C", log), loose = rec("L", log);
    window->setRootViewController(a);
    a->presentViewController(b, false);
    int completions = 0;
    a->presentViewController(c, false, [&] { ++completions; });      // a already presents b
    loose->presentViewController(c, false, [&] { ++completions; });  // loose is in no window
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(a->presentedViewController(), b);
    EXPECT_EQ(c->presentingViewController(), nullptr);

    // Dismissing where nothing is presented does nothing.
    c->dismissViewControllerAnimated(false, [&] { ++completions; });
    // Dismissing on c, which neither presents nor is presented, leaves a still presenting b.
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(a->presentedViewController(), b);
}

// Dismissing from a screen inside the stack ends what the stack presents. The presented view is
// removed, and the screen is visible again.
TEST(ModalPresentation, AScreenInsideTheStackDismissesWhatTheStackPresents) {
    auto window = freshWindow();
    auto log = std::make_shared<Log>();
    auto a = rec("A", log), player = rec("P", log);
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    nav->presentViewController(player, false);
    ASSERT_EQ(a->presentedViewController(), player) << "the screen sees what its stack presents";
    int completions = 0;
    a->dismissViewControllerAnimated(false, [&] { ++completions; });
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(player->view()->superview(), nullptr);
    EXPECT_EQ(player->appearanceState(), AppearanceState::Disappeared);
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(nav->view()->isHidden());
}

// In the chain A→B→C, dismissing at A removes both B and C and makes A visible again.
TEST(ModalPresentation, DismissingTheBottomTakesEverythingAbove) {
    auto window = freshWindow();
    auto log = std::make_shared<Log>();
    auto a = rec("A", log), b = rec("B", log), c = rec("C", log);
    window->setRootViewController(a);
    a->presentViewController(b, false);
    b->presentViewController(c, false);
    a->dismissViewControllerAnimated(false);
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(b->presentedViewController(), nullptr);
    EXPECT_EQ(c->view()->superview(), nullptr);
    EXPECT_EQ(b->view()->superview(), nullptr);
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(a->view()->isHidden());
}

// The drawer shows another centre while the old one presents a screen, and
// nothing else holds the old centre: the screen can still be closed, and the
// old centre, out of the window, does not appear again.
TEST(ModalPresentation, APresentedScreenIsDismissedAfterItsPresenterWasLetGo) {
    // Both styles that keep the presenter's view in place are covered: current context on a phone
    // and form sheet on a tablet.
    struct Case {
        Idiom idiom;
        ModalPresentationStyle style;
    };
    for (const Case& c : {Case{Idiom::Phone, ModalPresentationStyle::CurrentContext},
                          Case{Idiom::Tablet, ModalPresentationStyle::FormSheet}}) {
        SCOPED_TRACE(c.idiom == Idiom::Phone ? "phone" : "tablet");
        auto window = freshWindow(c.idiom);
        auto log = std::make_shared<Log>();
        auto menu = rec("M", log), b = rec("B", log);
        auto drawer =
            std::make_shared<DrawerController>(std::make_shared<NavigationController>(rec("A", log)), menu);
        window->setRootViewController(drawer);
        // oldCentre is weak so the test can observe when the drawer and the presentation let go of
        // the old centre.
        std::weak_ptr<ViewController> oldCentre = drawer->centerController();

        auto screen = std::make_shared<StyledController>("S", log, c.style);
        auto stack = std::make_shared<NavigationController>(screen);
        stack->setModalPresentationStyle(c.style);
        drawer->centerController()->presentViewController(stack, true);
        ASSERT_EQ(oldCentre.lock()->presentedViewController(), stack);

        auto newCentre = std::make_shared<NavigationController>(b);
        // The centre is replaced while the old centre is still presenting.
        drawer->setCenterController(newCentre);
        EXPECT_EQ(drawer->centerController(), newCentre);
        EXPECT_FALSE(oldCentre.expired()) << "the presentation keeps its presenter";
        EXPECT_TRUE(screen->isVisible());
        EXPECT_EQ(screen->presentingViewController(), oldCentre.lock());

        log->clear();
        int completions = 0;
        screen->dismissViewControllerAnimated(true, [&] { ++completions; });
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(appearanceOnly(*log), (Log{"S.willDisappear", "S.didDisappear"}))
            << "the old centre is out of the window: it does not appear";
        EXPECT_EQ(stack->view()->window(), nullptr);
        EXPECT_EQ(screen->dimmingView(), nullptr);
        EXPECT_EQ(screen->presentingViewController(), nullptr);
        EXPECT_TRUE(oldCentre.expired()) << "nothing keeps the old centre once its presentation ended";
        EXPECT_TRUE(b->isVisible());
        // A tap at the window's centre must reach the new centre's view.
        auto hit = window->sendTap({window->bounds().width() / 2, window->bounds().height() / 2});
        ASSERT_TRUE(hit);
        EXPECT_TRUE(hit->isDescendantOf(b->view().get())) << "a tap reaches the new centre";
    }
}

// --- drawer ---------------------------------------------------------------

TEST(Drawer, OpenCloseAndToggleSlideTheCentreByThePanelWidth) {
    // ledge is the width left to the centre when the drawer opens. panel is the expected panel
    // width.
    struct Case {
        Idiom idiom;
        double ledge;
        double panel;
    };
    // The panel is the window width minus the ledge: 320-100=220 on a phone and 768-500=268 on a
    // tablet.
    for (Case tc : {Case{Idiom::Phone, 100, 220}, Case{Idiom::Tablet, 500, 268}}) {
        auto window = freshWindow(tc.idiom);
        auto log = std::make_shared<Log>();
        auto nav = std::make_shared<NavigationController>(rec("A", log));
        auto menu = rec("M", log);
        auto drawer = std::make_shared<DrawerController>(nav, menu);
        drawer->setLeftLedge(tc.ledge);
        window->setRootViewController(drawer);
        EXPECT_EQ(drawer->leftViewWidth(), tc.panel);
        EXPECT_FALSE(drawer->isLeftOpen());
        EXPECT_EQ(menu->view()->superview(), nullptr) << "the panel is not on screen while closed";

        int completions = 0;
        // From closed, a toggle opens the drawer, slides the centre by the panel width and runs
        // the completion.
        drawer->toggleLeft(true, [&] { ++completions; });
        EXPECT_TRUE(drawer->isLeftOpen());
        EXPECT_EQ(drawer->centerContainerView()->frameX(), tc.panel);
        EXPECT_TRUE(menu->isVisible());
        drawer->openLeft(true, [&] { ++completions; });  // already open: completion only
        // One completion came from the toggle and one from the call that found the drawer already
        // open.
        EXPECT_EQ(completions, 2);

        // A second toggle closes the drawer, returns the centre to x 0, and takes the panel off
        // screen with its screen in the Disappeared state.
        drawer->toggleLeft(false);
        EXPECT_FALSE(drawer->isLeftOpen());
        EXPECT_EQ(drawer->centerContainerView()->frameX(), 0);
        EXPECT_EQ(menu->appearanceState(), AppearanceState::Disappeared);
        EXPECT_EQ(menu->view()->superview(), nullptr);
    }
}

// With a 220-wide panel open, only a tap on the centre's 100-wide strip at the right closes the
// drawer.
TEST(Drawer, ATapOnTheVisibleStripOfTheCentreClosesIt) {
    auto window = freshWindow();
    auto log = std::make_shared<Log>();
    auto nav = std::make_shared<NavigationController>(rec("A", log));
    auto drawer = std::make_shared<DrawerController>(nav, rec("M", log));
    drawer->setLeftLedge(100);
    window->setRootViewController(drawer);
    drawer->openLeft(false);
    // x 50 lies inside the 220-wide panel, so the drawer stays open.
    window->sendTap({50, 200});  // on the menu
    EXPECT_TRUE(drawer->isLeftOpen());
    // x 270 lies in the strip from 220 to 320 where the centre shows.
    window->sendTap({270, 200});  // on the ledge
    EXPECT_FALSE(drawer->isLeftOpen());
}

// containing() finds the drawer from itself, its centre, a pushed screen, the panel and a screen
// presented by the centre. A screen outside it gets null.
TEST(Drawer, FindsTheContainerFromAnyScreenItHolds) {
    auto window = freshWindow();
    auto log = std::make_shared<Log>();
    auto a = rec("A", log), b = rec("B", log), menu = rec("M", log), shown = rec("S", log),
         loose = rec("L", log);
    auto nav = std::make_shared<NavigationController>(a);
    auto drawer = std::make_shared<DrawerController>(nav, menu);
    window->setRootViewController(drawer);
    nav->pushViewController(b, false);
    auto modalNav = std::make_shared<NavigationController>(shown);
    nav->presentViewController(modalNav, false);

    EXPECT_EQ(DrawerController::containing(*drawer), drawer);
    EXPECT_EQ(DrawerController::containing(*nav), drawer);
    EXPECT_EQ(DrawerController::containing(*b), drawer);
    EXPECT_EQ(DrawerController::containing(*menu), drawer);
    // The presented screen reaches the drawer through its presenter.
    EXPECT_EQ(DrawerController::containing(*shown), drawer)
        << "a presented screen finds the drawer of its presenter";
    EXPECT_EQ(DrawerController::containing(*loose), nullptr);
}

// A stack that is currently presented is not accepted as the new centre, and the presentation
// stays where it was.
TEST(Drawer, APresentedStackDoesNotBecomeTheCentre) {
    auto window = freshWindow(Idiom::Tablet);
    auto log = std::make_shared<Log>();
    auto nav = std::make_shared<NavigationController>(rec("A", log));
    auto drawer = std::make_shared<DrawerController>(nav, rec("M", log));
    window->setRootViewController(drawer);
    auto downloads = rec("D", log);
    auto sheet = std::make_shared<NavigationController>(downloads);
    sheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    nav->presentViewController(sheet, false);

    // downloads' navigationController is the presented sheet, so the call leaves nav as the
    // centre.
    drawer->setCenterController(downloads->navigationController());
    EXPECT_EQ(drawer->centerController(), nav);
    EXPECT_EQ(nav->view()->superview(), drawer->centerContainerView());
    EXPECT_EQ(sheet->view()->superview().get(), window.get()) << "the sheet stays where it was presented";

    nav->dismissViewControllerAnimated(false);
    // After the dismiss, nav still sits in the centre container and is visible.
    EXPECT_EQ(nav->view()->superview(), drawer->centerContainerView());
    EXPECT_TRUE(nav->isVisible());
}

// Replacing the centre detaches the old one entirely, leaves the panel state alone, and lets an
// old centre come back later.
TEST(Drawer, ReplacingTheCentreKeepsOnlyTheNewOne) {
    auto window = freshWindow();
    auto log = std::make_shared<Log>();
    auto nav = std::make_shared<NavigationController>(rec("A", log));
    auto settings = std::make_shared<NavigationController>(rec("S", log));
    auto drawer = std::make_shared<DrawerController>(nav, rec("M", log));
    window->setRootViewController(drawer);
    drawer->openLeft(false);
    drawer->setCenterController(settings);
    EXPECT_EQ(drawer->centerController(), settings);
    EXPECT_EQ(nav->parentViewController(), nullptr);
    EXPECT_EQ(nav->view()->superview(), nullptr);
    EXPECT_TRUE(settings->view()->isDescendantOf(drawer->centerContainerView().get()));
    EXPECT_TRUE(drawer->isLeftOpen()) << "the panel stays open until asked";
    // The repeated call is a no-op, and setting nav back makes it visible again while settings
    // disappears.
    drawer->setCenterController(settings);  // the same again: nothing happens
    drawer->setCenterController(nav);       // the old stack comes back
    EXPECT_EQ(drawer->centerController(), nav);
    EXPECT_TRUE(nav->isVisible());
    EXPECT_EQ(settings->appearanceState(), AppearanceState::Disappeared);
}

// --- rotation -------------------------------------------------------------

class RotatingController : public RecordingController {
  public:
    using RecordingController::RecordingController;
    // Bit mask of the accepted orientations, defaulting to all of them.
    unsigned allowed = InterfaceOrientationMask::All;
    std::vector<InterfaceOrientation> animatedTo;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const override {
        // The answer is yes when o's bit is set in allowed.
        return allowed & maskForOrientation(o);
    }
    // Records each orientation the screen was animated to, so the test can check who heard the
    // rotation.
    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation o, double) override {
        animatedTo.push_back(o);
    }
};

// The stack reports its top screen's mask. A refusal leaves the orientation unchanged, and an
// accepted rotation resizes the window and informs the top screen.
TEST(Rotation, TheFrontScreenDecidesAndEveryShownScreenHearsIt) {
    auto window = freshWindow();
    auto log = std::make_shared<Log>();
    auto top = std::make_shared<RotatingController>("T", log);
    auto nav = std::make_shared<NavigationController>(top);
    window->setRootViewController(nav);
    top->allowed = InterfaceOrientationMask::Portrait | InterfaceOrientationMask::PortraitUpsideDown;
    // The stack's supported orientations are the top screen's.
    EXPECT_EQ(nav->supportedInterfaceOrientations(), top->allowed);
    // The top screen refuses landscape, so rotateWindow returns false and the orientation stays
    // portrait.
    EXPECT_FALSE(ViewController::rotateWindow(*window, InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(top->interfaceOrientation(), InterfaceOrientation::Portrait);

    top->allowed = InterfaceOrientationMask::All;
    EXPECT_TRUE(ViewController::rotateWindow(*window, InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(top->interfaceOrientation(), InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(top->animatedTo, std::vector<InterfaceOrientation>{InterfaceOrientation::LandscapeLeft});
    // The 320x480 portrait window becomes 480x320, and the stack's view follows.
    EXPECT_EQ(window->frameSize(), (Size{480, 320}));
    EXPECT_EQ(nav->view()->frameWidth(), 480);
    // The status bar orientation is process-wide, so it is put back to portrait for later tests.
    setStatusBarOrientation(InterfaceOrientation::Portrait);
}

// An open drawer keeps its ledge fixed across a rotation and recomputes the panel from the new
// width.
TEST(Rotation, AnOpenDrawerKeepsItsLedgeInTheNewWidth) {
    auto window = freshWindow(Idiom::Tablet);
    auto log = std::make_shared<Log>();
    auto top = std::make_shared<RotatingController>("T", log);
    auto drawer =
        std::make_shared<DrawerController>(std::make_shared<NavigationController>(top), rec("M", log));
    drawer->setLeftLedge(500);
    window->setRootViewController(drawer);
    drawer->openLeft(false);
    // In portrait the panel is 768-500=268 wide, and the open centre sits at x 268.
    EXPECT_EQ(drawer->centerContainerView()->frameX(), 268);
    ASSERT_TRUE(ViewController::rotateWindow(*window, InterfaceOrientation::LandscapeRight));
    // In landscape the width is 1024, so the panel is 1024-500=524 and the open centre moves to x
    // 524.
    EXPECT_EQ(drawer->leftViewWidth(), 524);
    EXPECT_EQ(drawer->centerContainerView()->frameX(), 524);
    setStatusBarOrientation(InterfaceOrientation::Portrait);
}

// A plain ViewController with no overrides supports the portrait mask only.
TEST(Rotation, DefaultControllersAcceptPortraitOnly) {
    auto vc = std::make_shared<ViewController>();
    EXPECT_EQ(vc->supportedInterfaceOrientations(), InterfaceOrientationMask::Portrait);
}

}  // namespace
}  // namespace tdl
