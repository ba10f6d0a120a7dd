// Reading a settings schema: sections and rows, specifier fields, the title
// of a value, strings tables, and schemas that are missing or malformed.
#include "platform/ui/SettingsReader.h"

#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/testing/TemporaryContainer.h"
#include "platform/ui/SettingsChoiceListViewController.h"

namespace tdl {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary container with an empty Settings.bundle, where schemas and
// strings tables are written.
class SettingsReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = container_.path();
        bundle_ = dir_ + "/Settings.bundle";
        fs::create_directories(bundle_);
    }

    // Writes <name>.plist into the bundle as a dictionary of the extra keys plus
    // PreferenceSpecifiers, which replaces any such key in extra. A failed write is a fatal
    // failure that returns only from this helper, not from the calling test.
    void writeSchema(const std::string& name, PlistValue::Array specifiers, PlistValue::Dict extra = {}) {
        extra["PreferenceSpecifiers"] = PlistValue(std::move(specifiers));
        ASSERT_TRUE(PlistValue(std::move(extra)).writeFile(bundle_ + "/" + name + ".plist"));
    }

    TemporaryContainer container_;
    std::string dir_, bundle_;
};

// A plain specifier dictionary with the three fields most rows need.
PlistValue::Dict row(const char* type, const char* key, const char* title) {
    return {{"Type", type}, {"Key", key}, {"Title", title}};
}

TEST_F(SettingsReaderTest, GroupsStartSectionsAndLeadingRowsFormAnUntitledOne) {
    writeSchema("Root", {
                            row("PSToggleSwitchSpecifier", "a", "A"),
                            PlistValue::Dict{{"Type", "PSGroupSpecifier"}, {"Title", "First"}},
                            row("PSTextFieldSpecifier", "b", "B"),
                            row("PSSliderSpecifier", "c", ""),
                            PlistValue::Dict{{"Type", "PSGroupSpecifier"}, {"Title", "Empty"}},
                            PlistValue("not a dictionary"),
                        });
    SettingsReader reader("Root", bundle_);
    ASSERT_TRUE(reader.isLoaded());
    // The toggle before any group opens an untitled section, each group opens a titled one even
    // with no rows, and the non-dictionary entry adds no row. That leaves three sections of 1, 2
    // and 0 rows.
    ASSERT_EQ(reader.numberOfSections(), 3);
    EXPECT_EQ(reader.titleForSection(0), "");
    EXPECT_EQ(reader.titleForSection(1), "First");
    EXPECT_EQ(reader.titleForSection(2), "Empty");
    EXPECT_EQ(reader.numberOfRowsForSection(0), 1);
    EXPECT_EQ(reader.numberOfRowsForSection(1), 2);
    EXPECT_EQ(reader.numberOfRowsForSection(2), 0);
    // A section past the end reads as empty rather than failing.
    EXPECT_EQ(reader.numberOfRowsForSection(7), 0);
    EXPECT_EQ(reader.specifierForIndexPath(IndexPath{1, 1})->key(), "c");
    // Row 2 of a two-row section and a negative section both give no specifier.
    EXPECT_FALSE(reader.specifierForIndexPath(IndexPath{1, 2}));
    EXPECT_FALSE(reader.specifierForIndexPath(IndexPath{-1, 0}));
    EXPECT_EQ(reader.specifierForKey("b")->title(), "B");
    EXPECT_FALSE(reader.specifierForKey("missing"));
    // The group entries carry no Key, and an empty key must not match them.
    EXPECT_FALSE(reader.specifierForKey(""));
    // Image paths are the name joined to the bundle directory.
    EXPECT_EQ(reader.pathForImageNamed("x.png"), bundle_ + "/x.png");
}

TEST_F(SettingsReaderTest, MissingMalformedOrOutsideSchemasReadAsEmpty) {
    // A valid plist that lacks PreferenceSpecifiers.
    ASSERT_TRUE(PlistValue(PlistValue::Dict{{"Other", 1}}).writeFile(bundle_ + "/NoList.plist"));
    { std::ofstream(bundle_ + "/Broken.plist") << "<plist><dict><key>"; }
    // The file exists one level above the bundle, so only the name's step outside the bundle keeps
    // it from loading.
    writeSchema("../Outside", {row("PSToggleSwitchSpecifier", "x", "X")});
    // Each way of failing leaves the reader unloaded with no sections, rather than partly read.
    for (const char* name : {"Absent", "NoList", "Broken", "../Outside", ""}) {
        SettingsReader reader(name, bundle_);
        EXPECT_FALSE(reader.isLoaded()) << name;
        EXPECT_EQ(reader.numberOfSections(), 0) << name;
    }
}

TEST_F(SettingsReaderTest, SpecifierFieldsAndTheirReadings) {
    writeSchema("Root", {PlistValue::Dict{{"Type", "PSTextFieldSpecifier"},
                                          {"Key", "k"},
                                          {"DefaultValue", 12},
                                          {"IsSecure", true},
                                          {"KeyboardType", "NumberPad"},
                                          {"AutocapitalizationType", "Words"},
                                          {"AutocorrectionType", "Yes"},
                                          {"MinimumValue", 1.5},
                                          {"MaximumValue", 9},
                                          {"File", "Child"}}});
    SettingsReader reader("Root", bundle_);
    auto s = reader.specifierForKey("k");
    ASSERT_TRUE(s);
    // One stored number is read three ways: as stored, as the text "12", and as true.
    EXPECT_EQ(s->defaultValue(), PlistValue(12));
    EXPECT_EQ(s->defaultStringValue(), "12");
    EXPECT_TRUE(s->defaultBoolValue());
    EXPECT_TRUE(s->isSecure());
    EXPECT_EQ(s->keyboardType(), KeyboardType::NumberPad);
    EXPECT_EQ(s->autocapitalizationType(), TextAutocapitalizationType::Words);
    EXPECT_EQ(s->autocorrectionType(), TextAutocorrectionType::Yes);
    EXPECT_FLOAT_EQ(s->minimumValue(), 1.5f);
    EXPECT_FLOAT_EQ(s->maximumValue(), 9.0f);
    EXPECT_EQ(s->file(), "Child");
    // Keys absent from the schema read as empty, not as false or zero.
    EXPECT_FALSE(s->trueValue());
    EXPECT_FALSE(s->falseValue());
}

