// Controls: target-action, states, per-state button values, switch, slider,
// progress bar, spinner, labels' text metrics.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/FineTuneSlider.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"

using namespace tdl;

namespace {
// Records which events reached a control, by name.
struct EventLog {
    std::vector<std::string> events;
    void attach(Control& c) {
        const std::pair<unsigned, const char*> names[] = {
            {ControlEvent::TouchDown, "down"},           {ControlEvent::TouchUpInside, "upInside"},
            {ControlEvent::TouchUpOutside, "upOutside"}, {ControlEvent::TouchCancel, "cancel"},
            {ControlEvent::ValueChanged, "value"},
        };
        for (auto [ev, name] : names)
            c.addTarget(
                this, [this, n = std::string(name)] { events.push_back(n); }, ev);
    }
};
}  // namespace

// The EventLog targets are added before the counter target, so "down" then "upInside" in the log
// also shows the order of delivery. The second target's lambda takes a Control&, and the test
// expects that reference to be the tapped button. After the tap the button must no longer be
// highlighted.
TEST(ControlActions, TapSendsDownThenUpInsideToEveryRegisteredTarget) {
    auto b = Button::buttonWithType(ButtonType::Custom);
    EventLog log;
    log.attach(*b);
    int second = 0;
    Control* sender = nullptr;
    // A target can be added with an owner (here &second) and an action with no parameters or with
    // a Control& parameter. The Control& form is what lets an action see which control fired.
    b->addTarget(
        &second,
        [&](Control& c) {
            ++second;
            sender = &c;
        },
        ControlEvent::TouchUpInside);
    EXPECT_TRUE(b->tap());
    EXPECT_EQ(log.events, (std::vector<std::string>{"down", "upInside"}));
    EXPECT_EQ(second, 1);
    EXPECT_EQ(sender, b.get());
    EXPECT_FALSE(b->isHighlighted());
}

// Turning the button off by either switch makes tap() and touchDown() return false, and no event
// reaches the log. Only sendActionsForControlEvents goes past both checks.
TEST(ControlActions, DisabledOrNonInteractiveControlsDoNotFire) {
    auto b = Button::buttonWithType(ButtonType::RoundedRect);
    EventLog log;
    log.attach(*b);
    b->setEnabled(false);
    EXPECT_FALSE(b->tap());
    // touchDown() alone is refused as well, so a disabled button cannot become highlighted either.
    EXPECT_FALSE(b->touchDown());
    b->setEnabled(true);
    b->setUserInteractionEnabled(false);
    EXPECT_FALSE(b->tap());
    EXPECT_TRUE(log.events.empty());
    // Programmatic sends still reach the targets: the caller asked for them.
    b->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(log.events, (std::vector<std::string>{"upInside"}));
}

// Enabled state is checked again between TouchDown and TouchUpInside. An action that disables its
// own control stops the rest of the tap, and tap() reports false.
TEST(ControlActions, ControlDisabledByItsTouchDownActionSendsNoUpInside) {
    auto b = Button::buttonWithType(ButtonType::Custom);
    int ups = 0;
    b->addTarget(
        nullptr, [&](Control& c) { c.setEnabled(false); }, ControlEvent::TouchDown);
    b->addTarget(
        nullptr, [&] { ++ups; }, ControlEvent::TouchUpInside);
    EXPECT_FALSE(b->tap());
    EXPECT_EQ(ups, 0);
}

// Removing a target goes by owner and by event mask. Owner &a was registered for two events with a
// single call, yet each event can be removed on its own.
TEST(ControlActions, RemoveTargetByOwnerAndEvent) {
    auto b = Button::buttonWithType(ButtonType::Custom);
    int a = 0, c = 0;
    b->addTarget(
        &a, [&] { ++a; }, ControlEvent::TouchUpInside | ControlEvent::TouchDown);
    b->addTarget(
        &c, [&] { ++c; }, ControlEvent::TouchUpInside);
    b->removeTarget(&a, ControlEvent::TouchDown);
    b->tap();
    EXPECT_EQ(a, 1);  // still registered for up inside
    EXPECT_EQ(c, 1);
    // Without an event mask, every registration owned by &a is removed.
    b->removeTarget(&a);
    b->tap();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(c, 2);
    // A null owner acts as a wildcard: the test expects no action to remain for any event after
    // this, including the one owned by &c.
    b->removeTarget(nullptr);
    EXPECT_FALSE(b->hasActionsForControlEvents(ControlEvent::AllEvents));
}

