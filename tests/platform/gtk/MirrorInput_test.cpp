// Input on the native widgets reaches the model as the user's actions (and
// only the user's: programmatic model changes are not echoed back as events).
#include <gtest/gtest.h>

#include "MirrorFixture.h"
#include "platform/ui/Button.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/app/RealPointer.h"

namespace tdl::testing {
namespace {

class MirrorInputTest : public MirrorFixture {
  protected:
    // Some of these tests click on the display.
    void SetUp() override {
        // displayOfItsOwn runs before MirrorFixture::SetUp, so GTK initialisation, the shell and
        // the key window all come after it.
        displayOfItsOwn();
        MirrorFixture::SetUp();
    }
};

// Records the control events that watched controls send, in the order they fire. Tests can then
// compare whole sequences or count one kind of event.
struct EventLog {
    std::vector<unsigned> events;
    // Adds one target per event code, each with a lambda that captures this and the code. The log
    // therefore has to outlive any firing of the watched control.
    void watch(Control& c, std::initializer_list<unsigned> which) {
        for (unsigned e : which)
            c.addTarget(
                this, [this, e] { events.push_back(e); }, e);
    }
    size_t count(unsigned e) const { return std::count(events.begin(), events.end(), e); }
};

TEST_F(MirrorInputTest, ActivatingTheButtonSendsTouchDownAndTouchUpInside) {
    auto b = std::make_shared<Button>(Rect(10, 30, 80, 40));
    b->setTitle("Go");
    EventLog log;
    log.watch(*b, {ControlEvent::TouchDown, ControlEvent::TouchUpInside});
    window->addSubview(b);
    settle();
    GtkWidget* gb = mirror().contentWidgetForView(b.get());
    ASSERT_TRUE(GTK_IS_BUTTON(gb));

    // Activation (keyboard, accessibility) clicks after GTK's short press animation.
    ASSERT_TRUE(gtk_widget_activate(gb));
    // waitFor flushes and runs the loop until both events have arrived. Using >= rather than ==
    // means any extra event still shows up in the exact comparison below.
    EXPECT_TRUE(waitFor([&] { return log.events.size() >= 2; }));
    // The order is part of the check: TouchDown has to come before TouchUpInside.
    EXPECT_EQ(log.events, (std::vector<unsigned>{ControlEvent::TouchDown, ControlEvent::TouchUpInside}));

    // A disabled button is insensitive and the model ignores it.
    b->setEnabled(false);
    // The flush pushes the disabled state to the widget before the signal is sent.
    shell->flush();
    // Emitting clicked directly skips GTK's sensitivity, so this checks that the model itself
    // ignores a disabled control.
    g_signal_emit_by_name(gb, "clicked");
    EXPECT_EQ(log.events.size(), 2u);
}

TEST_F(MirrorInputTest, ButtonActionMayRemoveTheButton) {
    auto b = std::make_shared<Button>(Rect(10, 30, 80, 40));
    std::weak_ptr<Button> weak = b;
    int fired = 0;
    b->addTarget(
        nullptr,
        [&] {
            ++fired;
            // Locking the weak pointer keeps the button alive for the rest of the action, even
            // though removeFromSuperview drops the window's reference.
            if (auto self = weak.lock()) self->removeFromSuperview();
        },
        ControlEvent::TouchUpInside);
    window->addSubview(b);
    settle();
    GtkWidget* gb = mirror().contentWidgetForView(b.get());
    // After this reset only the window's subview list owns the button. The removal in the action
    // therefore destroys it as soon as self goes out of scope, while GTK's clicked emission is
    // still running.
    b.reset();  // only the window holds it now
    g_signal_emit_by_name(gb, "clicked");
    // The flush applies the removal to the GTK tree.
    shell->flush();
    EXPECT_EQ(fired, 1);
    // Expired shows that nothing else kept a reference to the removed button.
    EXPECT_TRUE(weak.expired());
}

TEST_F(MirrorInputTest, SwitchTogglesFlowBackButModelChangesAreNotEchoed) {
    auto s = std::make_shared<Switch>(Rect(10, 30, 79, 27));
    EventLog log;
    log.watch(*s, {ControlEvent::ValueChanged});
    window->addSubview(s);
    settle();
    auto* gs = GTK_SWITCH(mirror().contentWidgetForView(s.get()));
    ASSERT_NE(gs, nullptr);

    // gtk_switch_set_active reaches the model synchronously, so no run loop is needed before the
    // checks.
    gtk_switch_set_active(gs, TRUE);  // as the user's click does
    EXPECT_TRUE(s->isOn());
    EXPECT_EQ(log.count(ControlEvent::ValueChanged), 1u);

    // The model turns the switch off and the flush carries the change to the widget. The event
    // count staying at 1 proves the widget's change was not reported back as a user action.
    s->setOn(false);
    shell->flush();
    EXPECT_FALSE(gtk_switch_get_active(gs));
    EXPECT_EQ(log.count(ControlEvent::ValueChanged), 1u) << "a programmatic change came back as the user's";
}

TEST_F(MirrorInputTest, SliderMovesFlowBackButModelChangesAreNotEchoed) {
    auto sl = std::make_shared<Slider>(Rect(10, 30, 200, 23));
    // The range is set before the value, so 1.0 falls inside 0.5 to 2.5.
    sl->setMinimumValue(0.5f);
    sl->setMaximumValue(2.5f);
    sl->setValue(1.0f);
    EventLog log;
    log.watch(*sl, {ControlEvent::ValueChanged});
    window->addSubview(sl);
    settle();
    auto* range = GTK_RANGE(mirror().contentWidgetForView(sl.get()));
    ASSERT_NE(range, nullptr);
    // The mirror copies the model's range and value into the GtkRange.
    EXPECT_DOUBLE_EQ(gtk_range_get_value(range), 1.0);

    // The widget's value-changed reaches the model synchronously; 2.0 is inside the range, so it
    // is taken unchanged.
    gtk_range_set_value(range, 2.0);
    EXPECT_FLOAT_EQ(sl->value(), 2.0f);
    EXPECT_EQ(log.count(ControlEvent::ValueChanged), 1u);

    // 0.75 is also inside the range. After the flush the widget shows it, and the count stays at
    // 1.
    sl->setValue(0.75f);
    shell->flush();
    EXPECT_DOUBLE_EQ(gtk_range_get_value(range), 0.75);
    EXPECT_EQ(log.count(ControlEvent::ValueChanged), 1u);
}

// While allowChanges is false, every proposed edit is refused, whatever its range or text. The
// returns field counts calls to textFieldShouldReturn.
class RefusingDelegate : public TextFieldDelegate {
  public:
    bool allowChanges = true;
    int returns = 0;
    bool textFieldShouldChangeCharacters(TextField&, TextRange, const std::string&) override {
        return allowChanges;
    }
    bool textFieldShouldReturn(TextField&) override {
        ++returns;
        return true;
    }
};

TEST_F(MirrorInputTest, TypingEditsTheFieldThroughItsDelegate) {
    auto field = std::make_shared<TextField>(Rect(10, 30, 200, 31));
    auto delegate = std::make_shared<RefusingDelegate>();
    field->setDelegate(delegate);
    EventLog log;
    log.watch(*field, {ControlEvent::EditingChanged});
    window->addSubview(field);
    settle();
    auto* editable = GTK_EDITABLE(mirror().contentWidgetForView(field.get()));
    ASSERT_NE(editable, nullptr);

    gtk_editable_set_text(editable, "example.com");
    EXPECT_EQ(field->text(), "example.com");
    // GE leaves room for a single replacement arriving as more than one change notification.
    EXPECT_GE(log.count(ControlEvent::EditingChanged), 1u);

    delegate->allowChanges = false;
    // With the delegate refusing, the model keeps its old text and the widget is put back to it,
    // as the two checks below require.
    gtk_editable_set_text(editable, "refused");
    EXPECT_EQ(field->text(), "example.com");
    EXPECT_STREQ(gtk_editable_get_text(editable), "example.com") << "the refused text stayed on screen";

    // Activating the entry is a Return key press: it has to reach textFieldShouldReturn exactly
    // once.
    g_signal_emit_by_name(editable, "activate");
    EXPECT_EQ(delegate->returns, 1);

    // Text set by the program shows without counting as an edit.
    size_t edits = log.count(ControlEvent::EditingChanged);
    // Text set by the program is pushed to the widget by the flush, but EditingChanged keeps its
    // count.
    field->setText("set by code");
    shell->flush();
    EXPECT_STREQ(gtk_editable_get_text(editable), "set by code");
    EXPECT_EQ(log.count(ControlEvent::EditingChanged), edits);
}

// The field the model edits has the keyboard, and keeps it quietly while the
// user types: every letter goes in after the ones before it (asking for the
// focus again would select the whole text, and the next letter replace it).
TEST_F(MirrorInputTest, TheEditedFieldHasTheKeyboardAndKeepsWhatIsTyped) {
    RealPointer pointer;
    // These tests move and click the real pointer through RealPointer, and are skipped where it
    // reports no XTest.
    if (!pointer.available()) GTEST_SKIP() << "no XTest on this display";
    auto field = std::make_shared<TextField>(Rect(10, 30, 200, 31));
    auto other = std::make_shared<TextField>(Rect(10, 80, 200, 31));
    window->addSubview(field);
    window->addSubview(other);
    ASSERT_TRUE(settle());
    GtkWidget* entry = mirror().contentWidgetForView(field.get());
    ASSERT_NE(entry, nullptr);
    // A GtkEntry's keyboard focus sits on an inner child, so the check accepts w itself or any
    // widget inside it.
    auto focused = [&](GtkWidget* w) {
        GtkWidget* focus = gtk_root_get_focus(gtk_widget_get_root(w));
        return focus && (focus == w || gtk_widget_is_ancestor(focus, w));
    };
    // The keyboard follows the pointer here: it rests on the other field.
    ASSERT_TRUE(pointer.moveTo(shell->screen(), {100, 95}));
    // The model asks for the keyboard; waitFor's flushes let the mirror move GTK's focus to the
    // entry.
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(waitFor([&] { return focused(entry); })) << "the edited field has no keyboard";
    ASSERT_TRUE(pointer.type("mine"));
    // If focus were asked for again between letters, the text would be selected and each letter
    // would replace it, leaving a single letter here.
    EXPECT_TRUE(waitFor([&] { return field->text() == "mine"; }))
        << "typed into the field: " << field->text();
    // The field under the pointer got nothing.
    EXPECT_EQ(other->text(), "");
}

TEST_F(MirrorInputTest, TheClearButtonShowsWithTextAndEmptiesTheField) {
    auto field = std::make_shared<TextField>(Rect(10, 30, 200, 31));
    field->setClearButtonMode(TextFieldViewMode::Always);
    window->addSubview(field);
    settle();
    auto* entry = GTK_ENTRY(mirror().contentWidgetForView(field.get()));
    ASSERT_NE(entry, nullptr);
    // Even with mode Always, the clear icon is absent while the text is empty.
    EXPECT_EQ(gtk_entry_get_icon_name(entry, GTK_ENTRY_ICON_SECONDARY), nullptr) << "shown on an empty field";

    field->setText("http://example.com/");
    shell->flush();
    ASSERT_NE(gtk_entry_get_icon_name(entry, GTK_ENTRY_ICON_SECONDARY), nullptr);
    // Pressing the secondary icon empties the model at once; the next flush clears the widget and
    // removes the icon.
    g_signal_emit_by_name(entry, "icon-press", GTK_ENTRY_ICON_SECONDARY);
    EXPECT_EQ(field->text(), "");
    shell->flush();
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "");
    EXPECT_EQ(gtk_entry_get_icon_name(entry, GTK_ENTRY_ICON_SECONDARY), nullptr);
}

TEST_F(MirrorInputTest, TapsOnPlainViewsGoToTheModelsRecognisers) {
    auto back = std::make_shared<View>(Rect(0, 100, 320, 200));
    // front sits at (0,0) in back, which is (0,100) in the window.
    auto front = std::make_shared<View>(Rect(0, 0, 160, 200));  // left half of back
    front->setUserInteractionEnabled(false);                    // lets taps through to back
    back->addSubview(front);
    int backTaps = 0;
    Point where;
    back->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& r) {
        ++backTaps;
        where = r.locationInView(back.get());
    }));
    window->addSubview(back);
    settle();

    // The point (50,150) lies over front, which takes no touches, so back's recogniser gets it. In
    // back's coordinates the point is (50, 150-100) = (50,50).
    mirror().tapAt({50, 150});
    EXPECT_EQ(backTaps, 1);
    EXPECT_EQ(where, (Point{50, 50}));
    // The point y=20 is above back's top edge at 100, and the window has no recogniser of its own.
    mirror().tapAt({50, 20});  // above back: nothing there takes it
    EXPECT_EQ(backTaps, 1);
}

