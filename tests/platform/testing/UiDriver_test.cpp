/*
 * Exercises the test UI driver against a real window. It finds views by tag, type and text,
 * skipping hidden branches unless asked. It refuses taps a user could not make and names the
 * reason in lastError. It types through a text field's delegate and sets switches and sliders. It
 * taps, swipes and reads table rows, and dump prints the view tree as text. Each test starts from
 * window(), and a driver made without a view finds what was added to that window.
 */
#include "platform/testing/UiDriver.h"

#include <gtest/gtest.h>

#include "platform/foundation/Device.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace tdl {
namespace {

std::shared_ptr<Window> window() {
    // Resets the shared application and device, so that no window from an earlier test is still
    // around.
    Application::resetSharedInstance();
    Device::resetSharedInstance();
    auto w = std::make_shared<Window>();
    w->makeKeyAndVisible();
    return w;
}

// Each TouchUpInside increments *taps, so the counter must outlive every tap on the button.
std::shared_ptr<Button> button(const char* title, Rect frame, int* taps) {
    auto b = std::make_shared<Button>(frame);
    b->setTitle(title);
    b->addTarget(
        nullptr, [taps] { ++*taps; }, ControlEvent::TouchUpInside);
    return b;
}

TEST(UiDriverFind, FindsByTagTypeAndTextSkippingHiddenBranches) {
    auto w = window();
    auto panel = std::make_shared<View>(Rect(0, 0, 320, 100));
    auto label = std::make_shared<Label>(Rect(0, 0, 100, 20));
    label->setText("Downloads");
    label->setTag(77777);
    panel->addSubview(label);
    auto hidden = std::make_shared<View>(Rect(0, 0, 10, 10));
    hidden->setHidden(true);
    auto inner = std::make_shared<Label>();
    inner->setText("secret");
    inner->setTag(5);
    // inner is not hidden itself, but its parent is, so the default search must skip it.
    hidden->addSubview(inner);
    panel->addSubview(hidden);
    w->addSubview(panel);

    UiDriver ui;
    EXPECT_EQ(ui.findByTag(77777), label);
    EXPECT_EQ(ui.findByText("Downloads"), label);
    EXPECT_EQ(ui.findByTag(5), nullptr);
    // With false, views under a hidden branch are searched too.
    EXPECT_EQ(ui.findByTag(5, false), inner) << "hidden views are found when asked for";
    EXPECT_EQ(ui.findAll<Label>().size(), 1u);
    // Even with hidden views included, the label comes first because it was added to the panel
    // before the hidden view.
    EXPECT_EQ(ui.find<Label>(false), label);

    // A driver rooted at the hidden view searches only that subtree.
    UiDriver scoped(hidden);
    EXPECT_EQ(scoped.findByText("secret", false), inner);
}

TEST(UiDriverTap, RefusesWhatAUserCouldNotTap) {
    auto w = window();
    int taps = 0;
    auto ok = button("Go", Rect(10, 10, 80, 40), &taps);
    auto disabled = button("Off", Rect(10, 60, 80, 40), &taps);
    disabled->setEnabled(false);
    auto invisible = button("Cancel", Rect(10, 110, 80, 40), &taps);
    invisible->setAlpha(0);
    auto covered = button("Under", Rect(10, 160, 80, 40), &taps);
    // Covers y 150 to 210, over the whole of the "Under" button, and is added last, so it is
    // frontmost there.
    auto cover = std::make_shared<View>(Rect(0, 150, 320, 60));
    w->addSubview(ok);
    w->addSubview(disabled);
    w->addSubview(invisible);
    w->addSubview(covered);
    w->addSubview(cover);

    UiDriver ui;
    EXPECT_TRUE(ui.tapText("Go"));
    EXPECT_EQ(taps, 1);
    struct Case {
        std::shared_ptr<Button> b;
        const char* why;
    };
    // Each refusal's lastError must contain the word given as the reason; alpha 0 is reported as
    // "hidden".
    for (auto& c : {Case{disabled, "disabled"}, Case{invisible, "hidden"}, Case{covered, "covered"}}) {
        EXPECT_FALSE(ui.tap(c.b)) << c.why;
        EXPECT_NE(ui.lastError().find(c.why), std::string::npos) << ui.lastError();
    }
    EXPECT_FALSE(ui.tapText("Cancel")) << "a button at alpha 0 is not on screen";
    EXPECT_EQ(taps, 1);
}

TEST(UiDriverTap, TapTextTakesTheFrontmostControl) {
    auto w = window();
    int back = 0, front = 0;
    w->addSubview(button("Done", Rect(0, 0, 100, 40), &back));
    // Both buttons share one title; the one added later is in front, so tapText must pick it over
    // the earlier one.
    w->addSubview(button("Done", Rect(0, 100, 100, 40), &front));
    UiDriver ui;
    ASSERT_TRUE(ui.tapText("Done"));
    EXPECT_EQ(front, 1);
    EXPECT_EQ(back, 0);
}

TEST(UiDriverTap, TapAtReachesWindowRecognisers) {
    auto w = window();
    int recognised = 0;
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& r) {
        if (r.state() == GestureRecognizerState::Ended) ++recognised;
    });
    tap->setCancelsTouchesInView(false);
    w->addGestureRecognizer(tap);
    UiDriver ui;
    // No subview is at this point, so the tap reaches the window's recogniser, which ends once.
    EXPECT_TRUE(ui.tapAt({50, 50}));
    EXPECT_EQ(recognised, 1);
}