// The holder view is the button's last owner once b is reset. The first action removes the button
// from the holder, which drops that last reference while tap() is still running.
TEST(ControlActions, ActionMayDropTheLastReferenceOrRemoveTargets) {
    auto holder = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto b = std::make_shared<Button>(Rect(0, 0, 10, 10));
    holder->addSubview(b);
    std::weak_ptr<Button> weak = b;
    int later = 0;
    b->addTarget(
        nullptr,
        [&](Control& c) {
            // Removing the control from its superview here would free it, unless tap() keeps it
            // alive until every action has returned.
            c.removeFromSuperview();
            // Clearing all targets from inside an action does not stop the second action, because
            // the list of actions was taken before the first one ran.
            c.removeTarget(nullptr);
            c.setTag(5);  // still alive during the call
        },
        ControlEvent::TouchUpInside);
    b->addTarget(
        nullptr, [&] { ++later; }, ControlEvent::TouchUpInside);
    Button* raw = b.get();
    // From here on, holder's subview list is the only owner. raw stays valid only while the button
    // is still in the view tree.
    b.reset();
    raw->tap();
    // After tap() returns, its hold on the button ends and the button is freed.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(later, 1);  // actions gathered before the first ran still run
}

// --- button per-state values ---

TEST(ButtonStates, StateValuesFallBackToNormal) {
    // Each per-state value that is not set for the current state falls back to the Normal value.
    // In the "selected and highlighted" case the Selected entry wins: the title is "Pause", and
    // the colour is the Normal gray, not the Highlighted white.
    auto b = Button::buttonWithType(ButtonType::Custom);
    b->setTitle("Play", ControlState::Normal);
    b->setTitle("Pause", ControlState::Selected);
    b->setTitleColor(Color::gray(), ControlState::Normal);
    b->setTitleColor(Color::white(), ControlState::Highlighted);
    auto normalImage = Image::fromRGBA(1, 1, {0, 0, 0, 255});
    auto disabledImage = Image::fromRGBA(1, 1, {9, 9, 9, 255});
    b->setImage(normalImage);
    b->setImage(disabledImage, ControlState::Disabled);

    // Each case sets enabled, then selected, then highlighted, so no earlier case's flags remain.
    // The title, label text, colour and image are all checked against the same expected state.
    struct Case {
        const char* name;
        bool selected, highlighted, enabled;
        const char* title;
        Color color;
        std::shared_ptr<Image> image;
    };
    const Case cases[] = {
        {"normal", false, false, true, "Play", Color::gray(), normalImage},
        {"highlighted", false, true, true, "Play", Color::white(), normalImage},
        {"selected", true, false, true, "Pause", Color::gray(), normalImage},
        {"selected and highlighted uses selected", true, true, true, "Pause", Color::gray(), normalImage},
        {"disabled", false, false, false, "Play", Color::gray(), disabledImage},
    };
    for (const auto& c : cases) {
        b->setEnabled(c.enabled);
        b->setSelected(c.selected);
        b->setHighlighted(c.highlighted);
        EXPECT_EQ(b->currentTitle(), c.title) << c.name;
        // displayText and the title label's text must both agree with currentTitle, so the label
        // always follows the state.
        EXPECT_EQ(b->displayText(), c.title) << c.name;
        EXPECT_EQ(b->titleLabel()->text(), c.title) << c.name;
        EXPECT_EQ(b->currentTitleColor(), c.color) << c.name;
        EXPECT_EQ(b->currentImage(), c.image) << c.name;
    }
    // Passing std::nullopt removes the Selected title entry, so the Normal title is what remains.
    b->setTitle(std::nullopt, ControlState::Selected);
    b->setEnabled(true);
    b->setHighlighted(false);
    EXPECT_EQ(b->currentTitle(), "Play");
}