// The screen's drag gesture, as GTK delivers pointer drags to the mirror.
GtkGesture* screenDragGesture(GtkWidget* screen) {
    // The list model and each item fetched from it are new references, released here. The returned
    // gesture stays alive through the screen widget that holds it.
    GListModel* controllers = gtk_widget_observe_controllers(screen);
    GtkGesture* found = nullptr;
    // The search stops at the first drag gesture found.
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !found; ++i) {
        auto* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_GESTURE_DRAG(c)) found = GTK_GESTURE(c);
        g_object_unref(c);
    }
    g_object_unref(controllers);
    return found;
}

TEST_F(MirrorInputTest, PointerDragsOnTheScreenReachTheModelsPanRecogniser) {
    auto track = std::make_shared<View>(Rect(0, 100, 320, 40));
    auto handle = std::make_shared<View>(Rect(20, 0, 40, 40));
    track->addSubview(handle);
    std::vector<std::pair<GestureRecognizerState, double>> seen;
    handle->addGestureRecognizer(std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& r) {
        auto& pan = static_cast<PanGestureRecognizer&>(r);
        seen.emplace_back(pan.state(), pan.translationInView(track.get()).x);
    }));
    window->addSubview(track);
    settle();
    GtkGesture* drag = screenDragGesture(shell->screen());
    ASSERT_NE(drag, nullptr);

    // Down on the handle; a jitter within the click distance is still a click.
    g_signal_emit_by_name(drag, "drag-begin", 40.0, 120.0);
    g_signal_emit_by_name(drag, "drag-update", 2.0, 1.0);
    EXPECT_TRUE(seen.empty());
    // An offset of 30 starts the pan, and the translation reported is the whole offset, 30, not
    // the part beyond the click distance.
    g_signal_emit_by_name(drag, "drag-update", 30.0, 3.0);
    g_signal_emit_by_name(drag, "drag-update", 45.0, 3.0);
    g_signal_emit_by_name(drag, "drag-end", 50.0, 3.0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(GestureRecognizerState::Began, 30.0));
    EXPECT_EQ(seen[1], std::make_pair(GestureRecognizerState::Changed, 45.0));
    EXPECT_EQ(seen[2], std::make_pair(GestureRecognizerState::Ended, 50.0));

    // A drag GTK cancels ends cancelled in the model.
    g_signal_emit_by_name(drag, "drag-begin", 40.0, 120.0);
    // An offset of -20 is past the click distance, so this second drag begins (seen[3]) before GTK
    // cancels it.
    g_signal_emit_by_name(drag, "drag-update", -20.0, 0.0);
    g_signal_emit_by_name(drag, "cancel", nullptr);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[4].first, GestureRecognizerState::Cancelled);

    // Where no pan recogniser is, the drag is not the model's.
    EXPECT_FALSE(mirror().panBegan({200, 300}, {240, 300}));
    g_signal_emit_by_name(drag, "drag-begin", 200.0, 300.0);
    g_signal_emit_by_name(drag, "drag-update", 40.0, 0.0);
    g_signal_emit_by_name(drag, "drag-end", 40.0, 0.0);
    EXPECT_EQ(seen.size(), 5u);
}

