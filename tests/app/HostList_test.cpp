// The host list: the resource copy, the cached copy and the download that
// replaces them, against a real server on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/HostListLoader.h"
#include "browser/HostListStore.h"
#include "platform/foundation/FileManager.h"
#include "platform/testing/LoopbackServer.h"
#include "tests/app/AppTestSupport.h"
#include "tests/platform/foundation/HostilePlists.h"

namespace tdl::testing {
namespace {

// Builds a small list whose "marker" string tells one copy from another, so a test knows which
// copy is in use by comparing against listWith of the marker it expects; two calls with the same
// marker compare equal.
PlistValue listWith(const char* marker) {
    return PlistValue(
        PlistValue::Dict{{"marker", PlistValue(marker)},
                         {"showAdInBrowser", PlistValue(false)},
                         {"mimeTypes", PlistValue(PlistValue::Dict{{"video/mp4", PlistValue(true)}})}});
}

class HostList : public AppTest {
  protected:
    // Every test starts with the maker server address pointing at the loopback server and
    // /TarskDLData.php answered with 404; tests then register /hosts.plist themselves, through
    // serve or their own handler.
    void SetUp() override {
        AppTest::SetUp();
        Config::set("MakerServerURL", server.url(""));
        server.get("/TarskDLData.php",
                   [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    }
    // The lambda captures status, body and type by value, so the handler still has them when a
    // request arrives after serve has returned.
    void serve(int status, std::string body, std::string type = "application/x-plist") {
        server.get("/hosts.plist", [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, type);
        });
    }
    // ASSERT_TRUE in a void helper returns only from the helper, so a failed write is reported but
    // the calling test runs on.
    void seedCache(const PlistValue& list) {
        ASSERT_TRUE(list.writeFile(HostListLoader::cachedHostsFilePath()));
    }
    // Reads the shipped file again on each call, so comparisons see its current contents.
    static PlistValue resourceCopy() { return PlistValue::readFile(HostListLoader::resourceHostsFilePath()); }
    // The list the browser works with.
    static const PlistValue& listInUse() { return HostListStore::shared().plist(); }
    LoopbackServer server;
};

TEST_F(HostList, TheShippedCopyHasTheKeysTheBrowserReads) {
    PlistValue list = resourceCopy();
    ASSERT_TRUE(list.dict());
    EXPECT_TRUE(list["showAdInBrowser"].toBool().has_value());
    EXPECT_TRUE(list["showBottomAd"].toBool().has_value());
    ASSERT_TRUE(list["disabledHosts"].dict());
    ASSERT_TRUE(list["mimeTypes"].dict());
    EXPECT_EQ(list["mimeTypes"]["video/mp4"], PlistValue(true));
    EXPECT_EQ(list["mimeTypes"]["audio/mpeg"], PlistValue(true));
    EXPECT_EQ(list["mimeTypes"]["application/pdf"], PlistValue(false));
}

// The handler holds the download open until release(): blockedCount() reaching 1 proves the
// request arrived, and the list in use must still be the resource copy while it waits.
TEST_F(HostList, FirstLaunchUsesTheResourceCopyUntilTheDownloadCompletes) {
    std::string fresh = listWith("fresh").toBytes();
    server.get("/hosts.plist", [&](const httplib::Request&, httplib::Response& res) {
        server.waitForRelease();
        res.set_content(fresh, "application/x-plist");
    });
    AppDelegate& app = launch();
    EXPECT_EQ(listInUse(), resourceCopy());
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.blockedCount() == 1; }, 10));
    EXPECT_EQ(listInUse(), resourceCopy());
    server.release();
    waitForLaunchRequests(app);
    EXPECT_EQ(listInUse(), listWith("fresh"));
}

TEST_F(HostList, AGoodAnswerReplacesTheCacheAndServesTheNextLaunch) {
    seedCache(listWith("old"));
    // The body is in binary format; the byte comparison of the cache file below shows the download
    // is stored exactly as received.
    std::string body = listWith("new").toBytes(PlistValue::Format::Binary);
    serve(200, body);
    AppDelegate& app = launch();
    // At launch the cached copy is in use before the download has finished.
    EXPECT_EQ(listInUse(), listWith("old"));
    waitForLaunchRequests(app);
    EXPECT_EQ(listInUse(), listWith("new"));
    EXPECT_EQ(FileManager::readFile(HostListLoader::cachedHostsFilePath()), body);
    auto requests = server.requestsFor("/hosts.plist");
    ASSERT_EQ(requests.size(), 1u);
    // The request must not carry "udid" anywhere in its User-Agent.
    EXPECT_EQ(requests[0].header("User-Agent").find("udid"), std::string::npos);

    // Second launch: the server now answers 404 with html, yet the list saved by the first launch
    // is the one in use.
    relaunchState();
    serve(404, "<html>gone</html>", "text/html");
    AppDelegate& next = launch();
    EXPECT_EQ(listInUse(), listWith("new"));
    waitForLaunchRequests(next);
}