class Guard : public TextFieldDelegate {
  public:
    int returns = 0;
    // Only a replacement of exactly "x" is refused.
    bool shouldChange(const std::string& s) { return s != "x"; }
    bool textFieldShouldChangeCharacters(TextField&, TextRange, const std::string& replacement) override {
        return shouldChange(replacement);
    }
    bool textFieldShouldReturn(TextField&) override {
        ++returns;
        return true;
    }
};

TEST(UiDriverFields, TypingAsksTheDelegateForEveryCharacter) {
    auto w = window();
    auto field = std::make_shared<TextField>(Rect(10, 10, 200, 31));
    w->addSubview(field);
    auto guard = std::make_shared<Guard>();
    field->setDelegate(guard);
    int changes = 0;
    field->addTarget(
        nullptr, [&] { ++changes; }, ControlEvent::EditingChanged);
    UiDriver ui;
    // The x is refused, so three characters are typed, and é still makes one change rather than
    // one per byte.
    ASSERT_TRUE(ui.typeText(*field, "axbé"));
    EXPECT_EQ(field->text(), "abé") << "the refused character is not typed";
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(field->isEditing());
    ASSERT_TRUE(ui.replaceText(*field, "new"));
    EXPECT_EQ(field->text(), "new");
    ASSERT_TRUE(ui.pressReturn(*field));
    EXPECT_EQ(guard->returns, 1);

    field->setEnabled(false);
    // A disabled field refuses typing and keeps its text.
    EXPECT_FALSE(ui.typeText(*field, "more"));
    EXPECT_EQ(field->text(), "new");
}

TEST(UiDriverControls, SwitchAndSliderSendValueChanged) {
    auto w = window();
    auto sw = std::make_shared<Switch>(Rect(10, 10, 79, 27));
    auto slider = std::make_shared<Slider>(Rect(10, 60, 200, 23));
    slider->setMinimumValue(0.5f);
    slider->setMaximumValue(2.5f);
    w->addSubview(sw);
    w->addSubview(slider);
    int switchEvents = 0, sliderEvents = 0;
    sw->addTarget(
        nullptr, [&] { ++switchEvents; }, ControlEvent::ValueChanged);
    slider->addTarget(
        nullptr, [&] { ++sliderEvents; }, ControlEvent::ValueChanged);
    UiDriver ui;
    ASSERT_TRUE(ui.toggleSwitch(*sw));
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(switchEvents, 1);
    // 1.5 lies between the minimum 0.5 and the maximum 2.5.
    ASSERT_TRUE(ui.setSlider(*slider, 1.5f));
    EXPECT_FLOAT_EQ(slider->value(), 1.5f);
    // At least one event is required, since the driver may send several while it moves the slider.
    EXPECT_GE(sliderEvents, 1);
}