// Real clicks on the display over a button and a view laid over it: what
// takes the click is what the model's hit testing would touch, not the widget
// that happens to lie under the pointer.
TEST_F(MirrorInputTest, RealClicksGoWhereTheModelTakesTouches) {
    RealPointer pointer;
    if (!pointer.available()) GTEST_SKIP() << "no XTest on this display";
    enum class Cover { Backdrop, PassingThrough, NotInteractive };
    struct Case {
        const char* name;
        Cover cover;
        bool buttonFires;
    };
    // In the backdrop case, an interactive plain view over the button takes the click with its tap
    // recogniser. The other two cases leave the click to the button.
    const Case cases[] = {
        {"a dim backdrop takes the click", Cover::Backdrop, false},
        {"a view that lets touches through", Cover::PassingThrough, true},
        {"a view that takes no touches", Cover::NotInteractive, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a fresh button and cover, with its own counters captured by reference.
        auto button = std::make_shared<Button>(Rect(40, 100, 120, 44));
        button->setTitle("Under");
        int fired = 0;
        button->addTarget(
            nullptr, [&] { ++fired; }, ControlEvent::TouchUpInside);
        std::shared_ptr<View> cover = c.cover == Cover::PassingThrough
                                          ? std::make_shared<PassThroughView>(Rect(0, 0, 320, 400))
                                          : std::make_shared<View>(Rect(0, 0, 320, 400));
        cover->setBackgroundColor(Color::black().withAlpha(0.4));
        // Only the NotInteractive case turns off the cover's interaction.
        cover->setUserInteractionEnabled(c.cover != Cover::NotInteractive);
        int coverTaps = 0;
        cover->addGestureRecognizer(
            std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++coverTaps; }));
        window->addSubview(button);
        // The cover is added after the button, so it lies on top.
        window->addSubview(cover);
        ASSERT_TRUE(settle());

        // The point (100,122) is inside the button (x 40..160, y 100..144) and inside the cover.
        ASSERT_TRUE(pointer.click(shell->screen(), {100, 122}));
        ASSERT_TRUE(waitFor([&] { return fired + coverTaps > 0; })) << "the click reached nothing";
        EXPECT_EQ(fired, c.buttonFires ? 1 : 0);
        EXPECT_EQ(coverTaps, c.cover == Cover::Backdrop ? 1 : 0);
        // Both views are removed, so the next case starts with an empty window.
        cover->removeFromSuperview();
        button->removeFromSuperview();
    }
}

