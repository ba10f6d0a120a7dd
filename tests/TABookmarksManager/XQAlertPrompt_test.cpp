// The text prompt: its one- and two-field forms, the return key, and where
// it sits on a phone as the interface turns.
#include "TABookmarksManager/XQAlertPrompt.h"

#include <gtest/gtest.h>

#include "platform/testing/UiDriver.h"
#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "tests/app/AppTestSupport.h"

namespace tdl::testing {
namespace {

// Records every button index passed to the dismissal callback, in order, so a test can require
// exactly one dismissal, with index 1.
struct Recorder : AlertViewDelegate {
    std::vector<int> dismissed;
    void alertViewWillDismissWithButtonIndex(AlertView&, int index) override { dismissed.push_back(index); }
};

class Prompt : public AppTest {
  protected:
    // Each test starts from a launched app before it shows a prompt.
    void SetUp() override {
        AppTest::SetUp();
        launch();
    }
    // The orientation test turns the status bar; resetting it to portrait keeps later tests from
    // starting turned.
    void TearDown() override {
        setStatusBarOrientation(InterfaceOrientation::Portrait);
        AppTest::TearDown();
    }
    // Handed to each prompt as its delegate.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(Prompt, OneFieldFormAsksForATitleAndReturnAnswersAsTheOtherButton) {
    // Without a fifth argument the prompt has type 0: one plain field and no secret field.
    auto prompt = XQAlertPrompt::create("Add To Favorites", recorder, "Cancel", "Add");
    EXPECT_EQ(prompt->promptType(), 0);
    EXPECT_FALSE(prompt->secretTextField());
    EXPECT_EQ(prompt->plainTextField()->placeholder(), "Set Title");
    EXPECT_EQ(prompt->message(), "\n\n");
    prompt->show();
    prompt->layoutIfNeeded();
    ASSERT_EQ(prompt->tableView()->numberOfRowsInSection(0), 1);
    auto cell = prompt->tableView()->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(cell);
    // The plain field sits in the table's only cell.
    EXPECT_EQ(prompt->plainTextField()->superview(), cell->contentView());
    UiDriver ui;
    ASSERT_TRUE(ui.typeText(*prompt->plainTextField(), "My site"));
    // Return in the only field answers as button 1, the "Add" button: the prompt closes and keeps
    // the typed text.
    ASSERT_TRUE(ui.pressReturn(*prompt->plainTextField()));
    EXPECT_EQ(recorder->dismissed, std::vector<int>{1});
    EXPECT_FALSE(prompt->isVisible());
    EXPECT_EQ(prompt->plainTextField()->text(), "My site");
}

TEST_F(Prompt, TwoFieldFormMovesFromTitleToAddressThenAnswers) {
    // Type 1 adds a second field for the address, with a URL keyboard.
    auto prompt = XQAlertPrompt::create("Site", recorder, "Cancel", "Save", 1);
    ASSERT_TRUE(prompt->secretTextField());
    EXPECT_EQ(prompt->secretTextField()->placeholder(), "Set URL");
    EXPECT_EQ(prompt->secretTextField()->keyboardType(), KeyboardType::URL);
    prompt->show();
    prompt->layoutIfNeeded();
    ASSERT_EQ(prompt->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_EQ(prompt->secretTextField()->superview(),
              prompt->tableView()->cellForRowAtIndexPath({0, 1})->contentView());
    UiDriver ui;
    // Return in the first of two fields moves editing to the second without dismissing; only
    // Return in the second answers with index 1.
    ASSERT_TRUE(ui.pressReturn(*prompt->plainTextField()));
    EXPECT_TRUE(prompt->secretTextField()->isEditing());
    EXPECT_TRUE(recorder->dismissed.empty());
    ASSERT_TRUE(ui.pressReturn(*prompt->secretTextField()));
    EXPECT_EQ(recorder->dismissed, std::vector<int>{1});
}

TEST_F(Prompt, OnAPhoneItMovesWithTheOrientation) {
    auto prompt = XQAlertPrompt::create("Add To Favorites", recorder, "Cancel", "Add");
    prompt->show();
    // Showing the prompt turns device-orientation notifications on; dismissing it and dropping the
    // last reference turns them off, as the final check expects.
    EXPECT_TRUE(Device::current().isGeneratingDeviceOrientationNotifications());
    struct Case {
        InterfaceOrientation o;
        Point centre;
        double tableY;
    };
    // Both landscape orientations expect centre (240, 81) and a table at y 35; both portrait ones
    // expect (160, 134) and y 51.
    for (const Case& c : {Case{InterfaceOrientation::LandscapeLeft, {240, 81}, 35},
                          Case{InterfaceOrientation::Portrait, {160, 134}, 51},
                          Case{InterfaceOrientation::LandscapeRight, {240, 81}, 35},
                          Case{InterfaceOrientation::PortraitUpsideDown, {160, 134}, 51}}) {
        setStatusBarOrientation(c.o);
        // The device orientation is given the same numeric value as the interface orientation,
        // relying on the two enums sharing numbers for these four values.
        Device::current().setOrientation(static_cast<DeviceOrientation>(static_cast<int>(c.o)));
        prompt->layoutIfNeeded();
        EXPECT_EQ(prompt->center().x, c.centre.x);
        EXPECT_EQ(prompt->center().y, c.centre.y);
        // Only y changes with orientation: the table keeps x 12, width 260 and one row's height.
        EXPECT_EQ(prompt->tableView()->frame(), Rect(12, c.tableY, 260, XQAlertPrompt::kRowHeight));
    }
    prompt->dismissWithClickedButtonIndex(0, false);
    prompt.reset();
    EXPECT_FALSE(Device::current().isGeneratingDeviceOrientationNotifications());
}

}  // namespace
}  // namespace tdl::testing
