// The check that keeps controls speakable: what it reports (a shown control
// without a name, wherever it sits) and what it leaves alone (named
// controls, text, hidden and transparent branches).
#include "platform/ui/AccessibilityAudit.h"

#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/FineTuneSlider.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace tdl::test {
namespace {

// Builds a button whose only content is a 2x2 image whose 16 RGBA bytes are all 0xff; it has no
// title to act as a name, so the audit reports it until a label is set.
std::shared_ptr<Button> imageButton(Rect frame) {
    auto b = std::make_shared<Button>(frame);
    b->setImage(Image::fromRGBA(2, 2, std::vector<uint8_t>(16, 0xff)));
    return b;
}

// Each report gives the kind, the position in window coordinates and the tag when one is set. The
// bare button at 5,5 in a panel at 10,100 gives 15,105; the untagged slider at 40,50 gives 50,150.
// The field at 0,150 is at 10,250 in the window, and its 20-point side view is expected at 10,255,
// 5 points down, where it sits centred in the 30-point field.
TEST(AccessibilityAudit, ReportsEveryShownControlWithoutANameAndWhereItIs) {
    auto window = freshWindow();
    auto panel = std::make_shared<View>(Rect(10, 100, 300, 200));
    window->addSubview(panel);
    auto bare = imageButton(Rect(5, 5, 30, 30));
    bare->setTag(7);
    panel->addSubview(bare);
    panel->addSubview(std::make_shared<Slider>(Rect(40, 50, 100, 20)));
    // A field's side view is on screen without being a subview.
    auto field = std::make_shared<TextField>(Rect(0, 150, 200, 30));
    field->setPlaceholder("Address");
    field->setLeftView(imageButton(Rect(0, 0, 20, 20)));
    field->setLeftViewMode(TextFieldViewMode::Always);
    panel->addSubview(field);
    EXPECT_EQ(AccessibilityAudit::unnamedControls(*window),
              (std::vector<std::string>{"Button at 15,105 (tag 7)", "Slider at 50,150", "Button at 10,255"}));
    // The on-screen form is expected to audit the same window that freshWindow set up.
    EXPECT_EQ(AccessibilityAudit::unnamedControlsOnScreen(), AccessibilityAudit::unnamedControls(*window));

    // Named, they pass; so does a control with a title, and a field by its placeholder.
    bare->setAccessibilityLabel("Close");
    // The slider was added without keeping a pointer, so it is found again by type among the
    // panel's subviews.
    for (auto& v : panel->subviews())
        if (auto* s = dynamic_cast<Slider*>(v.get())) s->setAccessibilityLabel("Volume");
    field->leftView()->setAccessibilityLabel("Favorite");
    // A button with a title needs no label: it is added unnamed and the list still comes back
    // empty.
    auto titled = std::make_shared<Button>(Rect(0, 0, 60, 30));
    titled->setTitle("Done");
    panel->addSubview(titled);
    EXPECT_EQ(AccessibilityAudit::unnamedControls(*window), std::vector<std::string>{});
}

// Each case starts from a new holder with one unnamed button, confirms exactly one report, then
// hides it in a different way and expects none.
TEST(AccessibilityAudit, WhatCannotBeSeenOrIsNoElementIsNotReported) {
    auto window = freshWindow();
    struct Case {
        const char* what;
        std::function<void(View& holder, View& control)> hide;
    };
    const Case cases[] = {
        {"hidden control", [](View&, View& c) { c.setHidden(true); }},
        {"inside a hidden view", [](View& h, View&) { h.setHidden(true); }},
        {"fully transparent", [](View&, View& c) { c.setAlpha(0); }},
        {"inside a transparent view", [](View& h, View&) { h.setAlpha(0.005); }},
        {"no accessibility element (a backdrop)", [](View&, View& c) { c.setIsAccessibilityElement(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto holder = std::make_shared<View>(Rect(0, 0, 100, 100));
        auto control = imageButton(Rect(0, 0, 20, 20));
        holder->addSubview(control);
        window->addSubview(holder);
        ASSERT_EQ(AccessibilityAudit::unnamedControls(*window).size(), 1u);
        c.hide(*holder, *control);
        EXPECT_EQ(AccessibilityAudit::unnamedControls(*window), std::vector<std::string>{});
        // Removing the holder keeps the window down to one control per round, so the ASSERT for a
        // single report holds on the next case.
        holder->removeFromSuperview();
    }
}

// The layer's own image-only controls come named: a row's detail button,
// a fine-tune slider's step buttons.
TEST(AccessibilityAudit, TheLayersOwnImageOnlyControlsAreNamed) {
    auto window = freshWindow();
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "c");
    cell->setFrame(Rect(0, 0, 320, 44));
    cell->setAccessoryType(TableViewCellAccessoryType::DetailDisclosureButton);
    cell->textLabel()->setText("file.mp3");
    window->addSubview(cell);
    auto fine = std::make_shared<FineTuneSlider>(Rect(0, 100, 200, 20));
    // The slider itself is named, so only its step buttons are left for the audit to judge.
    fine->setAccessibilityLabel("Level");
    window->addSubview(fine);
    // The cell is laid out before the audit, so its accessory button is in place when the tree is
    // walked.
    cell->layoutSubviews();
    EXPECT_EQ(AccessibilityAudit::unnamedControls(*window), std::vector<std::string>{});
    EXPECT_EQ(fine->decreaseButton()->accessibleName(), "Decrease");
    EXPECT_EQ(fine->increaseButton()->accessibleName(), "Increase");
}

// With no formatter the value text is empty; with one it is worked out again at each read. With a
// value of 42 and a new maximum of 30 the text reads "30 of 30", so the value is held within the
// new range.
TEST(SliderValueText, FollowsTheValueAndRangeWhenAsked) {
    Slider s(Rect(0, 0, 100, 20));
    EXPECT_EQ(s.accessibilityValue(), "");
    s.setMaximumValue(190);
    s.setAccessibilityValueText([](const Slider& slider) {
        return std::to_string(int(slider.value())) + " of " + std::to_string(int(slider.maximumValue()));
    });
    s.setValue(42);
    EXPECT_EQ(s.accessibilityValue(), "42 of 190");
    s.setMaximumValue(30);
    EXPECT_EQ(s.accessibilityValue(), "30 of 30");
}

}  // namespace
}  // namespace tdl::test