// Records every point at which tracking begins, then leaves the tracking itself to Slider.
class RecordingSlider : public Slider {
  public:
    using Slider::Slider;
    std::vector<Point> touchesDown;

  protected:
    bool beginTrackingWithTouch(Point at) override {
        touchesDown.push_back(at);
        return Slider::beginTrackingWithTouch(at);
    }
};

// A press on the slider's track tells the model where the finger went down,
// not where the thumb is.
TEST_F(MirrorInputTest, ARealPressOnTheTrackBeginsTrackingWhereThePointerWentDown) {
    RealPointer pointer;
    if (!pointer.available()) GTEST_SKIP() << "no XTest on this display";
    auto slider = std::make_shared<RecordingSlider>(Rect(10, 100, 300, 30));
    slider->setMinimumValue(0);
    slider->setMaximumValue(1);
    // A value of 0 puts the thumb at the left end of the track.
    slider->setValue(0);
    window->addSubview(slider);
    ASSERT_TRUE(settle());
    // The thumb's rect is taken before the press, while it is still at the left end.
    const Rect thumb = slider->thumbRect();

    ASSERT_TRUE(pointer.drag(shell->screen(), {250, 115}, {260, 115}, 2));
    ASSERT_TRUE(waitFor([&] { return !slider->touchesDown.empty(); })) << "no tracking began";
    const Point at = slider->touchesDown.front();
    // The slider starts at (10,100), so the press at (250,115) is (240,15) in the slider's
    // coordinates.
    EXPECT_NEAR(at.x, 240, 1.5);
    EXPECT_NEAR(at.y, 15, 1.5);
    // The press lies well right of the thumb, so the point reported is where the pointer went
    // down, not where the thumb was.
    EXPECT_FALSE(thumb.contains(at));
}

}  // namespace
}  // namespace tdl::testing