// The observer is one global set with setViewObserver. It is cleared right after the change so
// that later tests do not record into this stack object after it is gone.
TEST(ButtonStates, TitleLabelChangesReachTheObserverAsButtonContent) {
    struct Rec : ViewObserver {
        std::vector<std::pair<View*, ViewChange>> seen;
        void notifyChanged(View& v, ViewChange w) override { seen.emplace_back(&v, w); }
    } rec;
    // The label is made in the button's constructor; the link back is made
    // when the button joins a view tree, where an observer can see it.
    auto b = Button::buttonWithType(ButtonType::Custom);
    auto host = std::make_shared<View>(Rect(0, 0, 100, 100));
    host->addSubview(b);
    setViewObserver(&rec);
    // The font change is made on the label, yet the test expects the button to be reported with
    // ViewChange::Content. The label passes its change up to its button.
    b->titleLabel()->setFont(Font::withName("HelveticaNeue-Bold", 20));
    setViewObserver(nullptr);
    bool sawButton = false;
    // Other notifications, for example one for the label itself, may also be in the list. The test
    // only asks that the button's Content change is among them.
    for (auto& [v, w] : rec.seen) sawButton |= (v == b.get() && w == ViewChange::Content);
    EXPECT_TRUE(sawButton);
}

// A label given out by titleLabel() may outlive its button; its later changes
// must not reach back into the freed button (AddressSanitizer reports it).
TEST(ButtonStates, TitleLabelKeptAfterTheButtonIsGoneReportsOnlyItself) {
    struct Rec : ViewObserver {
        std::vector<View*> seen;
        void notifyChanged(View& v, ViewChange) override { seen.push_back(&v); }
    } rec;
    // The label is kept past the button's scope. After the block ends, the label is the only
    // object still alive.
    std::shared_ptr<Label> label;
    {
        auto b = Button::buttonWithType(ButtonType::Custom);
        b->setTitle("Play");
        label = b->titleLabel();
    }
    setViewObserver(&rec);
    label->setText("kept");
    setViewObserver(nullptr);
    // Exactly one notification is expected, and it names the label, so nothing is passed up to the
    // freed button.
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0], label.get());
}

// Screen readers say a control's label, else its own text; the pointer's
// tooltip explains only the controls that show no text.
TEST(ControlNames, LabelElseTitleNamesTheControlAndOnlyTextlessOnesGetATooltip) {
    // Each case gives the expected accessibleName and toolTip. A name comes from the accessibility
    // label, else the title, else a field's placeholder. A tooltip comes only from the
    // accessibility label, and only on controls that show no text of their own.
    struct Case {
        const char* what;
        std::shared_ptr<Control> control;
        std::string name, tip;
    };
    auto imageOnly = Button::buttonWithType(ButtonType::Custom);
    imageOnly->setAccessibilityLabel("Back");
    auto titled = Button::buttonWithType(ButtonType::Custom);
    titled->setTitle("Cancel");
    auto both = Button::buttonWithType(ButtonType::Custom);
    both->setTitle("+");
    both->setAccessibilityLabel("Add");
    auto unnamed = Button::buttonWithType(ButtonType::Custom);
    auto toggle = std::make_shared<Switch>();
    toggle->setAccessibilityLabel("Wi-Fi only");
    auto field = std::make_shared<TextField>(Rect(0, 0, 100, 30));
    field->setPlaceholder("Enter Url");
    field->setText("example.org");
    auto labelledField = std::make_shared<TextField>(Rect(0, 0, 100, 30));
    labelledField->setPlaceholder("name");
    labelledField->setAccessibilityLabel("User Name");
    // The image-only button and the switch show no text, so their label is also their tooltip. The
    // titled button and the labelled one get none. The field's name is its placeholder, not its
    // current text "example.org".
    const Case cases[] = {
        {"image-only button", imageOnly, "Back", "Back"},
        {"titled button", titled, "Cancel", ""},
        {"label and title", both, "Add", ""},
        {"nothing given", unnamed, "", ""},
        {"switch", toggle, "Wi-Fi only", "Wi-Fi only"},
        {"field: placeholder, not its value", field, "Enter Url", ""},
        {"field with a label", labelledField, "User Name", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.control->accessibleName(), c.name) << c.what;
        EXPECT_EQ(c.control->toolTip(), c.tip) << c.what;
    }
}

