// Text fields: delegate questions and their order, editing events, the
// keyboard notifications and hand-over between fields.
#include "platform/ui/TextField.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewObserver.h"
#include "platform/ui/Window.h"

using namespace tdl;

namespace {
// Test delegate that appends one log entry per question or notification and answers each question
// from its public flags. A test can refuse a single step and also check the exact order in which
// the field asked.
struct Delegate : TextFieldDelegate {
    // Points at the fixture's log. The delegate does not own it, so the fixture must outlive every
    // call the field makes into the delegate.
    std::vector<std::string>* log;
    // All four start true, so a fresh delegate permits every step. Tests flip one flag to exercise
    // a single refusal.
    bool allowBegin = true, allowEnd = true, allowReturn = true, allowClear = true;
    std::string refuseText;  // replacements containing this are refused
    explicit Delegate(std::vector<std::string>* l) : log(l) {}
    bool textFieldShouldBeginEditing(TextField&) override {
        log->push_back("shouldBegin");
        return allowBegin;
    }
    void textFieldDidBeginEditing(TextField&) override { log->push_back("didBegin"); }
    bool textFieldShouldEndEditing(TextField&) override {
        log->push_back("shouldEnd");
        return allowEnd;
    }
    void textFieldDidEndEditing(TextField&) override { log->push_back("didEnd"); }
    bool textFieldShouldReturn(TextField&) override {
        log->push_back("shouldReturn");
        return allowReturn;
    }
    bool textFieldShouldClear(TextField&) override {
        log->push_back("shouldClear");
        return allowClear;
    }
    // Logs location, length and replacement. For example, typing "c" at the end of "ab" gives
    // "shouldChange 2,0 'c'". It refuses only when refuseText is non-empty and occurs in the
    // replacement.
    bool textFieldShouldChangeCharacters(TextField&, TextRange r, const std::string& s) override {
        log->push_back("shouldChange " + std::to_string(r.location) + "," + std::to_string(r.length) + " '" +
                       s + "'");
        return refuseText.empty() || s.find(refuseText) == std::string::npos;
    }
};

// One log collects delegate questions, the four editing control events and the four keyboard
// notifications. Tests can therefore assert the relative order across all three sources, not just
// within one.
class TextFieldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both shared instances are reset first, so first responder and keyboard state from an
        // earlier test cannot leak into this one.
        Application::resetSharedInstance();
        NotificationCenter::resetSharedInstance();
        window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        // The window becomes key before the field is added, so the field joins a window that is
        // already key and visible.
        window->makeKeyAndVisible();
        field = std::make_shared<TextField>(Rect(10, 10, 200, 31));
        window->addSubview(field);
        // The fixture's shared_ptr is what keeps the delegate alive. DelegateIsHeldWeakly shows
        // the field holds it only weakly.
        delegate = std::make_shared<Delegate>(&log);
        field->setDelegate(delegate);
        // events and masks are parallel arrays. Index i pairs a log label with its control event,
        // so both must keep the same order, and their length matches the loop bound of 4.
        const char* events[] = {"begin", "changed", "end", "endOnExit"};
        const unsigned masks[] = {ControlEvent::EditingDidBegin, ControlEvent::EditingChanged,
                                  ControlEvent::EditingDidEnd, ControlEvent::EditingDidEndOnExit};
        // Each action captures its own label by value, so the log line names the event that fired
        // rather than the last one registered.
        for (int i = 0; i < 4; ++i)
            field->addTarget(
                this, [this, n = std::string(events[i])] { log.push_back("event " + n); }, masks[i]);
        // All four keyboard notifications share one handler. Only the name and payload differ
        // between them.
        for (const char* name : {KeyboardWillShowNotification, KeyboardDidShowNotification,
                                 KeyboardWillHideNotification, KeyboardDidHideNotification}) {
            // Each observer records the name and overwrites lastInfo. After a sequence, lastInfo
            // holds the payload of the last notification, which is the did-show or did-hide one.
            NotificationCenter::defaultCenter().addObserver(this, name, [this](const Notification& n) {
                log.push_back(n.name);
                lastInfo = n.userInfo;
            });
        }
    }
    // Resetting the center while the fixture still exists drops the observers that capture this.
    void TearDown() override {
        NotificationCenter::resetSharedInstance();
        Application::resetSharedInstance();
    }
    std::vector<std::string> log;
    PlistValue lastInfo;
    std::shared_ptr<Window> window;
    std::shared_ptr<TextField> field;
    std::shared_ptr<Delegate> delegate;
};
}  // namespace

