// The settings screen over a schema: rows by type, values stored and
// announced once per change, titles, tools button and footer per pane,
// orientations and the keyboard.
#include "app/SBKAppSettingsViewController.h"

#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/TANavigationController.h"
#include "platform/foundation/Config.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/ReservedPort.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SettingsChoiceListViewController.h"
#include "platform/ui/SettingsSliderCell.h"
#include "platform/ui/SettingsTextFieldCell.h"
#include "platform/ui/SettingsToggleCell.h"
#include "platform/ui/Window.h"
#include "tests/app/AppTestSupport.h"

namespace tdl::testing {
namespace {

namespace fs = std::filesystem;

// Builds a group specifier. Each group starts a new table section, which the section's header
// shows as its title.
PlistValue::Dict group(const char* title) {
    return {{"Type", "PSGroupSpecifier"}, {"Title", title}};
}

// A schema with every row type, a child pane and a real image for the slider.
void writeTestBundle(const std::string& resources) {
    // The bundle sits under the given resources directory, and its Root.plist and Child.plist are
    // read as the root and child panes.
    const std::string bundle = resources + "/Settings.bundle";
    fs::create_directories(bundle);
    // Copies a real PNG as low.png, so the slider's MinimumValueImage names an image that loads.
    fs::copy_file(std::string(TDL_BINARY_DIR) + "/resources/images/Star.png", bundle + "/low.png");
    // Two groups give two sections. The custom toggle stores the strings in TrueValue and
    // FalseValue rather than booleans. The multi-value row stores 1, 2 or 3 and shows the title at
    // the same position. The child pane's File "Child" names Child.plist. The open-address row
    // carries its URL in File.
    PlistValue::Array root = {
        group("General"),
        PlistValue::Dict{{"Type", "PSToggleSwitchSpecifier"},
                         {"Title", "Plain"},
                         {"Key", "plain_toggle"},
                         {"DefaultValue", true}},
        PlistValue::Dict{{"Type", "PSToggleSwitchSpecifier"},
                         {"Title", "Custom"},
                         {"Key", "custom_toggle"},
                         {"TrueValue", "yes-please"},
                         {"FalseValue", "no-thanks"}},
        PlistValue::Dict{{"Type", "PSTextFieldSpecifier"},
                         {"Title", "Name"},
                         {"Key", "name_field"},
                         {"DefaultValue", "anon"},
                         {"KeyboardType", "URL"},
                         {"AutocorrectionType", "No"},
                         {"IsSecure", true}},
        group("Tuning"),
        PlistValue::Dict{{"Type", "PSSliderSpecifier"},
                         {"Key", "volume"},
                         {"DefaultValue", 5},
                         {"MinimumValue", 0},
                         {"MaximumValue", 10},
                         {"MinimumValueImage", "low.png"}},
        PlistValue::Dict{{"Type", "PSMultiValueSpecifier"},
                         {"Title", "Quality"},
                         {"Key", "quality"},
                         {"DefaultValue", 2},
                         {"Values", PlistValue::Array{1, 2, 3}},
                         {"Titles", PlistValue::Array{"Low", "Medium", "High"}}},
        PlistValue::Dict{{"Type", "PSTitleValueSpecifier"},
                         {"Title", "Address"},
                         {"Key", "server_add"},
                         {"DefaultValue", "Server Off"}},
        PlistValue::Dict{{"Type", "PSChildPaneSpecifier"}, {"Title", "More"}, {"File", "Child"}},
        PlistValue::Dict{{"Type", "SBKOpenURLSpecifier"},
                         {"Title", "Site"},
                         {"File", "http://127.0.0.1:9/about"},
                         {"DefaultValue", "Visit"}},
    };
    // ASSERT_TRUE inside this helper returns only from the helper. The test is marked failed, but
    // its caller goes on.
    ASSERT_TRUE(
        PlistValue(PlistValue::Dict{{"PreferenceSpecifiers", root}}).writeFile(bundle + "/Root.plist"));
    // The child pane has one group and one toggle without a default value.
    PlistValue::Array child = {
        group("Inside"),
        PlistValue::Dict{{"Type", "PSToggleSwitchSpecifier"}, {"Title", "Deep"}, {"Key", "child_toggle"}},
    };
    ASSERT_TRUE(
        PlistValue(PlistValue::Dict{{"PreferenceSpecifiers", child}}).writeFile(bundle + "/Child.plist"));
}

// Counts how often the settings screen reports that it ended, so tests can see whether an action
// ended the settings.
class CountingDelegate : public SBKAppSettingsDelegate {
  public:
    void settingsViewControllerDidEnd(SBKAppSettingsViewController&) override { ++ended; }
    int ended = 0;
};

// SetUp writes the test bundle, makes it the resource directory, launches the program and opens
// the settings. The screen is therefore inside a navigation controller, and every posted
// kAppSettingChanged key is recorded in posted.
class SettingsScreenTest : public AppTest {
  public:  // the table of cases drives the fixture from outside
    void SetUp() override {
        AppTest::SetUp();
        resources_ = container_ / "resources";
        writeTestBundle(resources_);
        useResources(resources_);
        app_ = &launch();
        screen = app_->appSettingsViewController;
        // The settings screen gets a navigation controller only once the menu shows it, so nav is
        // read after this call.
        TAMenuViewController::sharedInstance()->showSettings();
        nav = screen->navigationController();
        ASSERT_TRUE(nav);
        // The observer expects the notification's object to hold a std::string. std::any_cast
        // throws if it holds anything else.
        NotificationCenter::defaultCenter().addObserver(
            this, kAppSettingChanged,
            [this](const Notification& n) { posted.push_back(std::any_cast<std::string>(n.object)); });
    }