// GTK and screen readers take UTF-8 only; a file name may be any bytes.
TEST(ControlNames, TextThatIsNotUTF8ArrivesRepairedAndValidTextUnchanged) {
    // Each byte that is not valid UTF-8 comes back as U+FFFD, one per byte. Valid multi-byte text
    // must come back unchanged, byte for byte.
    const std::string latin1 = "caf\xe9 \xff.txt", repaired = "caf\uFFFD \uFFFD.txt";
    const std::string valid = "caf\u00e9 \u266a.txt";
    // The length 3 is given so that the embedded NUL stays in the string. The expected result
    // replaces it with U+FFFD too.
    const std::string withNul("a\0b", 3);
    // Each case runs one setter on a new control and returns what its getter shows, so every input
    // path is tested with the same three inputs.
    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> shown;
    };
    const Case cases[] = {
        {"label text",
         [](const std::string& t) {
             Label l;
             l.setText(t);
             return l.text();
         }},
        {"button title and name",
         [](const std::string& t) {
             auto b = Button::buttonWithType(ButtonType::Custom);
             b->setTitle(t);
             // The button's name and its label text must agree with the repaired title, so the
             // repair happens once, where the title is stored.
             EXPECT_EQ(b->accessibleName(), b->currentTitle());
             EXPECT_EQ(b->titleLabel()->text(), b->currentTitle());
             return b->currentTitle();
         }},
        {"field text",
         [](const std::string& t) {
             TextField f(Rect(0, 0, 100, 30));
             f.setText(t);
             return f.text();
         }},
        {"field placeholder",
         [](const std::string& t) {
             TextField f(Rect(0, 0, 100, 30));
             f.setPlaceholder(t);
             return f.placeholder();
         }},
        {"accessibility label",
         [](const std::string& t) {
             Switch s;
             s.setAccessibilityLabel(t);
             // The switch shows no text, so its tooltip is the accessibility label and must carry
             // the same repaired text.
             EXPECT_EQ(s.toolTip(), s.accessibilityLabel());
             return s.accessibilityLabel();
         }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.shown(latin1), repaired) << c.what;
        EXPECT_EQ(c.shown(valid), valid) << c.what;
        EXPECT_EQ(c.shown(withNul), "a\uFFFDb") << c.what;
    }
}

// Setting the same accessibility label twice reports one change, and only a different label
// reports another. afterFirst is 1 after two calls with "Play", and afterSecond is 2 after
// "Pause".
TEST(ControlNames, ANewLabelReachesTheObserver) {
    struct Rec : ViewObserver {
        int changes = 0;
        void notifyChanged(View&, ViewChange) override { ++changes; }
    } rec;
    auto b = Button::buttonWithType(ButtonType::Custom);
    setViewObserver(&rec);
    b->setAccessibilityLabel("Play");
    b->setAccessibilityLabel("Play");
    const int afterFirst = rec.changes;
    b->setAccessibilityLabel("Pause");
    const int afterSecond = rec.changes;
    setViewObserver(nullptr);
    EXPECT_EQ(afterFirst, 1);
    EXPECT_EQ(afterSecond, 2);
}

// The test fixes the text metrics for systemFont(10): 5.5 points per character and a 12-point
// line.
TEST(ButtonSize, SizeToFitUsesTextMetricsImageAndInsets) {
    auto b = Button::buttonWithType(ButtonType::Custom);
    b->titleLabel()->setFont(Font::systemFont(10));
    b->setTitle("abcd");
    b->sizeToFit();
    // 4 characters x 5.5 points, one 12-point line.
    EXPECT_EQ(b->frameSize(), (Size{22, 12}));
    b->setImage(Image::fromRGBA(2, 2, std::vector<uint8_t>(16, 255), 2.0));  // 1 x 1 point
    // The insets add 1 + 3 = 4 to the height and 2 + 4 = 6 to the width. Width: 22 of text + 1 of
    // image + 6 = 29. Height: 12 + 4 = 16, since the 1-point image is shorter than the line.
    b->setContentEdgeInsets({1, 2, 3, 4});
    b->sizeToFit();
    EXPECT_EQ(b->frameSize(), (Size{29, 16}));
    // An InfoLight button gets a fixed frame size from its type alone, with no title or sizeToFit.
    auto info = Button::buttonWithType(ButtonType::InfoLight);
    EXPECT_EQ(info->frameSize(), (Size{18, 19}));
}

