// Composite components: floating overlay menu with badges, pull-to-refresh
// header, address field with reload/stop, gradient header.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/AddressBarField.h"
#include "platform/ui/Application.h"
#include "platform/ui/GradientView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ModalPopup.h"
#include "platform/ui/OverlayMenu.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/Window.h"

using namespace tdl;

// The menu button sits 10 points in from the parent's bottom-right corner: 320 - 54 = 266 and 436
// - 54 = 382 in the web view, 44x44. While closed the items are hidden and a tap where item 2
// would be reaches the web view; opening shows the items above the menu button, and tapping one
// calls the handler with its index and closes the menu.
TEST(OverlayMenuTaps, OpensItemsCallsTheHandlerAndCloses) {
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto web = std::make_shared<View>(Rect(0, 44, 320, 436));
    window->addSubview(web);
    auto menu = std::make_shared<OverlayMenu>(web, 2);
    web->addSubview(menu);
    // Four items, each with a single-pixel image.
    for (int i = 0; i < 4; ++i) menu->addButton(i, Image::fromRGBA(1, 1, {0, 0, 0, 255}));
    std::vector<int> pressed;
    menu->setButtonHandler([&](int i) { pressed.push_back(i); });

    // Bottom right corner of the parent.
    EXPECT_EQ(menu->menuButton()->frame(), Rect(320 - 54, 436 - 54, 44, 44));
    EXPECT_TRUE(menu->buttonAt(2)->isHidden());
    // Closed, a tap where an item would be reaches the content below.
    Rect item2 = menu->buttonAt(2)->convertRectToView(menu->buttonAt(2)->bounds(), nullptr);
    EXPECT_EQ(window->sendTap({item2.x() + 5, item2.y() + 5}), web);

    Rect m = menu->menuButton()->convertRectToView(menu->menuButton()->bounds(), nullptr);
    window->sendTap({m.x() + 5, m.y() + 5});
    EXPECT_TRUE(menu->isOpen());
    EXPECT_FALSE(menu->buttonAt(2)->isHidden());
    EXPECT_LT(item2.y(), m.y());  // items open upwards from a bottom corner
    window->sendTap({item2.x() + 5, item2.y() + 5});
    EXPECT_EQ(pressed, (std::vector<int>{2}));
    EXPECT_FALSE(menu->isOpen());
}

// A badge of 3 reads "3", 120 is capped to "99+", and 0 shows no text. Setting a badge on an item
// that does not exist is ignored and it reads back as 0. Built with 0 as its second argument, the
// menu puts its button at 10,10 rather than in the bottom-right corner.
TEST(OverlayMenuBadges, CountsShowOnTheItemAndOnTheClosedMenu) {
    auto parent = std::make_shared<View>(Rect(0, 0, 320, 400));
    auto menu = std::make_shared<OverlayMenu>(parent, 0);
    menu->addButton(2, nullptr);
    menu->setBadge(2, 3);
    EXPECT_EQ(menu->badge(2), 3);
    EXPECT_EQ(menu->badgeText(2), "3");
    menu->setBadge(2, 120);
    EXPECT_EQ(menu->badgeText(2), "99+");
    menu->setBadge(2, 0);
    EXPECT_EQ(menu->badgeText(2), "");
    menu->setBadge(7, 5);  // no such item: ignored
    EXPECT_EQ(menu->badge(7), 0);
    EXPECT_EQ(menu->menuButton()->frame(), Rect(10, 10, 44, 44));
}

// The 60-tall header sits just above the content, at y -60. A 30-point pull is short of it and
// does nothing; an 80-point pull goes past 60 and refreshes once, and while loading the top inset
// of 60 keeps the header in view and further pulls do not refresh. finishedLoading sets the inset
// back to 0 and leaves the offset at 0 or below the top.
TEST(PullToRefresh, PullingPastTheHeaderAndLettingGoRefreshesUntilFinished) {
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 400));
    scroll->setContentSize({320, 1000});
    auto header = std::make_shared<PullToRefreshView>(scroll);
    header->setTag(998);
    scroll->addSubview(header);
    EXPECT_EQ(header->frame(), Rect(0, -60, 320, 60));
    int refreshes = 0;
    header->setRefreshHandler([&] { ++refreshes; });
    EXPECT_EQ(header->statusText(), "Pull down to refresh...");

    scroll->dragFromUser({0, -30});  // not far enough
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(header->state(), PullToRefreshView::State::Normal);

    scroll->dragFromUser({0, -80});
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(header->isLoading());
    EXPECT_EQ(header->statusText(), "Loading...");
    EXPECT_EQ(scroll->contentInset().top, 60);
    scroll->dragFromUser({0, -90});  // while loading: no second refresh
    EXPECT_EQ(refreshes, 1);

    header->finishedLoading();
    EXPECT_FALSE(header->isLoading());
    EXPECT_EQ(scroll->contentInset().top, 0);
    EXPECT_GE(scroll->contentOffset().y, 0);
}