    // The observer's lambda captures this, so it is removed before the fixture's members are
    // released.
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(this);
        screen.reset();
        nav.reset();
        AppTest::TearDown();
    }

    // Walks the reader's sections and rows and returns the first index path whose specifier has
    // the given key. It returns nullopt when no specifier matches.
    static std::optional<IndexPath> pathOf(SBKAppSettingsViewController& pane, const std::string& key) {
        auto reader = pane.settingsReader();
        for (int s = 0; s < reader->numberOfSections(); ++s)
            for (int r = 0; r < reader->numberOfRowsForSection(s); ++r)
                if (reader->specifierForIndexPath(IndexPath{s, r})->key() == key) return IndexPath{s, r};
        return std::nullopt;
    }

    // A null pane means the root screen. The result is null when the key has no row or the row's
    // cell is not of type Cell.
    template <class Cell>
    std::shared_ptr<Cell> cellFor(const std::string& key, SBKAppSettingsViewController* pane = nullptr) {
        pane = pane ? pane : screen.get();
        auto path = pathOf(*pane, key);
        if (!path) return nullptr;
        return std::dynamic_pointer_cast<Cell>(pane->tableView()->cellForRowAtIndexPath(*path));
    }

    // Searches the table's cells for the first one whose displayed text equals title, section by
    // section. It returns null when none matches.
    std::shared_ptr<TableViewCell> rowTitled(const std::string& title) {
        auto table = screen->tableView();
        for (int s = 0; s < table->numberOfSections(); ++s)
            for (int r = 0; r < table->numberOfRowsInSection(s); ++r)
                if (auto cell = table->cellForRowAtIndexPath(IndexPath{s, r});
                    cell && cell->displayText() == title)
                    return cell;
        return nullptr;
    }

    // Returns false when no row has that title, the cell has no index path, or the table refuses
    // the user selection.
    bool tapRowTitled(const std::string& title) {
        auto cell = rowTitled(title);
        if (!cell) return false;
        auto path = screen->tableView()->indexPathForCell(*cell);
        return path && screen->tableView()->selectRowFromUser(*path);
    }

    // Returns the title view only when it carries the settings title-label tag and is a Label;
    // otherwise it returns null.
    static std::shared_ptr<Label> titleLabelOf(ViewController& pane) {
        auto view = pane.navigationItem().titleView();
        if (!view || view->tag() != SBKAppSettingsViewController::kTitleLabelTag) return nullptr;
        return std::dynamic_pointer_cast<Label>(view);
    }