// Begin runs delegate questions, then the control event, then the keyboard show notifications. End
// mirrors that order with the hide notifications.
TEST_F(TextFieldTest, BeginAndEndEditingInOrderWithKeyboardNotifications) {
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->isEditing());
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(log, (std::vector<std::string>{"shouldBegin", "didBegin", "event begin",
                                             KeyboardWillShowNotification, KeyboardDidShowNotification}));
    // keyboardRect reads a rect from the notification payload by key. ASSERT stops the test before
    // the dereference below if the key is absent.
    auto end = keyboardRect(lastInfo, KeyboardFrameEndUserInfoKey);
    ASSERT_TRUE(end);
    // The desktop's keyboard covers nothing of the screen.
    EXPECT_EQ(*end, Rect(0, 480, 320, 0));
    // The bounds share the end frame's 320x0 size with a zero origin.
    EXPECT_EQ(keyboardRect(lastInfo, KeyboardBoundsUserInfoKey), Rect(0, 0, 320, 0));
    EXPECT_EQ(lastInfo[KeyboardAnimationDurationUserInfoKey].toReal(), 0.25);

    // Clearing here lets the second becomeFirstResponder be checked to add no entries at all.
    log.clear();
    EXPECT_TRUE(field->becomeFirstResponder());  // already: nothing asked again
    EXPECT_TRUE(log.empty());

    // The field stops being first responder and the application is left with none.
    ASSERT_TRUE(field->resignFirstResponder());
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(Application::shared().firstResponder(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"shouldEnd", "didEnd", "event end", KeyboardWillHideNotification,
                                             KeyboardDidHideNotification}));
    // The hide payload reports the same frame as show: at y 480, the bottom of the 480-high
    // window, with zero height.
    EXPECT_EQ(keyboardRect(lastInfo, KeyboardFrameEndUserInfoKey), Rect(0, 480, 320, 0));
}

// A refused begin leaves the field idle and keeps the keyboard hidden. A refused end keeps the
// field editing.
TEST_F(TextFieldTest, RefusalsKeepTheCurrentState) {
    delegate->allowBegin = false;
    EXPECT_FALSE(field->becomeFirstResponder());
    EXPECT_FALSE(field->isEditing());
    EXPECT_FALSE(Application::shared().isKeyboardVisible());
    delegate->allowBegin = true;
    ASSERT_TRUE(field->becomeFirstResponder());
    delegate->allowEnd = false;
    log.clear();
    // Only shouldEnd is logged: no didEnd, no end event and no hide notifications follow a
    // refusal.
    EXPECT_FALSE(field->resignFirstResponder());
    EXPECT_TRUE(field->isEditing());
    EXPECT_EQ(log, (std::vector<std::string>{"shouldEnd"}));
    // A forced end of editing does not ask.
    EXPECT_TRUE(window->endEditing(true));
    EXPECT_EQ(Application::shared().firstResponder(), nullptr);
}

// setEnabled(false) blocks both the programmatic and the tap path before the delegate is asked;
// the empty log shows shouldBegin never ran.
TEST_F(TextFieldTest, DisabledFieldCannotBeginEditing) {
    field->setEnabled(false);
    EXPECT_FALSE(field->becomeFirstResponder());
    EXPECT_FALSE(field->tap());
    EXPECT_TRUE(log.empty());
}

