/*
 * Checks alert and action-sheet behaviour from outside: the order of button indexes, the order of
 * delegate callbacks, text fields, stacking and placement on phone and tablet. A single recording
 * delegate logs each callback with the alert's title in front, and a UiDriver finds what is on
 * screen and presses buttons by title, as a user would. Most tests start from freshWindow, because
 * showing needs a window; the last stacking test shows that without one nothing appears and no
 * callback runs. The expected logs fix the order willPresent, didPresent, clicked, willDismiss,
 * didDismiss, with clicked left out when code dismisses.
 */
#include "platform/ui/AlertView.h"

#include <gtest/gtest.h>

#include "platform/testing/UiDriver.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertLayer.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace tdl {
namespace {

using test::freshWindow;
using test::Log;

// Records every callback with the alert's title, so one delegate can serve several alerts.
class AlertRecorder : public AlertViewDelegate, public ActionSheetDelegate {
  public:
    // Callbacks in the order they arrived; tests compare the whole log, so an extra or reordered
    // callback fails them.
    Log calls;
    // Filled during willDismiss, so a test can check the typed text is still in the field at that
    // moment and not only after.
    std::string fieldTextAtDismissal;
    // Runs after the click is logged, so a test can dismiss from inside the callback or note which
    // alert was clicked.
    std::function<void(AlertView&, int)> onClick;