    // Taps the "More" row and returns the pushed pane when it is a settings screen, or null
    // otherwise.
    std::shared_ptr<SBKAppSettingsViewController> openChild() {
        if (!tapRowTitled("More")) return nullptr;
        return std::dynamic_pointer_cast<SBKAppSettingsViewController>(nav->topViewController());
    }

    std::string resources_;
    AppDelegate* app_ = nullptr;
    std::shared_ptr<SBKAppSettingsViewController> screen;
    std::shared_ptr<NavigationController> nav;
    // Keys from kAppSettingChanged, in the order they were posted.
    std::vector<std::string> posted;
};

// The cases run in turn on one screen, so each case starts from the values the earlier cases left.
// Only posted is cleared between them.
TEST_F(SettingsScreenTest, EveryChangePostsOnceWithItsKey) {
    struct Case {
        const char* what;
        std::function<void(SettingsScreenTest&)> act;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"toggle flip",
         [](SettingsScreenTest& t) {
             // Flipping to the opposite of the current state makes this a real change, whatever an
             // earlier case left.
             auto toggle = t.cellFor<SettingsToggleCell>("plain_toggle")->toggle();
             toggle->setOnFromUser(!toggle->isOn());
         },
         {"plain_toggle"}},
        {"slider drag",
         [](SettingsScreenTest& t) {
             t.cellFor<SettingsSliderCell>("volume")->slider()->setValueFromUser(7.5f);
         },
         {"volume"}},
        {"typing alone",
         [](SettingsScreenTest& t) {
             // Typing alone posts nothing. Only ending the edit, either by resigning or by the
             // return key, posts the key once.
             auto field = t.cellFor<SettingsTextFieldCell>("name_field")->textField();
             ASSERT_TRUE(field->becomeFirstResponder());
             field->typeText("bob");
             field->typeText("!");
         },
         {}},
        {"end of editing",
         [](SettingsScreenTest& t) {
             auto field = t.cellFor<SettingsTextFieldCell>("name_field")->textField();
             ASSERT_TRUE(field->becomeFirstResponder());
             field->typeText("x");
             field->resignFirstResponder();
         },
         {"name_field"}},
        {"return key",
         [](SettingsScreenTest& t) {
             auto field = t.cellFor<SettingsTextFieldCell>("name_field")->textField();
             ASSERT_TRUE(field->becomeFirstResponder());
             field->returnKeyFromUser();
         },
         {"name_field"}},
        {"choice in a list",
         [](SettingsScreenTest& t) {
             ASSERT_TRUE(t.tapRowTitled("Quality"));
             auto list =
                 std::dynamic_pointer_cast<SettingsChoiceListViewController>(t.nav->topViewController());
             ASSERT_TRUE(list);
             ASSERT_TRUE(list->tableView()->selectRowFromUser(IndexPath{0, 2}));
             // Pops the list, so the next case starts on the root pane.
             t.nav->popViewControllerAnimated(false);
         },
         {"quality"}},
        {"tap on a toggle row", [](SettingsScreenTest& t) { t.tapRowTitled("Plain"); }, {}},
        {"tap on the address row", [](SettingsScreenTest& t) { t.tapRowTitled("Address"); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        posted.clear();
        c.act(*this);
        EXPECT_EQ(posted, c.expected);
    }
}

TEST_F(SettingsScreenTest, ValuesAreStoredAsTheRowsSay) {
    UserDefaults& d = UserDefaults::standard();
    // A toggle without TrueValue and FalseValue stores a plain boolean.
    auto plain = cellFor<SettingsToggleCell>("plain_toggle")->toggle();
    plain->setOnFromUser(false);
    EXPECT_EQ(d.objectForKey("plain_toggle"), PlistValue(false));

    auto custom = cellFor<SettingsToggleCell>("custom_toggle")->toggle();
    // A toggle with custom values stores the TrueValue string when switched on.
    custom->setOnFromUser(true);
    EXPECT_EQ(d.objectForKey("custom_toggle"), PlistValue("yes-please"));
    // Each change refreshes the screen (the file server's address row), which builds its rows anew.
    cellFor<SettingsToggleCell>("custom_toggle")->toggle()->setOnFromUser(false);
    EXPECT_EQ(d.objectForKey("custom_toggle"), PlistValue("no-thanks"));

    auto field = cellFor<SettingsTextFieldCell>("name_field")->textField();
    ASSERT_TRUE(field->becomeFirstResponder());
    // Clearing the field first removes the default "anon", so the stored text is exactly what is
    // typed next.
    field->setTextFromUser("");
    field->typeText("ab");
    // Each edit is stored before editing ends.
    EXPECT_EQ(d.stringForKey("name_field"), "ab");
    field->resignFirstResponder();

    cellFor<SettingsSliderCell>("volume")->slider()->setValueFromUser(2.5f);
    // The slider's value is stored as a number and read back as a double: 2.5.
    EXPECT_DOUBLE_EQ(d.doubleForKey("volume"), 2.5);

    ASSERT_TRUE(tapRowTitled("Quality"));
    auto list = std::dynamic_pointer_cast<SettingsChoiceListViewController>(nav->topViewController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->checkedRow(), 1);  // the default, 2
    // Row 0 is "Low", whose value is 1.
    ASSERT_TRUE(list->tableView()->selectRowFromUser(IndexPath{0, 0}));
    EXPECT_EQ(d.objectForKey("quality"), PlistValue(1));
    EXPECT_EQ(list->checkedRow(), 0);
    nav->popViewControllerAnimated(false);
    // After the pop, the root row shows the title of the stored value, 1, which is "Low".
    auto quality = rowTitled("Quality");
    ASSERT_TRUE(quality);
    EXPECT_EQ(quality->detailTextLabel()->text(), "Low");
}

TEST_F(SettingsScreenTest, ToggleShowsTheStoredValue) {
    struct Case {
        std::optional<PlistValue> stored;
        bool on;
    };
    // The custom toggle is on when the stored value equals TrueValue and off when it equals
    // FalseValue. Any other value is read as a boolean: true and 1 are on, "NO" is off. With
    // nothing stored and no default, it is off.
    const std::vector<Case> cases = {
        {PlistValue("yes-please"), true},
        {PlistValue("no-thanks"), false},
        {PlistValue(true), true},  // neither value: read as a boolean
        {PlistValue("NO"), false},
        {PlistValue(1), true},
        {std::nullopt, false},  // no stored value, no default
    };
    for (const Case& c : cases) {
        if (c.stored)
            UserDefaults::standard().setObject("custom_toggle", *c.stored);
        else
            UserDefaults::standard().removeObject("custom_toggle");
        // Reloading makes the cell read the value just stored or removed.
        screen->tableView()->reloadData();
        auto cell = cellFor<SettingsToggleCell>("custom_toggle");
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->toggle()->isOn(), c.on) << (c.stored ? c.stored->toText().value_or("?") : "absent");
    }
}

TEST_F(SettingsScreenTest, RowsAreBuiltByType) {
    auto plain = cellFor<SettingsToggleCell>("plain_toggle");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->label()->text(), "Plain");
    EXPECT_TRUE(plain->toggle()->isOn());  // the schema default