// Each user edit is first offered to the delegate as a range and replacement string. Only accepted
// edits change the text and send EditingChanged.
TEST_F(TextFieldTest, TypingAsksBeforeEachChangeAndSendsEditingChanged) {
    field->setText("ab");  // programmatic: nothing asked, nothing sent
    EXPECT_TRUE(log.empty());
    // The field is not editing yet, so typeText runs the begin sequence first. The log therefore
    // starts with shouldBegin and ends with the change question and the changed event.
    ASSERT_TRUE(field->typeText("c"));  // begins editing first
    EXPECT_EQ(field->text(), "abc");
    EXPECT_EQ(log.at(0), "shouldBegin");
    // "ab" has length 2 and the insertion is at its end, giving range {2,0}. It is next to last
    // because the changed event follows it.
    EXPECT_EQ(log.at(log.size() - 2), "shouldChange 2,0 'c'");
    EXPECT_EQ(log.back(), "event changed");

    log.clear();
    delegate->refuseText = "x";
    // A refused edit returns false, leaves "abc" as it was and sends no changed event.
    EXPECT_FALSE(field->typeText("x"));
    EXPECT_EQ(field->text(), "abc");
    EXPECT_EQ(log, (std::vector<std::string>{"shouldChange 3,0 'x'"}));

    log.clear();
    // "abc" and "aXc" share the prefix "a" and the suffix "c", so the delegate sees range {1,1}
    // replaced by "X".
    EXPECT_TRUE(field->setTextFromUser("aXc"));  // only the middle character changes
    EXPECT_EQ(field->text(), "aXc");
    EXPECT_EQ(log.front(), "shouldChange 1,1 'X'");

    // Ranges beyond the text are clamped, not trusted.
    EXPECT_TRUE(field->replaceCharactersFromUser({10, 5}, "!"));
    // {10,5} on the three-character "aXc" is treated as an insertion at the end, giving "aXc!".
    EXPECT_EQ(field->text(), "aXc!");
}

// A refused user edit leaves the model at "abc". Observers still receive a Content change, so a
// view showing the typed "abc!" can redraw from the model.
TEST_F(TextFieldTest, RefusedUserChangeTellsTheMirrorToShowTheModelAgain) {
    // Local observer that records the kind of every change reported by any view.
    struct Rec : ViewObserver {
        std::vector<ViewChange> seen;
        void notifyChanged(View&, ViewChange w) override { seen.push_back(w); }
    } rec;
    field->setText("abc");
    ASSERT_TRUE(field->becomeFirstResponder());
    delegate->refuseText = "!";
    // The process-wide observer is set only around the refused edit and cleared right after. rec
    // therefore sees just that call, and nothing reaches it after this scope ends.
    setViewObserver(&rec);
    EXPECT_FALSE(field->setTextFromUser("abc!"));
    setViewObserver(nullptr);
    EXPECT_EQ(field->text(), "abc");
    EXPECT_NE(std::find(rec.seen.begin(), rec.seen.end(), ViewChange::Content), rec.seen.end());
}

// A field attributes side view changes to itself only for its current side view, and never after
// the field is gone.
TEST(TextFieldSideViews, OnlyTheCurrentSideViewsReportToALiveField) {
    struct Rec : ViewObserver {
        std::vector<const View*> seen;
        void notifyChanged(View& v, ViewChange) override { seen.push_back(&v); }
    } rec;
    auto reload = std::make_shared<View>(Rect(0, 0, 20, 20));
    auto stop = std::make_shared<View>(Rect(0, 0, 20, 20));
    auto field = std::make_shared<TextField>(Rect(0, 0, 200, 30));
    // The raw address is kept so reports can still be counted after the field is destroyed. It is
    // compared, never dereferenced.
    const View* fieldAddress = field.get();
    // Counts only the reported changes that name the field itself, ignoring those reported for the
    // side views.
    auto reported = [&] { return std::count(rec.seen.begin(), rec.seen.end(), fieldAddress); };

    field->setRightView(reload);
    field->setRightView(stop);  // the swapped-out view lives on with its owner
    setViewObserver(&rec);
    // Hiding the current right view is reported once against the field.
    stop->setHidden(true);
    EXPECT_EQ(reported(), 1) << "the shown side view reports as the field's content";
    rec.seen.clear();
    // reload is no longer the field's side view, so its change is not attributed to the field.
    reload->setHidden(true);
    EXPECT_EQ(reported(), 0);

    // stop still lives after the field is destroyed. Its next change must not be reported against
    // the freed field.
    field.reset();
    stop->setHidden(false);
    setViewObserver(nullptr);
    EXPECT_EQ(reported(), 0) << "a field that is gone is not reported";
}

