// Closing a presented screen with a tap beside it: which taps close it, when
// the window's recogniser goes, and attaching outside a window.
#include "platform/ui/TapOutsideDismissal.h"

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TapGestureRecognizer.h"

using namespace tdl;
using namespace tdl::test;

namespace {

// A screen that holds the recogniser while it is shown, as the real screens do.
class Sheet : public ViewController {
  public:
    explicit Sheet(TapOutsideDismissal::Removal removal = TapOutsideDismissal::Removal::OnDisappearance)
        : tapOutside(removal) {}
    void viewDidAppear(bool animated) override {
        ViewController::viewDidAppear(animated);
        tapOutside.attach(*this);
    }
    void viewWillDisappear(bool animated) override {
        ViewController::viewWillDisappear(animated);
        tapOutside.detach();
    }
    TapOutsideDismissal tapOutside;
};

// The tablet these tests set up is not left to the tests that follow.
class TapOutsideDismissalTest : public ::testing::Test {
  protected:
    void TearDown() override { freshWindow(Idiom::Phone); }
};

Point centre(Rect r) {
    return {r.x() + r.width() / 2, r.y() + r.height() / 2};
}

// A tablet window whose root presents a sheet wrapped in a navigation
// controller as a form sheet (centred, smaller than the window).
struct FormSheetScene {
    std::shared_ptr<Window> window = freshWindow(Idiom::Tablet);
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::shared_ptr<Sheet> sheet;
    std::shared_ptr<NavigationController> nav;

    explicit FormSheetScene(
        TapOutsideDismissal::Removal removal = TapOutsideDismissal::Removal::OnDisappearance)
        : sheet(std::make_shared<Sheet>(removal)), nav(std::make_shared<NavigationController>(sheet)) {
        window->setRootViewController(root);
        nav->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
        root->presentViewController(nav, false);
    }
    Rect inWindow(ViewController& c) const {
        return c.view()->convertRectToView(c.view()->bounds(), nullptr);
    }
    size_t windowRecognizers() const { return window->gestureRecognizers().size(); }
};

TEST_F(TapOutsideDismissalTest, ATapBesideTheSheetClosesItAndTakesTheRecogniserAway) {
    FormSheetScene s;
    ASSERT_EQ(s.nav->effectivePresentationStyle(), ModalPresentationStyle::FormSheet);
    auto recognizer = s.sheet->tapOutside.recognizer();
    ASSERT_TRUE(recognizer);
    EXPECT_EQ(recognizer->view().get(), s.window.get());
    EXPECT_FALSE(recognizer->cancelsTouchesInView()) << "touches still reach what was tapped";
    EXPECT_EQ(recognizer->numberOfTapsRequired(), 1);

    const Rect sheetRect = s.inWindow(*s.sheet);
    const Rect navRect = s.inWindow(*s.nav);
    const Point onBar{navRect.x() + navRect.width() / 2, navRect.y() + 10};
    ASSERT_FALSE(sheetRect.contains(onBar)) << "the bar lies outside the sheet's own view";

    // Inside the sheet, and on its navigation bar: it stays.
    for (Point inside : {centre(sheetRect), onBar}) {
        s.window->sendTap(inside);
        EXPECT_EQ(s.root->presentedViewController(), s.nav) << inside.x << "," << inside.y;
    }
    // A double tap beside it is not the one tap it waits for.
    s.window->sendTap({5, 5}, 2);
    EXPECT_EQ(s.root->presentedViewController(), s.nav);

    s.window->sendTap({5, s.window->bounds().height() - 5});
    EXPECT_EQ(s.root->presentedViewController(), nullptr);
    EXPECT_EQ(s.windowRecognizers(), 0u);
    EXPECT_FALSE(s.sheet->tapOutside.recognizer());
}

TEST_F(TapOutsideDismissalTest, EachAppearanceHasOneRecogniserAndDetachTakesItOff) {
    FormSheetScene s;
    auto first = s.sheet->tapOutside.recognizer();
    ASSERT_TRUE(first);
    s.sheet->tapOutside.attach(*s.sheet);
    EXPECT_EQ(s.windowRecognizers(), 1u) << "attaching again replaces the earlier recogniser";
    EXPECT_NE(s.sheet->tapOutside.recognizer(), first);
    s.sheet->tapOutside.detach();
    EXPECT_EQ(s.windowRecognizers(), 0u);
    EXPECT_FALSE(s.sheet->tapOutside.recognizer());
    s.sheet->tapOutside.detach();  // a second detach is harmless
}

TEST_F(TapOutsideDismissalTest, AScreenInNoWindowGetsNoRecogniser) {
    auto window = freshWindow(Idiom::Tablet);
    auto owned = std::make_shared<Sheet>();
    owned->tapOutside.attach(*owned);  // view not loaded
    EXPECT_FALSE(owned->tapOutside.recognizer());
    owned->view();  // loaded, but in no window
    owned->tapOutside.attach(*owned);
    EXPECT_FALSE(owned->tapOutside.recognizer());
    EXPECT_TRUE(window->gestureRecognizers().empty());
}

// A screen that is not presented: a tap beside it dismisses nothing; whether
// the recogniser stays depends on the removal chosen.
TEST_F(TapOutsideDismissalTest, ATapThatDismissesNothingKeepsTheRecogniserOnlyUntilDisappearanceWhenAsked) {
    struct Case {
        TapOutsideDismissal::Removal removal;
        bool recogniserStays;
    };
    for (const Case& c : {Case{TapOutsideDismissal::Removal::OnDisappearance, true},
                          Case{TapOutsideDismissal::Removal::BeforeDismissing, false}}) {
        auto window = freshWindow(Idiom::Tablet);
        auto sheet = std::make_shared<Sheet>(c.removal);
        sheet->view()->setFrame(Rect(100, 100, 200, 200));
        window->addSubview(sheet->view());
        sheet->viewDidAppear(false);
        ASSERT_TRUE(sheet->tapOutside.recognizer());
        window->sendTap({10, 10});
        EXPECT_EQ(static_cast<bool>(sheet->tapOutside.recognizer()), c.recogniserStays);
        EXPECT_EQ(window->gestureRecognizers().size(), c.recogniserStays ? 1u : 0u);
    }
}

TEST_F(TapOutsideDismissalTest, ARecogniserOutlivingItsScreenDoesNothing) {
    auto window = freshWindow(Idiom::Tablet);
    auto sheet = std::make_shared<Sheet>();
    sheet->view()->setFrame(Rect(100, 100, 200, 200));
    window->addSubview(sheet->view());
    sheet->viewDidAppear(false);
    // The screen goes without disappearing; its view stays in the window.
    sheet.reset();
    window->sendTap({10, 10});
    EXPECT_EQ(window->gestureRecognizers().size(), 1u);
}

}  // namespace