    auto name = cellFor<SettingsTextFieldCell>("name_field");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->textField()->text(), "anon");
    EXPECT_EQ(name->textField()->keyboardType(), KeyboardType::URL);
    EXPECT_TRUE(name->textField()->isSecureTextEntry());
    EXPECT_EQ(name->textField()->autocorrectionType(), TextAutocorrectionType::No);
    // The return key is Done, although the schema does not ask for it.
    EXPECT_EQ(name->textField()->returnKeyType(), ReturnKeyType::Done);

    auto volume = cellFor<SettingsSliderCell>("volume");
    ASSERT_TRUE(volume);
    EXPECT_FLOAT_EQ(volume->slider()->value(), 5);
    EXPECT_FLOAT_EQ(volume->slider()->maximumValue(), 10);
    EXPECT_TRUE(volume->minImageView()->image());
    // The schema names only a minimum image, so the maximum image view stays hidden.
    EXPECT_TRUE(volume->maxImageView()->isHidden());

    struct Row {
        const char* title;
        const char* detail;
        TableViewCellAccessoryType accessory;
    };
    // Quality shows "Medium", the title at the position of its default 2. Address shows its
    // default. More shows no detail. Site shows its DefaultValue "Visit". The Address row alone
    // has no disclosure arrow.
    for (const Row& r : {Row{"Quality", "Medium", TableViewCellAccessoryType::DisclosureIndicator},
                         Row{"Address", "Server Off", TableViewCellAccessoryType::None},
                         Row{"More", "", TableViewCellAccessoryType::DisclosureIndicator},
                         Row{"Site", "Visit", TableViewCellAccessoryType::DisclosureIndicator}}) {
        auto cell = rowTitled(r.title);
        ASSERT_TRUE(cell) << r.title;
        ASSERT_TRUE(cell->detailTextLabel()) << r.title;
        EXPECT_EQ(cell->detailTextLabel()->text(), r.detail) << r.title;
        EXPECT_EQ(cell->accessoryType(), r.accessory) << r.title;
    }
    // The two group specifiers give two sections. The second one's header is "Tuning".
    EXPECT_EQ(screen->tableView()->numberOfSections(), 2);
    auto header = screen->titleForHeaderInSection(*screen->tableView(), 1);
    EXPECT_EQ(header, "Tuning");
}

