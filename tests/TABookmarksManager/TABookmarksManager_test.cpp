// The favourites store: what it starts with (older list, stored dictionary,
// both, malformed data), additions by address, refused addresses, and when
// the favourites reach the preferences.
#include "TABookmarksManager/TABookmarksManager.h"

#include <gtest/gtest.h>

#include "tests/app/AppTestSupport.h"

namespace tdl::testing {
namespace {

// Builds one favourite entry as a plist dictionary with string name and url, the form the cases
// below use in both the older list and the stored dictionary.
PlistValue site(const std::string& name, const std::string& url) {
    return PlistValue(PlistValue::Dict{{"name", PlistValue(name)}, {"url", PlistValue(url)}});
}

class FavouritesStore : public AppTest {
  protected:
    // The shared instance, so the tests act on the same store the app uses.
    static TABookmarksManager& store() { return TABookmarksManager::sharedInstance(); }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& s : store().bookamarksArray()) out.push_back(s.name);
        return out;
    }
};

TEST_F(FavouritesStore, StartsFromTheOlderListTheStoredDictionaryOrBoth) {
    struct Case {
        const char* what;
        std::optional<PlistValue> favSites;
        std::optional<PlistValue> stored;
        // Keyed by url because the store keeps one favourite per exact address.
        std::map<std::string, std::string> expected;  // url -> name
    };
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, std::nullopt, {}},
        {"older list only (a later entry of the same address wins)",
         PlistValue(
             PlistValue::Array{site("A", "http://a/"), site("B", "http://b/"), site("A2", "http://a/")}),
         std::nullopt,
         {{"http://a/", "A2"}, {"http://b/", "B"}}},
        {"stored dictionary only",
         std::nullopt,
         PlistValue(PlistValue::Dict{{"http://c/", site("C", "http://c/")}}),
         {{"http://c/", "C"}}},
        {"both: merged, the stored dictionary winning",
         PlistValue(PlistValue::Array{site("Old", "http://a/"), site("B", "http://b/")}),
         PlistValue(PlistValue::Dict{{"http://a/", site("New", "http://a/")}}),
         {{"http://a/", "New"}, {"http://b/", "B"}}},
        {"malformed entries are skipped",
         PlistValue(PlistValue::Array{
             PlistValue("not a dictionary"), PlistValue(PlistValue::Dict{{"name", "no url"}}),
             PlistValue(PlistValue::Dict{{"name", "number"}, {"url", PlistValue(5)}}),
             site("script", "javascript:alert(1)"), site("ok", "https://ok/")}),
         PlistValue("a string where a dictionary belongs"),
         {{"https://ok/", "ok"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both keys are removed and then set as the case says, all before store() is used in this
        // case, so each case starts from exactly its own defaults.
        relaunchState();
        UserDefaults& d = UserDefaults::standard();
        d.removeObject("favSites");
        d.removeObject("TA_BOOKMARKS");
        if (c.favSites) d.setObject("favSites", *c.favSites);
        if (c.stored) d.setObject("TA_BOOKMARKS", *c.stored);
        std::map<std::string, std::string> got;
        for (const auto& s : store().bookamarksArray()) got[s.url] = s.name;
        EXPECT_EQ(got, c.expected);
        // The older list is gone once taken over, and its result is stored at once.
        EXPECT_FALSE(d.objectForKey("favSites"));
        // When a list was taken over, TA_BOOKMARKS is written with as many entries as the merged
        // result, for example 2 for "both".
        if (c.favSites) {
            auto written = d.dictionaryForKey("TA_BOOKMARKS");
            ASSERT_TRUE(written);
            EXPECT_EQ(written->size(), c.expected.size());
        }
    }
}

TEST_F(FavouritesStore, AddingKeepsOneFavouritePerExactAddress) {
    ASSERT_TRUE(store().addSiteToBookmarks({"One", "http://site/", std::nullopt}));
    // Re-adding an address replaces its name and img in place, so the count stays 1.
    ASSERT_TRUE(store().addSiteToBookmarks({"Renamed", "http://site/", "http://site/icon.png"}));
    ASSERT_EQ(store().bookamarksDictionary().size(), 1u);
    EXPECT_EQ(store().bookamarksDictionary().at("http://site/").name, "Renamed");
    EXPECT_EQ(store().bookamarksDictionary().at("http://site/").img, "http://site/icon.png");
    // Not normalised: a trailing slash or a letter case makes another favourite.
    ASSERT_TRUE(store().addSiteToBookmarks({"", "http://site", std::nullopt}));
    ASSERT_TRUE(store().addSiteToBookmarks({"", "http://SITE/", std::nullopt}));
    EXPECT_EQ(store().bookamarksDictionary().size(), 3u);
    // An empty name is kept as it is.
    EXPECT_EQ(store().bookamarksDictionary().at("http://site").name, "");
}

// Only web and file addresses are taken, whatever way the scheme is
// written; a text without a scheme (the empty one too) opens nothing and is kept.
TEST_F(FavouritesStore, OnlyWebAndFileAddressesAreTaken) {
    struct Case {
        std::string url;
        bool accepted;
    };
    for (const Case& c : {Case{"http://a/", true},
                          Case{"HTTPS://a/", true},
                          Case{"file:///tmp/page.html", true},
                          Case{"http://[not a valid address", true},
                          Case{"www.example.com", true},
                          Case{"www.example.com/a:b", true},
                          Case{"", true},
                          Case{"ssh://evil.example/", false},
                          Case{"view-source:http://a/", false},
                          Case{"about:blank", false},
                          Case{"blob:http://a/0b2f", false},
                          Case{"tarskdl://url:http://a/", false},
                          Case{"ftp://a/", false},
                          Case{"mailto:x@a.example", false},
                          Case{" ht tp:x", true},
                          Case{"javascript:alert(document.cookie)", false},
                          Case{"JavaScript:x", false},
                          Case{" javascript:x", false},
                          Case{"java\tscript:x", false},
                          Case{"VBScript:msgbox(1)", false},
                          Case{"data:text/html,<script>x</script>", false}}) {
        // Both the return value and the dictionary are checked, so a refused address must also
        // leave no entry behind.
        EXPECT_EQ(store().addSiteToBookmarks({"n", c.url, std::nullopt}), c.accepted) << c.url;
        EXPECT_EQ(store().bookamarksDictionary().count(c.url), c.accepted ? 1u : 0u) << c.url;
    }
}

TEST_F(FavouritesStore, ChangesReachThePreferencesOnlyWhenTheProgramEntersTheBackground) {
    launch();
    // The number of demo favourites after a normal launch; the final count expects exactly one
    // more.
    const size_t demo = store().bookamarksDictionary().size();
    store().addSiteToBookmarks({"Kept?", "http://added/", std::nullopt});
    // Ended without entering the background: the addition is lost.
    relaunchState();
    launch();
    EXPECT_EQ(store().bookamarksDictionary().count("http://added/"), 0u);

    // After this addition is saved by the background, the name "Kept" after the relaunch shows
    // that this addition was stored, not the earlier lost one.
    store().addSiteToBookmarks({"Kept", "http://added/", std::nullopt});
    AppDelegate::sharedInstance().applicationDidEnterBackground();
    relaunchState();
    launch();
    EXPECT_EQ(store().bookamarksDictionary().size(), demo + 1);
    EXPECT_EQ(store().bookamarksDictionary().at("http://added/").name, "Kept");
}

}  // namespace
}  // namespace tdl::testing