// The header is never added as a subview and goes out of scope; a later pull must not call its
// handler.
TEST(PullToRefresh, HeaderGoingAwayStopsListening) {
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 400));
    int refreshes = 0;
    {
        auto header = std::make_shared<PullToRefreshView>(scroll);
        header->setRefreshHandler([&] { ++refreshes; });
    }
    scroll->dragFromUser({0, -100});
    EXPECT_EQ(refreshes, 0);
}

// The right view is the reload button, or the stop button while loading, and pressing it calls the
// matching handler. While the field is being edited the right view is hidden and a press does
// nothing, so reloads stays 1. A button kept after the field is destroyed calls no handler when
// tapped.
TEST(AddressBar, RightButtonReloadsOrStopsAndHidesWhileEditing) {
    Application::resetSharedInstance();
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto field = std::make_shared<AddressBarField>(Rect(32, 6, 220, 31));
    window->addSubview(field);
    int reloads = 0, stops = 0;
    field->setReloadHandler([&] { ++reloads; });
    field->setStopHandler([&] { ++stops; });
    EXPECT_EQ(field->keyboardType(), KeyboardType::URL);
    EXPECT_EQ(field->rightView(), field->reloadButton());
    field->pressRightButtonFromUser();
    EXPECT_EQ(reloads, 1);
    field->setLoading(true);
    EXPECT_EQ(field->rightView(), field->stopButton());
    field->pressRightButtonFromUser();
    EXPECT_EQ(stops, 1);
    field->setLoading(false);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_FALSE(field->isRightViewVisible());
    field->pressRightButtonFromUser();
    EXPECT_EQ(reloads, 1);
    field->resignFirstResponder();
    // A button kept after the field is gone calls nothing.
    auto button = field->reloadButton();
    field->removeFromSuperview();
    field.reset();
    button->tap();
    EXPECT_EQ(reloads, 1);
    Application::resetSharedInstance();
}

// colorAt blends linearly down the view's height and clamps past the bottom, so 1000 gives the
// bottom colour. At 22, half of 44, each channel is the mean of the two: (0.957 + 0.827) / 2 =
// 0.892.
TEST(Gradient, ColoursBlendFromTopToBottom) {
    auto g = std::make_shared<GradientView>(Rect(0, 0, 320, 44));
    g->setColors(Color::whiteLevel(0.957), Color::whiteLevel(0.827));
    g->setBottomBorderColor(Color::whiteLevel(0.369));
    EXPECT_EQ(g->colorAt(0), Color::whiteLevel(0.957));
    EXPECT_EQ(g->colorAt(44), Color::whiteLevel(0.827));
    EXPECT_EQ(g->colorAt(1000), Color::whiteLevel(0.827));
    EXPECT_NEAR(g->colorAt(22).r, (0.957 + 0.827) / 2, 1e-9);
}

// The 280x120 content is centred in the 320x480 window: (320 - 280) / 2 = 20 and (480 - 120) / 2 =
// 180. A tap at 160,240 falls on the content and the popup stays; a tap at 5,5 falls on the
// backdrop, dismisses it and calls the handler once. A second dismiss changes nothing.
TEST(ModalPopups, ContentCentredOverTheWindowAndBackdropTapDismisses) {
    Application::resetSharedInstance();
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    auto content = std::make_shared<View>(Rect(0, 0, 280, 120));
    auto title = std::make_shared<Label>(Rect(0, 20, 280, 20));
    title->setText("Notice!");
    content->addSubview(title);
    auto popup = ModalPopup::present(content, true);
    ASSERT_TRUE(popup);
    EXPECT_EQ(ModalPopup::visiblePopups().size(), 1u);
    EXPECT_EQ(popup->alpha(), 1);
    EXPECT_EQ(content->convertRectToView(content->bounds(), nullptr), Rect(20, 180, 280, 120));
    int dismissed = 0;
    popup->setDismissHandler([&] { ++dismissed; });

    window->sendTap({160, 240});  // on the content: stays
    EXPECT_TRUE(popup->isVisible());
    window->sendTap({5, 5});  // on the backdrop
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(dismissed, 1);
    popup->dismiss(false);  // already gone: nothing more
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(ModalPopup::visiblePopups().empty());
    Application::resetSharedInstance();
}

// With no key window present returns null instead of a popup.
TEST(ModalPopups, NoKeyWindowNoPopup) {
    Application::resetSharedInstance();
    EXPECT_EQ(ModalPopup::present(std::make_shared<View>(Rect(0, 0, 10, 10)), false), nullptr);
}