TEST_F(SettingsScreenTest, AStoredAddressShowsAfterARefresh) {
    UserDefaults::standard().setString("server_add", "http://192.168.1.5:8080");
    // The program refreshes the row when the download manager stored a new address.
    screen->reloadRowForKey("server_add");
    EXPECT_EQ(rowTitled("Address")->detailTextLabel()->text(), "http://192.168.1.5:8080");
}

TEST_F(SettingsScreenTest, OpenAddressRowOpensItOutside) {
    // The Site row hands its URL to the application to open and leaves no row selected.
    ASSERT_TRUE(tapRowTitled("Site"));
    ASSERT_FALSE(Application::shared().openedURLs().empty());
    EXPECT_EQ(Application::shared().openedURLs().back(), "http://127.0.0.1:9/about");
    EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());
}

TEST_F(SettingsScreenTest, EveryPaneIsTitledSettingsAndOnlyRootHasTheToolsButton) {
    // Every pane gets a centered bold "Settings" label as its title view. Only the root pane,
    // whose file is "Root", gets the tools button on the left.
    auto rootLabel = titleLabelOf(*screen);
    ASSERT_TRUE(rootLabel);
    EXPECT_EQ(rootLabel->text(), "Settings");
    EXPECT_EQ(rootLabel->font().name(), "HelveticaNeue-Bold");
    EXPECT_EQ(rootLabel->font().pointSize(), 20);
    EXPECT_EQ(rootLabel->textAlignment(), TextAlignment::Center);
    auto tools = screen->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(tools);
    EXPECT_TRUE(std::dynamic_pointer_cast<Button>(tools->customView()));
    EXPECT_EQ(screen->file(), "Root");

    auto child = openChild();
    ASSERT_TRUE(child);
    EXPECT_NE(child, screen);
    EXPECT_EQ(child->file(), "Child");
    auto childLabel = titleLabelOf(*child);
    ASSERT_TRUE(childLabel);
    EXPECT_EQ(childLabel->text(), "Settings");
    EXPECT_FALSE(child->navigationItem().leftBarButtonItem());
    // The child pane's back button leads to the root pane.
    EXPECT_EQ(screen->navigationItem().backBarButtonItem()->title(), "Back");
    ASSERT_TRUE(cellFor<SettingsToggleCell>("child_toggle", child.get()));

    // One child screen serves every visit.
    nav->popViewControllerAnimated(false);
    // Opening the child pane again returns the same pane object.
    EXPECT_EQ(openChild(), child);
}