TEST_F(SettingsReaderTest, TitleOfAValueIsFoundByPosition) {
    // Values and Titles are parallel arrays, so a value's title is the title at the same index;
    // StringsTable names the table through which that title is then looked up.
    writeSchema("Root",
                {PlistValue::Dict{{"Type", "PSMultiValueSpecifier"},
                                  {"Key", "q"},
                                  {"Values", PlistValue::Array{1, 2.5, "three", true}},
                                  {"Titles", PlistValue::Array{"One", "Two and a half", "Three", "Yes"}}},
                 PlistValue::Dict{{"Type", "PSMultiValueSpecifier"},
                                  {"Key", "uneven"},
                                  {"Values", PlistValue::Array{1, 2}},
                                  {"Titles", PlistValue::Array{"One"}}}},
                {{"StringsTable", "Names"}});
    // The strings table for the en localization is itself a plist dictionary from title to shown
    // text.
    fs::create_directories(bundle_ + "/en.lproj");
    ASSERT_TRUE(
        PlistValue(PlistValue::Dict{{"Three", "Drei"}}).writeFile(bundle_ + "/en.lproj/Names.strings"));
    SettingsReader reader("Root", bundle_);
    auto q = reader.specifierForKey("q");
    struct Case {
        PlistValue value;
        std::optional<std::string> title;
    };
    // Titles found in the strings table are replaced, as "Three" becomes "Drei"; titles not in it,
    // such as "Two and a half", come back unchanged.
    for (const Case& c : std::vector<Case>{
             {PlistValue(1), "One"},
             {PlistValue(1.0), "One"},  // the same number, stored as a real
             {PlistValue(2.5), "Two and a half"},
             {PlistValue("three"), "Drei"},    // through the strings table
             {PlistValue(true), "One"},        // a boolean is the number 1, as the preference store reads it
             {PlistValue("1"), std::nullopt},  // a text is not the number
             {PlistValue(4), std::nullopt}}) {
        // The failure message prints the value's text, or "?" when it has none.
        EXPECT_EQ(q->titleForCurrentValue(c.value), c.title) << c.value.toText().value_or("?");
    }
    // When Values and Titles differ in length no value gets a title, not even 1, whose title
    // exists at index 0.
    EXPECT_EQ(reader.specifierForKey("uneven")->titleForCurrentValue(PlistValue(1)), std::nullopt);
}

TEST_F(SettingsReaderTest, ChoiceListStoresTheChoiceAndPostsTheKeyOnce) {
    writeSchema("Root", {PlistValue::Dict{{"Type", "PSMultiValueSpecifier"},
                                          {"Key", "q"},
                                          {"Title", "Quality"},
                                          {"DefaultValue", "mid"},
                                          {"Values", PlistValue::Array{"low", "mid", "high"}},
                                          {"Titles", PlistValue::Array{"Low", "Mid", "High"}}}});
    auto reader = std::make_shared<SettingsReader>("Root", bundle_);
    auto list = std::make_shared<SettingsChoiceListViewController>();
    list->setCurrentSpecifier(reader->specifierForKey("q"));
    list->setSettingsReader(reader);
    // The list's title is the specifier's Title.
    EXPECT_EQ(list->title(), "Quality");
    auto table = list->tableView();
    table->setFrame(Rect(0, 0, 320, 400));
    list->viewWillAppear(false);
    ASSERT_EQ(table->numberOfRowsInSection(0), 3);
    // Row 1 is the index of "mid", the DefaultValue, among the Values.
    EXPECT_EQ(list->checkedRow(), 1);
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{0, 1})->accessoryType(),
              TableViewCellAccessoryType::Checkmark);

    std::vector<std::string> keys;
    // Its address serves only as a token that identifies the observer when it is removed.
    int owner = 0;
    // The notification's object carries the changed key as a std::string.
    NotificationCenter::defaultCenter().addObserver(
        &owner, kSettingChangedNotificationName,
        [&](const Notification& n) { keys.push_back(std::any_cast<std::string>(n.object)); });
    ASSERT_TRUE(table->selectRowFromUser(IndexPath{0, 2}));
    // Removed before the test returns, because the callback holds keys by reference and keys lives
    // on this stack frame.
    NotificationCenter::defaultCenter().removeObserver(&owner);
    // One choice posts exactly one notification, naming the key.
    EXPECT_EQ(keys, std::vector<std::string>{"q"});
    // What is stored is the value at the chosen index, "high", not its title "High".
    EXPECT_EQ(UserDefaults::standard().stringForKey("q"), "high");
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{0, 2})->accessoryType(),
              TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{0, 1})->accessoryType(),
              TableViewCellAccessoryType::None);
    // The tapped row does not stay selected; only the checkmark marks the choice.
    EXPECT_FALSE(table->indexPathForSelectedRow());
}

}  // namespace
}  // namespace tdl