// Each case seeds the cache with "kept"; after the launch's requests end, both the list in use and
// the cache file must still be "kept".
TEST_F(HostList, AnswersThatAreNoListKeepTheCacheAndTheListInUse) {
    struct Case {
        const char* name;
        int status;
        const char* type;
        std::string body;
    };
    // A non-200 status is refused even with a valid list (the "404 with a valid list" case), as
    // are a 200 html answer, an empty body and a list whose top is an array.
    const std::vector<Case> cases = {
        {"404 with an html body", 404, "text/html", "<html><body>Not Found</body></html>"},
        {"200 with an html body", 200, "text/html", "<html><body>maintenance</body></html>"},
        {"empty body", 200, "application/x-plist", ""},
        {"a list that is no dictionary", 200, "application/x-plist",
         PlistValue(PlistValue::Array{PlistValue("a")}).toBytes()},
        {"404 with a valid list", 404, "application/x-plist", listWith("error page").toBytes()},
        // Lists made to crash or exhaust the reader: refused before it sees them.
        {"175,000 nested arrays (2.6 MB)", 200, "application/x-plist", test::xmlNestedArrays(175000)},
        {"a NUL in a string", 200, "application/x-plist",
         std::string("<plist><dict><key>a</key><string>\0</string></dict></plist>", 58)},
        {"binary values each referring to the next twice", 200, "application/x-plist",
         test::bplistDoublingChain(40)},
    };
    for (const Case& c : cases) {
        // Puts the case name in every failure message from this pass of the loop.
        SCOPED_TRACE(c.name);
        // Called before every launch after the first, as also happens before the second launch of
        // the other tests.
        relaunchState();
        seedCache(listWith("kept"));
        serve(c.status, c.body, c.type);
        AppDelegate& app = launch();
        waitForLaunchRequests(app);
        EXPECT_EQ(listInUse(), listWith("kept"));
        EXPECT_EQ(PlistValue::readFile(HostListLoader::cachedHostsFilePath()), listWith("kept"));
    }
}

// The shipped copy is the package's (read-only once installed, shared by every
// user): a fresh list lives in the caches only, even where the shipped copy
// could be written, and the shipped copy serves again once the cache is gone.
TEST_F(HostList, AFreshListIsKeptInTheCachesAndNeverOverTheShippedCopy) {
    // A writable copy of the resource folder under home_, so a write over the shipped list would
    // succeed and show up in the byte comparison below.
    const std::filesystem::path shipped = std::filesystem::path(home_) / "writable-resources";
    std::filesystem::copy(std::string(TDL_BINARY_DIR) + "/resources", shipped,
                          std::filesystem::copy_options::recursive);
    useResources(shipped.string());
    // The server address is set again after the resource folder changes.
    Config::set("MakerServerURL", server.url(""));
    // The shipped bytes are read before launch and compared byte for byte once the fresh list is
    // in use.
    const auto shippedBytes = FileManager::readFile(HostListLoader::resourceHostsFilePath());
    ASSERT_TRUE(shippedBytes);
    serve(200, listWith("fresh").toBytes());
    AppDelegate& app = launch();
    waitForLaunchRequests(app);
    EXPECT_EQ(listInUse(), listWith("fresh"));
    EXPECT_EQ(PlistValue::readFile(HostListLoader::cachedHostsFilePath()), listWith("fresh"));
    EXPECT_EQ(FileManager::readFile(HostListLoader::resourceHostsFilePath()), shippedBytes);

    relaunchState();
    // Once the cache file is gone, cachedHosts falls back to the shipped copy, parsed from the
    // bytes read earlier.
    ASSERT_TRUE(FileManager::remove(HostListLoader::cachedHostsFilePath()));
    EXPECT_EQ(HostListLoader::cachedHosts(), PlistValue::fromBytes(*shippedBytes));
}

// Unlike a missing cache file, one that exists but does not parse gives no list at all (isNone),
// not the shipped copy.
TEST_F(HostList, AnUnreadableCachedCopyGivesNoListNotTheResourceCopy) {
    ASSERT_TRUE(FileManager::writeFile(HostListLoader::cachedHostsFilePath(), "<html>broken</html>"));
    EXPECT_TRUE(HostListLoader::cachedHosts().isNone());
}

TEST_F(HostList, ATimedOutDownloadChangesNothing) {
    seedCache(listWith("kept"));
    server.get("/hosts.plist", [&](const httplib::Request&, httplib::Response& res) {
        server.waitForRelease();
        res.set_content(listWith("late").toBytes(), "application/x-plist");
    });
    HostListLoader loader;
    bool called = false;
    // With 0.5 as the second argument the loader gives up while the handler is still blocked;
    // update returning true means a request was started.
    ASSERT_TRUE(loader.update([&](PlistValue) { called = true; }, 0.5));
    // isLoading turning false within 20 seconds shows the loader stopped before the server
    // answered; only then is the late answer released.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !loader.isLoading(); }, 20));
    server.release();
    // Gives the late answer 0.2 seconds to arrive; neither the callback nor the cache may react to
    // it.
    RunLoop::runFor(0.2);
    EXPECT_FALSE(called);
    EXPECT_EQ(PlistValue::readFile(HostListLoader::cachedHostsFilePath()), listWith("kept"));
}

// With an empty server address update refuses to start, the address is empty, launch keeps the
// resource copy and the server sees no request.
TEST_F(HostList, NoServerConfiguredMeansNoRequest) {
    Config::set("MakerServerURL", "");
    HostListLoader loader;
    EXPECT_FALSE(loader.update([](PlistValue) {}));
    EXPECT_EQ(HostListLoader::hostListAddress(), "");
    launch();
    EXPECT_EQ(listInUse(), resourceCopy());
    RunLoop::runFor(0.2);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HostList, TheAddressIsTheServerWithTheHostListPath) {
    Config::set("MakerServerURL", "http://127.0.0.1:9/");
    EXPECT_EQ(HostListLoader::hostListAddress(), "http://127.0.0.1:9/hosts.plist");
}

}  // namespace
}  // namespace tdl::testing