TEST_F(SettingsScreenTest, CreditsFooterOnlyUnderTheRootPanesLastSection) {
    // Only section 1, the last section of the root pane, has the credits footer; section 0 has
    // neither a view nor a height.
    auto table = screen->tableView();
    EXPECT_FALSE(screen->viewForFooterInSection(*table, 0));
    EXPECT_FALSE(screen->heightForFooterInSection(*table, 0));
    auto footer = screen->viewForFooterInSection(*table, 1);
    ASSERT_TRUE(footer);
    ASSERT_EQ(footer->subviews().size(), 1u);
    auto label = std::dynamic_pointer_cast<Label>(footer->subviews()[0]);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), SBKAppSettingsViewController::kCreditsText);
    EXPECT_EQ(label->textAlignment(), TextAlignment::Right);
    // The footer is the label's height plus 17 points, and the reported footer height matches it.
    EXPECT_DOUBLE_EQ(footer->frameHeight(), label->frameHeight() + 17);
    EXPECT_EQ(screen->heightForFooterInSection(*table, 1), footer->frameHeight());

    auto child = openChild();
    ASSERT_TRUE(child);
    // The child pane has no credits footer in any of its sections.
    EXPECT_FALSE(child->showCreditsFooter());
    for (int s = 0; s < child->tableView()->numberOfSections(); ++s)
        EXPECT_FALSE(child->viewForFooterInSection(*child->tableView(), s)) << s;
}

TEST_F(SettingsScreenTest, TurnsOnlyToPortraitOrientations) {
    struct Case {
        InterfaceOrientation o;
        bool allowed;
    };
    // Both portrait orientations are allowed and both landscape ones refused, by the autorotation
    // check and by the orientation mask alike.
    for (const Case& c :
         {Case{InterfaceOrientation::Portrait, true}, Case{InterfaceOrientation::PortraitUpsideDown, true},
          Case{InterfaceOrientation::LandscapeLeft, false},
          Case{InterfaceOrientation::LandscapeRight, false}}) {
        EXPECT_EQ(screen->shouldAutorotateToInterfaceOrientation(c.o), c.allowed) << int(c.o);
        EXPECT_EQ((screen->supportedInterfaceOrientations() & maskForOrientation(c.o)) != 0, c.allowed)
            << int(c.o);
    }
}

TEST_F(SettingsScreenTest, ToolsButtonTogglesTheDrawerAndEndsTheSettings) {
    // The delegate is held by this test; the screen gets only a raw pointer to it.
    auto delegate = std::make_shared<CountingDelegate>();
    screen->setDelegate(delegate.get());
    auto tools =
        std::dynamic_pointer_cast<Button>(screen->navigationItem().leftBarButtonItem()->customView());
    ASSERT_TRUE(tools);
    // One tap opens the left drawer and ends the settings exactly once.
    ASSERT_TRUE(tools->tap());
    EXPECT_TRUE(app_->drawerController->isLeftOpen());
    EXPECT_EQ(delegate->ended, 1);
    // The same button closes it again.
    app_->drawerController->closeLeft(false);
    EXPECT_FALSE(app_->drawerController->isLeftOpen());
    // Dismissing the screen leaves the left drawer open again.
    screen->dismiss();
    EXPECT_TRUE(app_->drawerController->isLeftOpen());
    // Gives the screen back the app as its delegate before the counting delegate is destroyed with
    // the test.
    screen->setDelegate(app_);
}

TEST_F(SettingsScreenTest, TapOutsideAToggleSelectsAndChangesNothing) {
    auto cell = cellFor<SettingsToggleCell>("plain_toggle");
    const bool before = cell->toggle()->isOn();
    auto stored = UserDefaults::standard().objectForKey("plain_toggle");
    // The tap on the row outside the switch is refused. No row stays selected, and neither the
    // switch nor the stored value changes.
    EXPECT_FALSE(tapRowTitled("Plain"));
    EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());
    EXPECT_EQ(cell->toggle()->isOn(), before);
    EXPECT_EQ(UserDefaults::standard().objectForKey("plain_toggle"), stored);
}

TEST_F(SettingsScreenTest, ShowingAnotherKindOfScreenInItsStackLeavesTheSettings) {
    auto delegate = std::make_shared<CountingDelegate>();
    screen->setDelegate(delegate.get());
    // The settings' own screens keep the drawer as it is.
    auto child = openChild();
    ASSERT_TRUE(child);
    nav->popViewControllerAnimated(false);
    EXPECT_FALSE(app_->drawerController->isLeftOpen());
    const int endedBefore = delegate->ended;

    // Pushing a screen of another kind onto the settings' stack opens the drawer and reports the
    // end at least once more.
    nav->pushViewController(std::make_shared<ViewController>(), false);
    EXPECT_TRUE(app_->drawerController->isLeftOpen());
    EXPECT_GT(delegate->ended, endedBefore);
    screen->setDelegate(app_);
}