    void alertViewClickedButtonAtIndex(AlertView& a, int i) override {
        calls.push_back(a.title() + ":clicked " + a.buttonTitleAtIndex(i));
        if (onClick) onClick(a, i);
    }
    void willPresentAlertView(AlertView& a) override { calls.push_back(a.title() + ":willPresent"); }
    void didPresentAlertView(AlertView& a) override { calls.push_back(a.title() + ":didPresent"); }
    void alertViewWillDismissWithButtonIndex(AlertView& a, int i) override {
        calls.push_back(a.title() + ":willDismiss " + std::to_string(i));
        // Only alerts that report a field at index 0 have their text taken; for the others the
        // value is left as it was.
        if (auto f = a.textFieldAtIndex(0)) fieldTextAtDismissal = f->text();
    }
    void alertViewDidDismissWithButtonIndex(AlertView& a, int i) override {
        calls.push_back(a.title() + ":didDismiss " + std::to_string(i));
    }
    // Sheet callbacks carry the fixed prefix "sheet:" rather than a title, since the tests show
    // one sheet at a time.
    void actionSheetClickedButtonAtIndex(ActionSheet& s, int i) override {
        calls.push_back("sheet:clicked " + s.buttonTitleAtIndex(i));
    }
    void actionSheetCancel(ActionSheet&) override { calls.push_back("sheet:cancel"); }
    void actionSheetDidDismissWithButtonIndex(ActionSheet&, int i) override {
        calls.push_back("sheet:didDismiss " + std::to_string(i));
    }
};

// For alerts the cancel button is index 0 and the others follow in order, so with "Cancel",
// "Relink", "Later" index 2 is "Later"; an added button gets the next index, 3. Indexes outside
// 0..3, such as 4 or -1, give an empty title rather than failing.
TEST(AlertButtons, IndexesFollowThePlatformOrder) {
    auto both = std::make_shared<AlertView>("t", "m", std::weak_ptr<AlertViewDelegate>(), "Cancel",
                                            std::vector<std::string>{"Relink", "Later"});
    EXPECT_EQ(both->cancelButtonIndex(), 0);
    EXPECT_EQ(both->firstOtherButtonIndex(), 1);
    EXPECT_EQ(both->buttonTitleAtIndex(2), "Later");
    EXPECT_EQ(both->addButtonWithTitle("More"), 3);
    EXPECT_EQ(both->numberOfButtons(), 4);
    EXPECT_EQ(both->buttonTitleAtIndex(4), "");
    EXPECT_EQ(both->buttonTitleAtIndex(-1), "");

    // Without a cancel title there is no cancel index (-1) and the first other button takes index
    // 0.
    auto single = std::make_shared<AlertView>(
        "Notice!", "Download mp3 files to be able to use the mp3 media player!",
        std::weak_ptr<AlertViewDelegate>(), std::nullopt, std::vector<std::string>{"Ok"});
    EXPECT_EQ(single->cancelButtonIndex(), -1);
    EXPECT_EQ(single->buttonTitleAtIndex(0), "Ok");

    // Sheets order differently: destructive first (0), the others next (1, 2), and cancel last,
    // here 3.
    auto sheet = std::make_shared<ActionSheet>("Options...\n", std::weak_ptr<ActionSheetDelegate>(), "Cancel",
                                               "Delete", std::vector<std::string>{"Download", "Play"});
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Download");
    EXPECT_EQ(sheet->cancelButtonIndex(), 3) << "the cancel button comes last";
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
    // Without a destructive button the others start at 0, so with one other the cancel button
    // lands at 1.
    auto plain = std::make_shared<ActionSheet>("Options", std::weak_ptr<ActionSheetDelegate>(), "Cancel",
                                               std::nullopt, std::vector<std::string>{"Unzip"});
    EXPECT_EQ(plain->buttonTitleAtIndex(0), "Unzip");
    EXPECT_EQ(plain->cancelButtonIndex(), 1);
}

TEST(AlertCallbacks, PressingAButtonTellsTheIndexThenDismisses) {
    auto window = freshWindow();
    auto rec = std::make_shared<AlertRecorder>();
    auto alert = std::make_shared<AlertView>("Success", "Site\nAdded to Favorite Sites", rec, "Ok",
                                             std::vector<std::string>{"View"});
    // The handler block is called as well as the delegate, and receives the same index.
    std::vector<std::string> handled;
    alert->setHandler([&](AlertView& a, int i) { handled.push_back(a.buttonTitleAtIndex(i)); });
    alert->show();
    UiDriver ui;
    ASSERT_EQ(ui.visibleAlerts().size(), 1u);
    EXPECT_EQ(ui.visibleAlerts()[0], alert);
    // Centre of the 320x480 window from freshWindow: 320/2 = 160, 480/2 = 240.
    EXPECT_EQ(alert->center(), (Point{160, 240})) << "centred in the window";

    ASSERT_TRUE(ui.pressAlertButton("View")) << ui.lastError();
    // The pressed button "View" is index 1 because "Ok" as cancel takes 0.
    EXPECT_EQ(rec->calls, (Log{"Success:willPresent", "Success:didPresent", "Success:clicked View",
                               "Success:willDismiss 1", "Success:didDismiss 1"}));
    EXPECT_EQ(handled, std::vector<std::string>{"View"});
    EXPECT_FALSE(alert->isVisible());
    EXPECT_TRUE(ui.visibleAlerts().empty());
    EXPECT_EQ(alert->superview(), nullptr);
    EXPECT_EQ(ui.find<AlertBackdrop>(), nullptr) << "the dimmed backdrop goes with the alert";
    // A second press fails: the alert is no longer visible, so there is no button to find.
    EXPECT_FALSE(ui.pressAlertButton("View"));
}

// Turning the window to 480x320 and laying it out moves the alert to the new centre, 240,160,
// while its width stays AlertView::Width.
TEST(AlertCallbacks, AShownAlertStaysCentredWhenTheWindowTurns) {
    auto window = freshWindow();
    auto rec = std::make_shared<AlertRecorder>();
    auto alert =
        std::make_shared<AlertView>("Notice!", "Turned", rec, "Ok", std::vector<std::string>{"View"});
    alert->show();
    window->setFrame(Rect(0, 0, 480, 320));
    window->layoutIfNeeded();
    EXPECT_EQ(alert->center(), (Point{240, 160}));
    EXPECT_EQ(alert->frameWidth(), AlertView::Width) << "turning moves the alert, it does not stretch it";
    UiDriver ui;
    ASSERT_TRUE(ui.pressAlertButton("View")) << ui.lastError();
    EXPECT_EQ(rec->calls.back(), "Notice!:didDismiss 1");
}

TEST(AlertCallbacks, ProgrammaticDismissalSkipsTheClickedCall) {
    auto window = freshWindow();
    auto rec = std::make_shared<AlertRecorder>();
    auto alert = std::make_shared<AlertView>("Add To Favorites", "\n\n", rec, "Cancel",
                                             std::vector<std::string>{"Add"});
    alert->show();
    // The present callbacks are cleared so the log shows only what dismissal sends.
    rec->calls.clear();
    // Dismissing from code sends willDismiss and didDismiss with the given index but no clicked
    // call; the second call on an alert already gone logs nothing.
    alert->dismissWithClickedButtonIndex(1, true);
    alert->dismissWithClickedButtonIndex(1, true);  // already gone: nothing more
    EXPECT_EQ(rec->calls, (Log{"Add To Favorites:willDismiss 1", "Add To Favorites:didDismiss 1"}));
}

// The delegate dismisses from inside its clicked callback; the press must then not dismiss a
// second time, so didDismiss 0 appears once ("Cancel" is index 0, with no other buttons).
TEST(AlertCallbacks, ADelegateThatDismissesWhileClickedIsNotCalledTwice) {
    auto window = freshWindow();
    auto rec = std::make_shared<AlertRecorder>();
    rec->onClick = [](AlertView& a, int i) { a.dismissWithClickedButtonIndex(i, false); };
    auto alert = std::make_shared<AlertView>("A", "", rec, "Cancel", std::vector<std::string>{});
    alert->show();
    UiDriver ui;
    ASSERT_TRUE(ui.pressAlertButton("Cancel"));
    EXPECT_EQ(std::count(rec->calls.begin(), rec->calls.end(), "A:didDismiss 0"), 1);
}

// The plain text style gives exactly one field: index 1 is null. Showing makes the field first
// responder and puts it above the buttons, the typed text is still there at willDismiss, and
// dismissal ends editing.
TEST(AlertFields, TextInputStyleGivesAFieldTheDelegateReadsAtDismissal) {
    auto window = freshWindow();
    auto rec = std::make_shared<AlertRecorder>();
    auto alert = std::make_shared<AlertView>("Name", "", rec, "Cancel", std::vector<std::string>{"Save"});
    alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
    ASSERT_NE(alert->textFieldAtIndex(0), nullptr);
    EXPECT_EQ(alert->textFieldAtIndex(1), nullptr);
    alert->show();
    auto field = alert->textFieldAtIndex(0);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_LT(field->frameBottom(), alert->buttonAtIndex(0)->frameY()) << "the field sits above the buttons";
    UiDriver ui;
    ASSERT_TRUE(ui.typeText(*field, "clip.mp4"));
    ASSERT_TRUE(ui.pressAlertButton("Save"));
    EXPECT_EQ(rec->fieldTextAtDismissal, "clip.mp4");
    EXPECT_FALSE(field->isFirstResponder()) << "dismissal ends editing";

    // The fields exist as soon as the style is set, without showing: for login, field 0 is plain
    // text and field 1 is secure.
    auto login = std::make_shared<AlertView>("Login", "", std::weak_ptr<AlertViewDelegate>(), "Cancel",
                                             std::vector<std::string>{"OK"});
    login->setAlertViewStyle(AlertViewStyle::LoginAndPasswordInput);
    EXPECT_FALSE(login->textFieldAtIndex(0)->isSecureTextEntry());
    EXPECT_TRUE(login->textFieldAtIndex(1)->isSecureTextEntry());
}

// A field added by hand is checked after show to still have its own frame 12,93,260,25, and text
// typed into it while the alert is up stays in it after "Save" (index 1) dismisses.
TEST(AlertFields, AnAddedFieldStaysWhereItWasPutAndCanBeTyped) {
    auto window = freshWindow();
    auto rec = std::make_shared<AlertRecorder>();
    auto alert =
        std::make_shared<AlertView>("Rename", "Please Enter The New File Name\n with an Extension\n\n", rec,
                                    "Cancel", std::vector<std::string>{"Save"});
    auto field = std::make_shared<TextField>(Rect(12, 93, 260, 25));
    field->setBackgroundColor(Color::white());
    alert->addSubview(field);
    field->becomeFirstResponder();
    alert->show();
    EXPECT_EQ(field->frame(), Rect(12, 93, 260, 25));
    UiDriver ui;
    ASSERT_TRUE(ui.typeText(*field, "new.mp3")) << ui.lastError();
    ASSERT_TRUE(ui.pressAlertButton("Save"));
    EXPECT_EQ(field->text(), "new.mp3");
    EXPECT_EQ(rec->calls.back(), "Rename:didDismiss 1");
}

// Both alerts share one delegate; the one shown later is in front. Pressing by title looks only at
// the front alert, and a direct tap on the alert behind fails with an error that mentions
// "covered". Once "View" dismisses the front one, "Relink" can be pressed, so onClick sees added
// first and relink second.
TEST(AlertStacking, OneDelegateServesTwoAlertsAndOnlyTheFrontOneTakesTaps) {
    auto window = freshWindow();
    auto rec = std::make_shared<AlertRecorder>();
    auto relink = std::make_shared<AlertView>("Dropbox Session Ended", "Do you want to relink?", rec,
                                              "Cancel", std::vector<std::string>{"Relink"});
    auto added = std::make_shared<AlertView>("Success", "x\nAdded to Favorite Sites", rec, "Ok",
                                             std::vector<std::string>{"View"});
    std::vector<AlertView*> clickedBy;
    rec->onClick = [&](AlertView& a, int) { clickedBy.push_back(&a); };
    relink->show();
    added->show();
    UiDriver ui;
    EXPECT_EQ(ui.visibleAlerts().size(), 2u);
    EXPECT_EQ(ui.frontPanel(), added);

    EXPECT_FALSE(ui.pressAlertButton("Relink")) << "the front alert has no such button";
    EXPECT_FALSE(ui.tap(relink->buttonAtIndex(1))) << "the alert behind is covered";
    EXPECT_NE(ui.lastError().find("covered"), std::string::npos) << ui.lastError();

    ASSERT_TRUE(ui.pressAlertButton("View"));
    ASSERT_TRUE(ui.pressAlertButton("Relink"));
    ASSERT_EQ(clickedBy.size(), 2u);
    EXPECT_EQ(clickedBy[0], added.get());
    EXPECT_EQ(clickedBy[1], relink.get());
    EXPECT_TRUE(ui.visibleAlerts().empty());
}

// After the reset there is no window, so show leaves the alert hidden and no willPresent is sent.
TEST(AlertStacking, WithoutAWindowNothingIsShown) {
    Application::resetSharedInstance();
    auto rec = std::make_shared<AlertRecorder>();
    auto alert =
        std::make_shared<AlertView>("Notice!", "", rec, std::nullopt, std::vector<std::string>{"Ok"});
    alert->show();
    EXPECT_FALSE(alert->isVisible());
    EXPECT_TRUE(rec->calls.empty());
}

// On a phone the sheet takes the full 320 width and its bottom sits at the window's bottom, 480,
// even though the host stops at 480 too; the cancel button is placed below the last other button,
// index 3. A tap above the sheet is delivered but changes nothing.
TEST(ActionSheets, PhoneSheetSitsAtTheBottomAndReportsTheTitle) {
    auto window = freshWindow();
    auto rec = std::make_shared<AlertRecorder>();
    auto host = std::make_shared<View>(Rect(0, 20, 320, 460));
    window->addSubview(host);
    auto sheet = std::make_shared<ActionSheet>(
        "Options...\n", rec, "Cancel", std::nullopt,
        std::vector<std::string>{"Download", "Play", "Go To Link", "Open in Browser"});
    sheet->setActionSheetStyle(ActionSheetStyle::BlackTranslucent);
    std::string chosen;
    sheet->setHandler([&](ActionSheet& s, int i) { chosen = s.buttonTitleAtIndex(i); });
    sheet->showInView(host);
    UiDriver ui;
    ASSERT_EQ(ui.visibleActionSheets().size(), 1u);
    EXPECT_EQ(sheet->frameBottom(), 480);
    EXPECT_EQ(sheet->frameWidth(), 320);
    EXPECT_GT(sheet->buttonAtIndex(sheet->cancelButtonIndex())->frameY(), sheet->buttonAtIndex(3)->frameY());

    EXPECT_TRUE(ui.tapAt({160, 100}));  // beside the sheet on a phone: nothing happens
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(ui.pressAlertButton("Go To Link"));
    EXPECT_EQ(chosen, "Go To Link");
    // "Go To Link" is index 2 after "Download" and "Play"; the recorder has no willDismiss for
    // sheets, so only clicked and didDismiss are logged.
    EXPECT_EQ(rec->calls, (Log{"sheet:clicked Go To Link", "sheet:didDismiss 2"}));
    EXPECT_TRUE(ui.visibleActionSheets().empty());
}

// On a tablet the sheet is centred on its host: 100 + 400/2 = 300 on both axes. A tap well outside
// it cancels, which sends actionSheetCancel, then a click on the cancel button (index 1 after
// "Unzip"), then didDismiss 1.
TEST(ActionSheets, TabletSheetIsCentredOnItsViewAndATapBesideItCancels) {
    auto window = freshWindow(Idiom::Tablet);
    auto rec = std::make_shared<AlertRecorder>();
    auto host = std::make_shared<View>(Rect(100, 100, 400, 400));
    window->addSubview(host);
    auto sheet = std::make_shared<ActionSheet>("Options", rec, "Cancel", std::nullopt,
                                               std::vector<std::string>{"Unzip"});
    sheet->showInView(host);
    EXPECT_NEAR(sheet->center().x, 300, 0.5);
    EXPECT_NEAR(sheet->center().y, 300, 0.5);
    UiDriver ui;
    EXPECT_TRUE(ui.tapAt({700, 1000}));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(rec->calls, (Log{"sheet:cancel", "sheet:clicked Cancel", "sheet:didDismiss 1"}));
}

}  // namespace
}  // namespace tdl