// --- labels and fonts ---

TEST(LabelMetrics, SizeThatFitsSingleAndWrappedLines) {
    auto l = std::make_shared<Label>();
    l->setFont(Font::systemFont(20));  // 11 per character, 24 per line
    l->setText("hello world");
    // A width limit of 0 means no limit: 11 characters × 11 = 121 points wide, one 24-point line.
    EXPECT_EQ(l->sizeThatFits({0, 0}), (Size{121, 24}));
    // numberOfLines 0 allows any number of lines. Wrapping then breaks at the space, and the width
    // becomes that of the widest line (5 × 11 = 55), not the 60 offered.
    l->setNumberOfLines(0);
    // 60 points hold 5 characters: "hello" / "world".
    EXPECT_EQ(l->sizeThatFits({60, 0}), (Size{55, 48}));
    l->setNumberOfLines(1);
    l->setText("");
    // Empty text measures as 0 × 0, with no empty line height.
    EXPECT_EQ(l->sizeThatFits({0, 0}), (Size{0, 0}));
    l->setText("héé");  // characters, not bytes
    EXPECT_EQ(l->sizeThatFits({0, 0}), (Size{33, 24}));
}

// The family is the part of the face name before the hyphen. The suffix sets bold and italic:
// "Bold" and "BoldMT" mean bold, "Oblique" and "Italic" mean italic. The point size is kept as
// given.
TEST(FontNames, WeightAndFamilyFromFaceName) {
    struct Case {
        const char* name;
        bool bold, italic;
        const char* family;
    };
    const Case cases[] = {
        {"HelveticaNeue-Bold", true, false, "HelveticaNeue"}, {"Helvetica", false, false, "Helvetica"},
        {"Helvetica-BoldOblique", true, true, "Helvetica"},   {"Arial-BoldMT", true, false, "Arial"},
        {"Georgia-Italic", false, true, "Georgia"},
    };
    for (const auto& c : cases) {
        Font f = Font::withName(c.name, 20);
        EXPECT_EQ(f.isBold(), c.bold) << c.name;
        EXPECT_EQ(f.isItalic(), c.italic) << c.name;
        EXPECT_EQ(f.familyName(), c.family) << c.name;
        EXPECT_EQ(f.pointSize(), 20);
    }
    EXPECT_TRUE(Font::boldSystemFont(14).isBold());
    EXPECT_FALSE(Font::systemFont(14).isBold());
}

// --- switch and slider ---

TEST(SwitchValue, TapFlipsAndSendsValueChangedProgrammaticSetDoesNot) {
    auto s = std::make_shared<Switch>(Rect(10, 10, 1, 1));
    // The switch ignores the 1 × 1 size it was given and takes its own fixed size.
    EXPECT_EQ(s->frameSize(), (Size{79, 27}));
    EventLog log;
    log.attach(*s);
    // setOn is the programmatic setter and sends no event, even though it changes the value.
    s->setOn(true);
    EXPECT_TRUE(log.events.empty());
    s->tap();
    EXPECT_FALSE(s->isOn());
    // A tap flips the value and sends ValueChanged between TouchDown and TouchUpInside.
    EXPECT_EQ(log.events, (std::vector<std::string>{"down", "value", "upInside"}));
    log.events.clear();
    // setOnFromUser sends ValueChanged only when the value actually changes. Here it is already
    // off.
    s->setOnFromUser(false);  // no change: no event
    EXPECT_TRUE(log.events.empty());
    // A disabled switch ignores user changes, so the value stays off.
    s->setEnabled(false);
    s->setOnFromUser(true);
    EXPECT_FALSE(s->isOn());
}