TEST_F(SettingsScreenTest, KeyboardShortensTheTableByWhatItCovers) {
    auto table = screen->tableView();
    Window* window = Application::shared().keyWindow();
    ASSERT_TRUE(window);
    const double fullHeight = table->frameHeight();
    auto field = cellFor<SettingsTextFieldCell>("name_field")->textField();
    // The desktop's keyboard covers nothing: the table keeps its height.
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(Application::shared().isKeyboardVisible());
    EXPECT_EQ(screen->topmostRowBeforeKeyboardWasShown(), (IndexPath{0, 0}));
    EXPECT_DOUBLE_EQ(table->frameHeight(), fullHeight);

    // A keyboard that covers the bottom of the screen shortens the table by what it covers.
    const double keyboardHeight = 216;
    // The keyboard frame is a strip 216 points high along the bottom of the window.
    const Rect covered(0, window->bounds().maxY() - keyboardHeight, window->bounds().width(), keyboardHeight);
    NotificationCenter::defaultCenter().post(
        KeyboardWillShowNotification, {}, window,
        PlistValue(PlistValue::Dict{{KeyboardFrameEndUserInfoKey, rectValue(covered)},
                                    {KeyboardAnimationDurationUserInfoKey, 0.25}}));
    // Converting to a null view gives window coordinates. The table's bottom then lies exactly on
    // the keyboard's top edge.
    Rect inWindow = table->convertRectToView(table->bounds(), nullptr);
    EXPECT_DOUBLE_EQ(inWindow.maxY(), covered.y());
    EXPECT_LT(table->frameHeight(), fullHeight);

    // Ending the edit restores the table's full height at once.
    field->resignFirstResponder();
    EXPECT_DOUBLE_EQ(table->frameHeight(), fullHeight);
    // 0.1 seconds later the row that was topmost before editing is at the top again.
    const double rowTop = table->rectForRowAtIndexPath(IndexPath{0, 0}).y();
    // Waits up to 5 seconds for the content offset to reach the top of row (0, 0).
    EXPECT_TRUE(RunLoop::runUntil([&] { return table->contentOffset().y == rowTop; }, 5))
        << table->contentOffset().y << " " << rowTop;
}

// The program's own schema.
using ProgramSettings = AppTest;

// The program's root schema holds each of these four keys with its row type. After the first
// launch, each stored value equals the schema's default: false, false, "Server Off" and an empty
// text.
TEST_F(ProgramSettings, RootSchemaHoldsTheKeysTheProgramReadsWithTheirDefaults) {
    AppDelegate& app = launch();
    auto reader = app.appSettingsViewController->settingsReader();
    ASSERT_TRUE(reader->isLoaded());
    struct Case {
        const char* key;
        const char* type;
        PlistValue stored;
    };
    for (const Case& c : {Case{"use_mimes", "PSToggleSwitchSpecifier", PlistValue(false)},
                          Case{"server_toggle", "PSToggleSwitchSpecifier", PlistValue(false)},
                          Case{"server_add", "PSTitleValueSpecifier", PlistValue("Server Off")},
                          Case{"TDL_HOME_PAGE", "PSTextFieldSpecifier", PlistValue("")}}) {
        auto specifier = reader->specifierForKey(c.key);
        ASSERT_TRUE(specifier) << c.key;
        EXPECT_EQ(specifier->type(), c.type) << c.key;
        // The first launch copied the schema's defaults.
        EXPECT_EQ(UserDefaults::standard().objectForKey(c.key), c.stored) << c.key;
    }
}

// GET / on the program's Wi-Fi server; 0 when nothing answers.
int fileServerStatus(int port) {
    // Waits at most 2 seconds to connect and 5 to read. A failed request gives a null result,
    // which is turned into 0.
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2);
    client.set_read_timeout(5);
    auto res = client.Get("/");
    return res ? res->status : 0;
}

