// Taps arriving at the window: hit testing, tap recognisers (on views and on
// the window) with window coordinates, controls, and the overlay layer.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

using namespace tdl;

namespace {
// Each test builds its own: a 320x480 window, a panel at (20,40) sized 200x200, and a button at
// (10,10) inside the panel, so the button covers window x 30 to 80 and y 50 to 80.
struct Fixture {
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    std::shared_ptr<View> panel = std::make_shared<View>(Rect(20, 40, 200, 200));
    std::shared_ptr<Button> button = std::make_shared<Button>(Rect(10, 10, 50, 30));
    Fixture() {
        window->addSubview(panel);
        panel->addSubview(button);
    }
};
}  // namespace

TEST(TapRecognizer, ReportsEndedStateAndLocationInWindowAndViewCoordinates) {
    Fixture f;
    std::vector<Point> windowPoints, panelPoints;
    std::vector<GestureRecognizerState> states;
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& r) {
        states.push_back(r.state());
        windowPoints.push_back(r.locationInView(nullptr));
        panelPoints.push_back(r.locationInView(f.panel.get()));
    });
    f.panel->addGestureRecognizer(tap);
    EXPECT_EQ(tap->view(), f.panel);
    // (120,140) lies on the panel but right of and below the button, so the hit is the panel
    // itself.
    auto hit = f.window->sendTap({120, 140});
    EXPECT_EQ(hit, f.panel);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], GestureRecognizerState::Ended);
    EXPECT_EQ(windowPoints[0], (Point{120, 140}));
    // Panel coordinates are window coordinates less the panel's origin: (120-20, 140-40) gives
    // (100,100).
    EXPECT_EQ(panelPoints[0], (Point{100, 100}));
    EXPECT_EQ(tap->state(), GestureRecognizerState::Possible);  // ready for the next tap

    // The panel spans x 20 to 220 and y 40 to 240, so (300,400) reaches only the window and the
    // panel's recogniser never fires.
    f.window->sendTap({300, 400});  // outside the panel
    EXPECT_EQ(states.size(), 1u);

    // A label takes no touches: the tap goes to the panel below it.
    auto label = std::make_shared<Label>(Rect(90, 90, 50, 20));
    // The label's frame, from (90,90) sized 50x20, covers panel point (100,100), which is where
    // the next tap lands.
    label->setText("Title");
    f.panel->addSubview(label);
    EXPECT_EQ(f.window->sendTap({120, 140}), f.panel);
    EXPECT_EQ(states.size(), 2u);
}

TEST(TapRecognizer, WindowRecognizerSeesTapsAnywhereButControlsWin) {
    Fixture f;
    int windowTaps = 0, buttonTaps = 0;
    f.window->addGestureRecognizer(
        std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++windowTaps; }));
    f.button->addTarget(
        nullptr, [&] { ++buttonTaps; }, ControlEvent::TouchUpInside);
    // The first tap reaches only the window and the second only the panel; a recogniser on the
    // window counts both.
    f.window->sendTap({300, 400});
    f.window->sendTap({100, 100});  // on the panel
    EXPECT_EQ(windowTaps, 2);
    // Window (40,60) is panel (20,20), inside the button, so its TouchUpInside action takes the
    // tap and the window recogniser is not called.
    f.window->sendTap({40, 60});  // on the button
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_EQ(windowTaps, 2);
    // A disabled button lets the tap go to the recognisers above it.
    f.button->setEnabled(false);
    f.window->sendTap({40, 60});
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_EQ(windowTaps, 3);
}