TEST(SliderValue, ClampedAndContinuityDecidesWhenValueChangedIsSent) {
    auto s = std::make_shared<Slider>(Rect(0, 0, 123, 23));
    s->setMinimumValue(0.5f);
    s->setMaximumValue(2.5f);
    // Values outside the range are clamped to the nearest end: 9 becomes 2.5 and -1 becomes 0.5.
    s->setValue(9);
    EXPECT_FLOAT_EQ(s->value(), 2.5f);
    s->setValue(-1);
    EXPECT_FLOAT_EQ(s->value(), 0.5f);
    // NaN is not kept; the test expects the minimum, 0.5.
    s->setValue(std::nanf(""));
    EXPECT_FLOAT_EQ(s->value(), 0.5f);

    EventLog log;
    log.attach(*s);
    // When the slider is continuous, each move sends ValueChanged, giving two "value" events for
    // two moves.
    s->beginTrackingFromUser();
    s->moveFromUser(1.0f);
    s->moveFromUser(1.5f);
    s->endTrackingFromUser();
    EXPECT_EQ(log.events, (std::vector<std::string>{"down", "value", "value", "upInside"}));

    log.events.clear();
    // When it is not continuous, the moves only update the value, and a single ValueChanged is
    // sent when tracking ends, before TouchUpInside. The last move's value, 2.2, is what stays.
    s->setContinuous(false);
    s->beginTrackingFromUser();
    s->moveFromUser(2.0f);
    s->moveFromUser(2.2f);
    s->endTrackingFromUser();
    EXPECT_EQ(log.events, (std::vector<std::string>{"down", "value", "upInside"}));
    EXPECT_FLOAT_EQ(s->value(), 2.2f);

    // Raising the minimum above the value drags the value along.
    s->setMinimumValue(2.4f);
    EXPECT_FLOAT_EQ(s->value(), 2.4f);
}

TEST(SliderValue, PositionsMapToValuesAcrossTheTrack) {
    // 123 wide minus a 23-point thumb leaves 100 points of travel, starting at the thumb's centre
    // x = 11.5. So value = (x - 11.5) / 100 × 10: 11.5 gives 0, 61.5 gives 5, and 500 is clamped
    // to 10.
    auto s = std::make_shared<Slider>(Rect(0, 0, 123, 23));  // track 100 with the 23-point thumb
    s->setMinimumValue(0);
    s->setMaximumValue(10);
    EXPECT_FLOAT_EQ(s->valueForX(11.5), 0);
    EXPECT_FLOAT_EQ(s->valueForX(61.5), 5);
    EXPECT_FLOAT_EQ(s->valueForX(500), 10);
    s->setValue(5);
    // At value 5 the thumb's left edge is 0.5 × 100 = 50 points along.
    EXPECT_EQ(s->thumbRect(), Rect(50, 0, 23, 23));
}

TEST(FineTuneSliderSteps, ButtonsStepTheValueAndEveryAssignmentReachesTheHandler) {
    auto s = std::make_shared<FineTuneSlider>(Rect(5, 46, 290, 20));
    s->setMaximumValue(2.5f);
    s->setMinimumValue(0.5f);
    std::vector<float> seen;
    // The handler runs on every setValue, even when the value is unchanged, so seen records each
    // assignment in order.
    s->setValueChangedHandler([&](FineTuneSlider& sl) { seen.push_back(sl.value()); });
    s->setValue(1.0f);
    s->setValue(1.0f);  // unchanged still counts as an assignment
    ASSERT_EQ(s->subviews().size(), 2u);
    EXPECT_EQ(s->decreaseButton()->frame(), Rect(0, 0, 20, 20));
    EXPECT_EQ(s->increaseButton()->frame(), Rect(270, 0, 20, 20));
    EXPECT_EQ(s->decreaseButton()->superview(), s);
    EXPECT_TRUE(s->increaseButton()->tap());
    EXPECT_TRUE(s->increaseButton()->tap());
    EXPECT_TRUE(s->decreaseButton()->tap());
    // seen holds 1.0, 1.0, then the three taps: 1.01, 1.02, 1.01. Each tap moves the value by
    // 0.01.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_FLOAT_EQ(seen[2], 1.01f);
    EXPECT_FLOAT_EQ(seen[3], 1.02f);
    EXPECT_FLOAT_EQ(s->value(), 1.01f);
    // Steps stop at the ends of the range.
    s->setValue(2.5f);
    // At the maximum, an increase step is clamped and stays at 2.5.
    s->increaseButton()->tap();
    EXPECT_FLOAT_EQ(s->value(), 2.5f);
    // The track lies between the buttons; the thumb travels along it.
    EXPECT_EQ(s->trackRectForBounds(s->bounds()).x(), 20);
    EXPECT_EQ(s->trackRectForBounds(s->bounds()).width(), 250);
    EXPECT_EQ(s->thumbRect().maxX(), 270);
    // Resizing keeps the increase button at the right end.
    s->setFrameWidth(200);
    EXPECT_EQ(s->increaseButton()->frameX(), 180);
}