TEST_F(ProgramSettings, TheServerSwitchStartsAndStopsTheWiFiServer) {
    ReservedPort reserved;
    const int port = reserved.port();
    // The Wi-Fi server listens on the configured port, taken from a port reserved for this test.
    Config::set("FileServerPort", std::to_string(port));
    AppDelegate& app = launch();
    TAMenuViewController::sharedInstance()->showSettings();
    auto screen = app.appSettingsViewController;
    std::vector<std::string> keys;
    NotificationCenter::defaultCenter().addObserver(this, kAppSettingChanged, [&](const Notification& n) {
        keys.push_back(std::any_cast<std::string>(n.object));
    });
    auto table = screen->tableView();
    std::shared_ptr<SettingsToggleCell> serverCell;
    // Looks for the toggle cell whose key is server_toggle. The outer loop stops once it is found.
    for (int s = 0; s < table->numberOfSections() && !serverCell; ++s)
        for (int r = 0; r < table->numberOfRowsInSection(s); ++r)
            if (auto c = std::dynamic_pointer_cast<SettingsToggleCell>(
                    table->cellForRowAtIndexPath(IndexPath{s, r}));
                c && c->toggle()->key() == "server_toggle")
                serverCell = c;
    ASSERT_TRUE(serverCell);
    EXPECT_EQ(fileServerStatus(port), 0) << "off by default";

    serverCell->toggle()->setOnFromUser(true);
    // Switching the server on posts its key exactly once and stores true. A GET on the port then
    // answers 200.
    EXPECT_EQ(keys, std::vector<std::string>{"server_toggle"});
    EXPECT_TRUE(UserDefaults::standard().boolForKey("server_toggle"));
    EXPECT_EQ(fileServerStatus(port), 200) << "the switch reaches a listening server";

    serverCell->toggle()->setOnFromUser(false);
    NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_FALSE(UserDefaults::standard().boolForKey("server_toggle"));
    EXPECT_EQ(fileServerStatus(port), 0) << "and off again";
    // After the server stops, the stored address is "Server Off" again.
    EXPECT_EQ(UserDefaults::standard().stringForKey("server_add"), "Server Off");
    Config::set("FileServerPort", "");
}

// The Address row follows the server: its address once the lookup answers,
// "Server Off" as soon as it stops, without the screen appearing again.
TEST_F(ProgramSettings, TheAddressRowFollowsTheServerSwitch) {
    ReservedPort reserved;
    Config::set("FileServerPort", std::to_string(reserved.port()));
    AppDelegate& app = launch();
    TAMenuViewController::sharedInstance()->showSettings();
    auto screen = app.appSettingsViewController;
    auto table = screen->tableView();
    auto addressRow = [&]() -> std::string {
        for (int s = 0; s < table->numberOfSections(); ++s)
            for (int r = 0; r < table->numberOfRowsInSection(s); ++r)
                if (auto c = table->cellForRowAtIndexPath(IndexPath{s, r});
                    c && c->displayText() == "Address")
                    return c->detailTextLabel()->text();
        return "(no row)";
    };
    auto stored = [] { return UserDefaults::standard().stringForKey("server_add").value_or(""); };
    // Before the server runs, the row shows the schema default.
    ASSERT_EQ(addressRow(), "Server Off");

    UserDefaults::standard().setBool("server_toggle", true);
    // Starts the server directly, as the switch would, after storing the switch as on.
    DlMan::sharedInstance()->startStopServer(true);
    // Waits up to 10 seconds for the address lookup to store a new address.
    ASSERT_TRUE(RunLoop::runUntil([&] { return stored() != "Server Off"; }, 10)) << stored();
    EXPECT_EQ(addressRow(), stored());

    UserDefaults::standard().setBool("server_toggle", false);
    DlMan::sharedInstance()->startStopServer(false);
    // Right after the stop the row already shows "Server Off", with no wait and no new appearance
    // of the screen.
    EXPECT_EQ(addressRow(), "Server Off");
    Config::set("FileServerPort", "");
}

}  // namespace
}  // namespace tdl::testing