class Rows : public TableViewDataSource, public TableViewDelegate {
  public:
    std::vector<std::string> rows{"Home", "Bookmarks", "Downloads"};
    std::vector<int> selected;
    int numberOfRowsInSection(TableView&, int) override { return static_cast<int>(rows.size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& p) override {
        auto c = std::make_shared<TableViewCell>();
        c->textLabel()->setText(rows[p.row]);
        return c;
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& p) override { selected.push_back(p.row); }
    // The row leaves the model before the table is told, so the row count it asks for next already
    // excludes it.
    void commitEditingStyle(TableView& t, TableViewCellEditingStyle, const IndexPath& p) override {
        rows.erase(rows.begin() + p.row);
        t.deleteRowsAtIndexPaths({p}, TableViewRowAnimation::Automatic);
    }
};

TEST(UiDriverTables, RowsAreTappedSwipedAndReadLikeAUserWould) {
    auto w = window();
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 100), TableViewStyle::Plain);
    auto model = std::make_shared<Rows>();
    table->setDataSource(model);
    table->setDelegate(model);
    w->addSubview(table);
    UiDriver ui;
    EXPECT_EQ(ui.visibleRowTexts(*table), (std::vector<std::string>{"Home", "Bookmarks", "Downloads"}));
    // Section 0, row 2, which is "Downloads"; the taps select rows 2, 0 and 1 in that order.
    ASSERT_TRUE(ui.tapRow(*table, {0, 2})) << ui.lastError();
    ASSERT_TRUE(ui.tapRowWithText(*table, "Home"));
    ASSERT_TRUE(ui.tapText("Bookmarks")) << ui.lastError();  // the row's label: the tap reaches the row
    EXPECT_EQ(model->selected, (std::vector<int>{2, 0, 1}));
    // Row 9 does not exist, so the tap is refused.
    EXPECT_FALSE(ui.tapRow(*table, {0, 9}));

    ASSERT_TRUE(ui.swipeToDelete(*table, {0, 1})) << ui.lastError();
    EXPECT_EQ(ui.visibleRowTexts(*table), (std::vector<std::string>{"Home", "Downloads"}));

    // Added last and filling the window, so every row is covered.
    auto cover = std::make_shared<View>(Rect(0, 0, 320, 480));
    w->addSubview(cover);
    EXPECT_FALSE(ui.tapRow(*table, {0, 0}));
    EXPECT_NE(ui.lastError().find("covered"), std::string::npos);
}

TEST(UiDriverDump, ShowsTypeFrameTagTextAndState) {
    auto w = window();
    auto label = std::make_shared<Label>(Rect(1, 0, 60, 44));
    label->setText("Favorites");
    label->setTag(77777);
    auto hidden = std::make_shared<View>(Rect(0, 0, 5, 5));
    hidden->setHidden(true);
    w->addSubview(label);
    w->addSubview(hidden);
    UiDriver ui;
    std::string text = ui.dump();
    // rfind with position 0 checks that the dump begins with the window line.
    EXPECT_EQ(text.rfind("Window (0, 0, 320, 480)", 0), 0u) << text;
    // Children appear one per line, indented by two spaces, with the tag and the quoted text; a
    // hidden view is marked after its frame.
    EXPECT_NE(text.find("\n  Label (1, 0, 60, 44) tag=77777 \"Favorites\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  View (0, 0, 5, 5) hidden\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace tdl