// --- image views ---

TEST(ImageViewFrames, SizedToItsImageAndCyclesAnimationImages) {
    // 4 × 2 pixels at scale 2 is 2 × 1 points, and an ImageView made from it gets that as its
    // frame.
    auto a = Image::fromRGBA(4, 2, std::vector<uint8_t>(32, 1), 2.0);  // 2 x 1 points
    auto b = Image::fromRGBA(1, 1, {2, 2, 2, 255});
    auto v = std::make_shared<ImageView>(a);
    EXPECT_EQ(v->frame(), Rect(0, 0, 2, 1));
    // An image view takes no touches unless told otherwise.
    EXPECT_FALSE(v->isUserInteractionEnabled());
    EXPECT_EQ(v->displayedImage(), a);
    v->setHighlightedImage(b);
    // While highlighted, the highlighted image is the one displayed.
    v->setHighlighted(true);
    EXPECT_EQ(v->displayedImage(), b);
    v->setHighlighted(false);

    v->setAnimationImages({a, b});
    v->setAnimationDuration(0.04);
    // Two frames of 0.04 s, played twice, end after about 0.08 s. runUntil polls until animation
    // stops, giving up after 5 s, and the ASSERT fails the test if it never ended.
    v->setAnimationRepeatCount(2);
    v->startAnimating();
    EXPECT_TRUE(v->isAnimatingImages());
    bool sawSecond = false;
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            // The poll records whether the second frame was ever shown, since only the end state
            // can be checked once animation stops.
            sawSecond |= v->displayedImage() == b;
            return !v->isAnimatingImages();
        },
        5.0));
    EXPECT_TRUE(sawSecond);
    EXPECT_EQ(v->displayedImage(), a);  // back to the still image
}

// --- progress and spinner ---

TEST(ProgressBar, ProgressIsClampedAndFillsItsShare) {
    auto p = std::make_shared<ProgressView>(Rect(0, 0, 200, 10));
    // Progress is clamped to 0...1, and NaN becomes 0.
    const std::pair<float, float> cases[] = {{0.25f, 0.25f}, {-1, 0}, {7, 1}, {std::nanf(""), 0}, {1, 1}};
    for (auto [in, out] : cases) {
        p->setProgress(in);
        EXPECT_FLOAT_EQ(p->progress(), out) << in;
    }
    p->setProgress(0.5f);
    // Half progress fills half the 200-point width, at full height.
    EXPECT_EQ(p->filledRect(), Rect(0, 0, 100, 10));
}

TEST(Spinner, HiddenWhileStoppedUnlessToldOtherwise) {
    // The WhiteLarge style sets a 37 × 37 size, and a new spinner starts hidden because it is
    // stopped.
    auto a = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::WhiteLarge);
    EXPECT_EQ(a->frameSize(), (Size{37, 37}));
    EXPECT_TRUE(a->isHidden());
    a->startAnimating();
    EXPECT_TRUE(a->isAnimatingSpinner());
    EXPECT_FALSE(a->isHidden());
    a->stopAnimating();
    EXPECT_TRUE(a->isHidden());
    // Turning off hidesWhenStopped shows the stopped spinner at once.
    a->setHidesWhenStopped(false);
    EXPECT_FALSE(a->isHidden());
}
