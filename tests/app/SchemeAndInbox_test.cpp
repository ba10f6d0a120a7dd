// Addresses handed to the program: tarskdl: links that add favourites, and
// documents moved out of Documents/Inbox.
#include <filesystem>
#include <fstream>
#include <functional>

#include "TABookmarksManager/TABookmarksManager.h"
#include "app/DocumentInbox.h"
#include "browser/TAWebView.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/UiDriver.h"
#include "platform/ui/AlertView.h"
#include "tests/app/AppTestSupport.h"

namespace tdl::testing {
namespace {

TEST(SchemeLink, FieldsAreSplitAtEveryUdAndPrefixesAreRemovedEverywhere) {
    struct Case {
        const char* what;
        std::string link;
        std::optional<FavouriteSite> expected;
    };
    const std::vector<Case> cases = {
        {"all three", "tarskdl://url:http://a.example/udtitle:Site udimg:http://a.example/i.png",
         FavouriteSite{"Site", "http://a.example/", "http://a.example/i.png"}},
        {"any order, unknown fields ignored", "tarskdl://title:Tudxyz:1udurl:http://b.example/",
         FavouriteSite{"T", "http://b.example/", std::nullopt}},
        {"escapes decoded before the split", "tarskdl://url:http%3A%2F%2Fc.example%2F%75dtitle:C",
         FavouriteSite{"C", "http://c.example/", std::nullopt}},
        {"an address with ud in it is cut there", "tarskdl://url:http://cloud.example/udtitle:X",
         FavouriteSite{"X", "http://clo", std::nullopt}},
        {"every url: goes", "tarskdl://url:http://d.example/?next=url:x udtitle:D",
         FavouriteSite{"D", "http://d.example/?next=x", std::nullopt}},
        {"a blank before the prefix is not recognised", "tarskdl://url:http://e.example/ud title:E",
         std::nullopt},
        {"an empty title is a title",
         "tarskdl://url:http://f.example/udtitle:", FavouriteSite{"", "http://f.example/", std::nullopt}},
        {"the later url wins", "tarskdl://url:http://g1.example/udurl:http://g2.example/udtitle:G",
         FavouriteSite{"G", "http://g2.example/", std::nullopt}},
        {"an empty address is an address", "tarskdl://url:udtitle:Empty",
         FavouriteSite{"Empty", "", std::nullopt}},
        {"no name", "tarskdl://url:http://h.example/", std::nullopt},
        {"no address", "tarskdl://title:Only", std::nullopt},
        {"escapes that are no UTF-8", "tarskdl://url:http://i.example/%FFudtitle:I", std::nullopt},
        {"a longer scheme word keeps its text", "tarskdlx://url:http://j.example/udtitle:J", std::nullopt},
    };
    // The streamed description names the failing case, since all cases share one EXPECT.
    for (const Case& c : cases) EXPECT_EQ(AppDelegate::parseSchemeLink(c.link), c.expected) << c.what;
}

// The fixture shared by the link and inbox tests: a local web server to load pages from, and
// helpers that make, locate and read files.
class HandedOver : public AppTest {
  protected:
    void SetUp() override {
        // The base SetUp runs first, so the two flags below are stored before any test calls
        // launch().
        AppTest::SetUp();
        UserDefaults::standard().setBool("demoAddedToFavorites", true);
        UserDefaults::standard().setBool("firstLaunchDemo", true);
        // Tests check server.requestsFor("/site") to tell whether a handed-over address was
        // actually loaded.
        server.get("/site", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<p>site</p>", "text/html");
        });
    }
    // The parent folder is made first, so a path under a folder that does not exist yet can be
    // written. The path is returned so a caller can write and use it in one expression.
    static std::string write(const std::string& path, const std::string& text) {
        FileManager::createDirectory(FileManager::deletingLastPathComponent(path));
        std::ofstream(path) << text;
        return path;
    }
    static std::string fileURL(const std::string& path) {
        return URL::fileURLWithPath(path).absoluteString();
    }
    // A file that is absent reads as "<missing>", so an EXPECT_EQ failure prints a readable value.
    static std::string read(const std::string& path) {
        return FileManager::readFile(path).value_or("<missing>");
    }
    LoopbackServer server;
};

TEST_F(HandedOver, ASchemeLinkFromOutsideAddsTheFavouriteAndOpensIt) {
    AppDelegate& app = launch();
    // openURL returns true, and the favourite is stored in the dictionary keyed by its address,
    // with the name taken from "title:".
    EXPECT_TRUE(app.openURL("tarskdl://url:" + server.url("/site") + "udtitle:Linked"));
    EXPECT_EQ(TABookmarksManager::sharedInstance().bookamarksDictionary().at(server.url("/site")).name,
              "Linked");
    // The server seeing a request for /site within the timeout of 30 shows the new favourite is
    // opened, not only stored.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !server.requestsFor("/site").empty(); }, 30));
    UiDriver ui;
    // The alert's "View" button leads on to the favourites stack presented over the centre.
    ASSERT_TRUE(ui.pressAlertButton("View")) << ui.lastError();
    EXPECT_EQ(app.centerController->presentedViewController()->className(),
              std::string("TANavigationController"));
}

TEST_F(HandedOver, ASchemeLinkWithAnAddressWithoutASchemeIsStored) {
    AppDelegate& app = launch();
    app.openURL("tarskdl://url:www.example.comudtitle:Ex");
    const auto& stored = TABookmarksManager::sharedInstance().bookamarksDictionary();
    ASSERT_EQ(stored.count("www.example.com"), 1u);
    EXPECT_EQ(stored.at("www.example.com").name, "Ex");
    EXPECT_EQ(UiDriver().visibleAlerts().size(), 1u);
}

// An empty text counts as present: a link whose address is empty adds a
// favourite with an empty address, which is listed, kept and opens nothing.
TEST_F(HandedOver, ASchemeLinkWithAnEmptyAddressAddsItAndSaysSo) {
    AppDelegate& app = launch();
    auto web = siteView::sharedInstance()->theWeb();
    // The start page is allowed to finish loading first, so the request taken next is a fixed
    // point for the comparison at the end.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !web->isLoading(); }, 30));
    const auto shownBefore = web->request();
    app.openURL("tarskdl://url:udtitle:Empty");
    const auto& stored = TABookmarksManager::sharedInstance().bookamarksDictionary();
    // The empty string is a real key here: count("") finds the favourite added by "url:" with
    // nothing before "ud".
    ASSERT_EQ(stored.count(""), 1u);
    EXPECT_EQ(stored.at("").name, "Empty");
    UiDriver ui;
    auto alerts = ui.visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Success");
    // The confirmation message is the name, a newline, then "Added to Favorite Sites"; with an
    // empty name from another link the first line would be blank.
    EXPECT_EQ(alerts[0]->message(), "Empty\nAdded to Favorite Sites");
    EXPECT_FALSE(web->isLoading()) << "an empty address loads nothing";

    // Listed; chosen, it brings the browser back and loads nothing.
    ASSERT_TRUE(ui.pressAlertButton("View")) << ui.lastError();
    auto favourites = BookmarksViewController::sharedInstance();
    ASSERT_TRUE(favourites->isVisible());
    ASSERT_TRUE(ui.tapRowWithText(*favourites->tableView(), "Empty")) << ui.lastError();
    EXPECT_FALSE(favourites->isVisible());
    EXPECT_FALSE(web->isLoading());
    // The browser still shows whatever it showed before the link, or nothing on both sides, so
    // choosing the empty favourite started no load.
    EXPECT_EQ(web->request() ? web->request()->url : "", shownBefore ? shownBefore->url : "");

    // Kept like any favourite.
    app.applicationDidEnterBackground();
    relaunchState();
    launch();
    ASSERT_EQ(TABookmarksManager::sharedInstance().bookamarksDictionary().count(""), 1u);
    EXPECT_EQ(TABookmarksManager::sharedInstance().bookamarksDictionary().at("").name, "Empty");
}

TEST_F(HandedOver, TheShortOpenFormTakesNothing) {
    AppDelegate& app = launch();
    const std::string inbox = AppContainer::inbox();
    write(inbox + "/report.pdf", "new");
    // The short form handleOpenURL refuses both kinds of address, unlike openURL, which takes the
    // same strings in the other tests.
    EXPECT_FALSE(app.handleOpenURL("tarskdl://url:" + server.url("/site") + "udtitle:Linked"));
    EXPECT_FALSE(app.handleOpenURL(fileURL(inbox + "/report.pdf")));
    // Half a second of run loop lets any deferred work show up, so the checks below find nothing
    // because nothing was done, not because it had not run yet.
    RunLoop::runFor(0.5);
    EXPECT_TRUE(TABookmarksManager::sharedInstance().bookamarksDictionary().empty());
    EXPECT_TRUE(server.requestsFor("/site").empty());
    EXPECT_TRUE(UiDriver().visibleAlerts().empty());
    EXPECT_EQ(read(inbox + "/report.pdf"), "new");
    EXPECT_FALSE(FileManager::exists(AppContainer::documents() + "/report.pdf"));
}

// Only web and file addresses become favourites: others add nothing, load
// nothing and confirm nothing.
TEST_F(HandedOver, ASchemeLinkTakesOnlyWebAndFileAddresses) {
    AppDelegate& app = launch();
    // None of these five addresses contains "ud", so each reaches the address check whole, and
    // each must leave the dictionary empty and show no alert.
    for (const char* address : {"javascript:alert(document.cookie)", "ssh://evil.example/",
                                "view-source:http://a/", "about:blank", "blob:http://a/0b2f"}) {
        app.openURL(std::string("tarskdl://url:") + address + "udtitle:Evil");
        EXPECT_TRUE(TABookmarksManager::sharedInstance().bookamarksDictionary().empty()) << address;
        EXPECT_TRUE(UiDriver().visibleAlerts().empty()) << address;
    }
    // A file: address is taken, so the dictionary goes from empty to holding exactly this key.
    app.openURL("tarskdl://url:file:///tmp/page.htmludtitle:Page");
    EXPECT_EQ(TABookmarksManager::sharedInstance().bookamarksDictionary().count("file:///tmp/page.html"), 1u);
}

TEST_F(HandedOver, ADocumentMovesFromTheInboxIntoDocuments) {
    AppDelegate& app = launch();
    const std::string inbox = AppContainer::inbox();
    const std::string docs = AppContainer::documents();
    // A file with the same name already in Documents makes the move pick another name.
    write(docs + "/report.pdf", "older");
    write(inbox + "/report.pdf", "new");
    write(inbox + "/waiting.pdf", "later");
    EXPECT_TRUE(app.openURL(fileURL(inbox + "/report.pdf")));
    // Never over an existing file; the inbox stays while something is left in it.
    EXPECT_EQ(read(docs + "/report.pdf"), "older");
    // The arriving file gets "-2" before its extension, and the older file keeps its content.
    EXPECT_EQ(read(docs + "/report-2.pdf"), "new");
    EXPECT_TRUE(FileManager::exists(inbox + "/waiting.pdf"));
    app.openURL(fileURL(inbox + "/waiting.pdf"));
    EXPECT_EQ(read(docs + "/waiting.pdf"), "later");
    // The inbox folder is removed only once the last file has left it; after the first move
    // waiting.pdf kept it alive.
    EXPECT_FALSE(FileManager::exists(inbox));
    // A second later the Downloads screen shows.
    ASSERT_TRUE(
        RunLoop::runUntil([&] { return app.centerController->presentedViewController() != nullptr; }, 5));
}

TEST_F(HandedOver, OnlyFilesDirectlyInTheContainersInboxAreMoved) {
    AppDelegate& app = launch();
    // This folder is also named Inbox but lies outside the container, so only its full path tells
    // it apart.
    const std::string elsewhere = home_ + "/Other/Inbox/secret.txt";
    write(elsewhere, "x");
    const std::string nested = AppContainer::inbox() + "/sub/deep.txt";
    write(nested, "y");
    // The five addresses are a file in the other Inbox, a file one level down in the container's
    // inbox, a path that climbs out through "..", an http address whose path mentions Inbox, and a
    // name without an extension. Only the first two exist on disk, and the checks below cover
    // those two.
    for (const std::string& address : std::vector<std::string>{
             fileURL(elsewhere), fileURL(nested),
             "file://" + AppContainer::inbox() + "/../Inbox/../../escape.txt",
             "http://example.invalid/Inbox/a.pdf", fileURL(AppContainer::inbox() + "/noextension")}) {
        app.openURL(address);
    }
    EXPECT_TRUE(FileManager::exists(elsewhere));
    EXPECT_TRUE(FileManager::exists(nested));
    EXPECT_FALSE(FileManager::exists(AppContainer::documents() + "/deep.txt"));
    EXPECT_FALSE(FileManager::exists(AppContainer::documents() + "/secret.txt"));
}

TEST_F(HandedOver, AFileNamedOnTheCommandLineIsReceivedThroughTheInbox) {
    launch();
    const std::string outside = home_ + "/elsewhere/book.epub";
    write(outside, "book");
    // handOver takes paths, not URLs, and the file ends up in Documents under its own name.
    DocumentInbox::handOver({outside});
    EXPECT_EQ(read(AppContainer::documents() + "/book.epub"), "book");
    // The user's own file stays where it was.
    EXPECT_TRUE(FileManager::exists(outside));
    // The inbox is used only on the way through and is gone once the file has arrived.
    EXPECT_FALSE(FileManager::exists(AppContainer::inbox()));
}

// A document that cannot arrive is not lost without a word: the alert names
// it and says why (the log too), and nothing else is shown.
TEST_F(HandedOver, AHandOverThatFailsSaysWhy) {
    // prepare builds the situation for a case and returns the path to hand over; reason is the
    // expected start of the alert's second line.
    struct Case {
        const char* what;
        std::function<std::string()> prepare;  // the path handed over
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"no such file", [this] { return home_ + "/elsewhere/missing.pdf"; }, "Not a file that can be read."},
        {"a folder",
         [this] {
             // A file inside folder.pdf makes folder.pdf a directory, so a name ending in an
             // extension is still not a readable file.
             write(home_ + "/elsewhere/folder.pdf/inner", "x");
             return home_ + "/elsewhere/folder.pdf";
         },
         "Not a file that can be read."},
        {"the inbox taken by a file",
         [this] {
             // A plain file at the inbox path keeps the inbox folder from being made. This file
             // stays for the rest of the test, so this case has to remain last in the list.
             write(AppContainer::inbox(), "in the way");
             return write(home_ + "/elsewhere/book.epub", "book");
         },
         "The inbox cannot be made: "},
    };
    launch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.prepare();
        DocumentInbox::handOver({path});
        UiDriver ui;
        auto alerts = ui.visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), "Document Not Received");
        const std::string name = FileManager::lastPathComponent(path);
        // The check uses startsWith because the inbox failure adds more text after its reason; the
        // alert's first line is always the file name.
        EXPECT_TRUE(startsWith(alerts[0]->message(), name + "\n" + c.reason)) << alerts[0]->message();
        EXPECT_FALSE(FileManager::exists(AppContainer::documents() + "/" + name));
        // Dismissing the alert keeps the next case's check of exactly one visible alert true.
        ASSERT_TRUE(ui.pressAlertButton("Ok")) << ui.lastError();
    }
}

}  // namespace
}  // namespace tdl::testing