// A refused return changes nothing. An accepted return sends EditingDidEndOnExit, and the field
// resigns only while an action is registered for that event.
TEST_F(TextFieldTest, ReturnKeyAsksThenEndsOnExitAndResignsWhenSomeoneListens) {
    ASSERT_TRUE(field->becomeFirstResponder());
    log.clear();
    delegate->allowReturn = false;
    // Only shouldReturn is logged, so the field keeps editing and no endOnExit event is sent.
    EXPECT_FALSE(field->returnKeyFromUser());
    EXPECT_EQ(log, (std::vector<std::string>{"shouldReturn"}));
    delegate->allowReturn = true;
    log.clear();
    EXPECT_TRUE(field->returnKeyFromUser());
    // Order: the question, then the endOnExit action, then the ordinary resign sequence including
    // keyboard hide.
    EXPECT_EQ(log,
              (std::vector<std::string>{"shouldReturn", "event endOnExit", "shouldEnd", "didEnd", "event end",
                                        KeyboardWillHideNotification, KeyboardDidHideNotification}));
    // Without an action for that event the field stays first responder.
    field->removeTarget(this, ControlEvent::EditingDidEndOnExit);
    // The accepted return above ended editing, so the field must begin again before the second
    // return.
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->returnKeyFromUser());
    // The return is still accepted, but with no endOnExit action nothing resigns the field.
    EXPECT_TRUE(field->isFirstResponder());
}

TEST_F(TextFieldTest, ClearButtonAsksAndEmpties) {
    field->setText("abc");
    field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    // In WhileEditing mode the button is hidden until the field is editing.
    EXPECT_FALSE(field->isClearButtonVisible());
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->isClearButtonVisible());
    delegate->allowClear = false;
    EXPECT_FALSE(field->clearFromUser());
    EXPECT_EQ(field->text(), "abc");
    delegate->allowClear = true;
    log.clear();
    EXPECT_TRUE(field->clearFromUser());
    EXPECT_EQ(field->text(), "");
    // Clearing asks shouldClear but not shouldChangeCharacters, and still sends EditingChanged.
    EXPECT_EQ(log, (std::vector<std::string>{"shouldClear", "event changed"}));
}

// Moving focus between fields keeps the keyboard up. A refusal from the current field blocks the
// hand-over.
TEST_F(TextFieldTest, SecondFieldTakesOverWithoutHidingTheKeyboard) {
    auto other = std::make_shared<TextField>(Rect(10, 60, 200, 31));
    window->addSubview(other);
    ASSERT_TRUE(field->becomeFirstResponder());
    log.clear();
    ASSERT_TRUE(other->becomeFirstResponder());
    EXPECT_FALSE(field->isEditing());
    EXPECT_TRUE(other->isEditing());
    // Only the first field's end sequence appears. No keyboard notifications appear, and other has
    // no delegate or targets here, so its own begin leaves nothing in this log.
    EXPECT_EQ(log, (std::vector<std::string>{"shouldEnd", "didEnd", "event end"}));
    EXPECT_TRUE(Application::shared().isKeyboardVisible());
    // A first field that refuses to end keeps the keyboard focus.
    other->resignFirstResponder();
    field->becomeFirstResponder();
    delegate->allowEnd = false;
    // other's begin needs the current first responder to end. Field's delegate refuses, so the
    // hand-over fails.
    EXPECT_FALSE(other->becomeFirstResponder());
    EXPECT_TRUE(field->isFirstResponder());
}

// Detaching the editing field runs the end sequence and hides the keyboard.
TEST_F(TextFieldTest, RemovingTheEditingFieldFromTheWindowEndsEditing) {
    ASSERT_TRUE(field->becomeFirstResponder());
    log.clear();
    field->removeFromSuperview();
    EXPECT_FALSE(field->isEditing());
    EXPECT_FALSE(Application::shared().isKeyboardVisible());
    // The removal path still starts by asking the delegate.
    EXPECT_EQ(log.front(), "shouldEnd");
}

// The field does not keep its delegate alive. Without one, every question counts as allowed.
TEST_F(TextFieldTest, DelegateIsHeldWeakly) {
    delegate.reset();
    // Dropping the fixture's only strong reference leaves the field's delegate null.
    EXPECT_EQ(field->delegate(), nullptr);
    EXPECT_TRUE(field->becomeFirstResponder());  // no delegate: everything allowed
    EXPECT_TRUE(field->typeText("ok"));
    EXPECT_EQ(field->text(), "ok");
}