TEST(TapRecognizer, RecognizerOnTheControlItselfWinsAndFiltersApply) {
    Fixture f;
    int buttonTaps = 0, recognized = 0;
    f.button->addTarget(
        nullptr, [&] { ++buttonTaps; }, ControlEvent::TouchUpInside);
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++recognized; });
    f.button->addGestureRecognizer(tap);
    f.window->sendTap({40, 60});
    EXPECT_EQ(recognized, 1);
    EXPECT_EQ(buttonTaps, 0);

    // A filter that refuses the touch makes the recogniser stand aside, and the button handles the
    // tap as if no recogniser were there.
    tap->shouldReceiveTouch = [](GestureRecognizer&, View*) { return false; };
    f.window->sendTap({40, 60});
    EXPECT_EQ(recognized, 1);
    EXPECT_EQ(buttonTaps, 1);

    tap->shouldReceiveTouch = nullptr;
    tap->setEnabled(false);
    f.window->sendTap({40, 60});
    EXPECT_EQ(buttonTaps, 2);

    tap->setEnabled(true);
    tap->setNumberOfTapsRequired(2);
    // With two taps required, a single tap is not recognised and falls through to the button.
    f.window->sendTap({40, 60}, 1);
    EXPECT_EQ(buttonTaps, 3);
    f.window->sendTap({40, 60}, 2);
    EXPECT_EQ(recognized, 2);

    f.button->removeGestureRecognizer(tap);
    EXPECT_EQ(tap->view(), nullptr);
}

TEST(TapRecognizer, ActionMayRemoveItsOwnView) {
    Fixture f;
    int fired = 0;
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& r) {
        ++fired;
        r.view()->removeFromSuperview();
    });
    f.panel->addGestureRecognizer(tap);
    std::weak_ptr<View> weakPanel = f.panel;
    // Dropping the fixture's own references leaves the panel reachable only through the window, so
    // removing it inside the action lets it expire during dispatch; the test checks that this
    // leaves the recogniser detached.
    f.panel.reset();
    f.button.reset();
    f.window->sendTap({120, 140});
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(weakPanel.expired());
    EXPECT_EQ(tap->view(), nullptr);
}

TEST(WindowTaps, ControlsReactToTaps) {
    Fixture f;
    auto sw = std::make_shared<Switch>(Rect(100, 100, 0, 0));
    auto field = std::make_shared<TextField>(Rect(10, 150, 150, 31));
    f.panel->addSubview(sw);
    f.panel->addSubview(field);
    // The switch is given a zero size, yet a tap at panel point (110,110), 10 points past its
    // origin, turns it on.
    f.window->sendTap({20 + 110, 40 + 110});
    EXPECT_TRUE(sw->isOn());
    // Panel point (20,160) lies inside the text field's frame, from (10,150) sized 150x31.
    f.window->sendTap({20 + 20, 40 + 160});
    EXPECT_TRUE(field->isEditing());
    // Resets the shared application after the field has begun editing, so later tests get a fresh
    // instance.
    Application::resetSharedInstance();
}

TEST(WindowOverlay, StaysOnTopAndLetsTapsThroughWhereEmpty) {
    Fixture f;
    int buttonTaps = 0;
    f.button->addTarget(
        nullptr, [&] { ++buttonTaps; }, ControlEvent::TouchUpInside);
    auto overlay = f.window->overlayLayer();
    EXPECT_EQ(overlay->frame(), f.window->bounds());
    auto later = std::make_shared<View>(Rect(0, 0, 10, 10));
    f.window->addSubview(later);
    // The overlay stays the window's last subview even after a view is added later.
    EXPECT_EQ(f.window->subviews().back(), overlay);

    // With nothing on it, the overlay lets the tap through to the button.
    f.window->sendTap({40, 60});
    EXPECT_EQ(buttonTaps, 1);

    // A sheet on the overlay covers the button.
    auto sheet = std::make_shared<View>(Rect(0, 0, 320, 480));
    overlay->addSubview(sheet);
    // The sheet fills the whole overlay, so hit testing stops at the sheet and the button is not
    // reached.
    EXPECT_EQ(f.window->sendTap({40, 60}), sheet);
    EXPECT_EQ(buttonTaps, 1);
}
