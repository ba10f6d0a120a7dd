// The download manager's control of the Wi-Fi file server: the switch, the
// address label and the folder it serves, against the real server on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "fileserver/localhostAddresses.h"
#include "platform/foundation/Config.h"
#include "platform/net/InterfaceAddresses.h"
#include "platform/testing/ReservedPort.h"
#include "tests/downloads/DownloadsTestSupport.h"
#include "tests/platform/net/ServerTestSupport.h"

using tdl::DlMan;
using tdl::UserDefaults;
using tdl::test::rawGet;
namespace InterfaceAddresses = tdl::InterfaceAddresses;

namespace {

// Runs the real download manager on a reserved loopback port. Its server is switched by the
// "server_toggle" default, and its address label is read back from "server_add".
class DlManFileServer : public tdl::test::DownloadsTest {
  protected:
    void SetUp() override {
        DownloadsTest::SetUp();
        // Set before each test creates the manager, so its server is expected on port_.
        tdl::Config::set("FileServerPort", std::to_string(port_));
        // Loopback plays the wireless interface here, so that the label names an address this test can reach.
        InterfaceAddresses::setKindResolverForTesting([](const std::string& name) {
            return name == "lo" ? InterfaceAddresses::Kind::Wireless : InterfaceAddresses::Kind::Other;
        });
    }
    void TearDown() override {
        DownloadsTest::TearDown();
        tdl::RunLoop::runFor(0.1);
        // The resolver and the port are reset only after the loop has run, so work queued during
        // the base teardown still sees them.
        InterfaceAddresses::setKindResolverForTesting(nullptr);
        tdl::Config::set("FileServerPort", "");
    }
    // Empty when the manager has written no label yet.
    std::string serverAdd() const { return UserDefaults::standard().stringForKey("server_add").value_or(""); }
    std::string expectedAddress() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Runs the main loop for up to 10 s until the label shows the loopback URL, and returns false
    // on timeout.
    bool waitForAddress() {
        return tdl::RunLoop::runUntil([&] { return serverAdd() == expectedAddress(); }, 10);
    }
    // The port the server is configured with, held for the whole test.
    tdl::ReservedPort reserved_;
    // Initialised after reserved_ only because it is declared after it; swapping the two
    // declarations would read an unconstructed ReservedPort.
    const int port_ = reserved_.port();
};

TEST_F(DlManFileServer, SwitchOnAtLaunchServesTheTopFolderAndShowsItsAddress) {
    writeFile(doc("clip.mp4"), "video bytes");
    writeFile(doc("Music/song.mp3"), "song bytes");
    UserDefaults::standard().setBool("server_toggle", true);
    auto manager = DlMan::sharedInstance();
    ASSERT_TRUE(waitForAddress()) << serverAdd();
    EXPECT_EQ(rawGet(port_, "/clip.mp4").body, "video bytes");

    // The screen entering a sub-folder does not move what the server publishes.
    manager->goToDir("Music");
    EXPECT_EQ(rawGet(port_, "/clip.mp4").body, "video bytes");
    // The root listing names nested files by their path from the top, e.g. "Music/song.mp3".
    EXPECT_NE(rawGet(port_, "/").body.find("Music/song.mp3"), std::string::npos);
}

TEST_F(DlManFileServer, SwitchingOffWritesServerOffAtOnceAndOnAgainServes) {
    UserDefaults::standard().setBool("server_toggle", true);
    auto manager = DlMan::sharedInstance();
    ASSERT_TRUE(waitForAddress());

    // The label is checked without running the loop, so switching off must write "Server Off"
    // synchronously. A status of 0 from rawGet means no answer came at all.
    manager->startStopServer(false);
    EXPECT_EQ(serverAdd(), "Server Off");
    EXPECT_EQ(rawGet(port_, "/").status, 0);
    // Switching off a second time leaves the label unchanged.
    manager->startStopServer(false);
    EXPECT_EQ(serverAdd(), "Server Off");

    manager->startStopServer(true);
    ASSERT_TRUE(waitForAddress());
    EXPECT_EQ(rawGet(port_, "/").status, 200);
}

TEST_F(DlManFileServer, WhileRunningAnotherStartDoesNothing) {
    UserDefaults::standard().setBool("server_toggle", true);
    auto manager = DlMan::sharedInstance();
    ASSERT_TRUE(waitForAddress());
    // Overwrites the label, so any rewrite caused by the second start would show.
    UserDefaults::standard().setString("server_add", "unchanged");
    manager->startStopServer(true);
    tdl::RunLoop::runFor(0.3);
    EXPECT_EQ(serverAdd(), "unchanged");
}

TEST_F(DlManFileServer, ALookupThatEndsAfterSwitchingOffIsDropped) {
    UserDefaults::standard().setBool("server_toggle", true);
    auto manager = DlMan::sharedInstance();
    ASSERT_TRUE(waitForAddress());
    manager->startStopServer(false);
    // An address lookup that finishes after the switch-off is delivered by hand. It must not
    // replace "Server Off" with an address.
    manager->updateServerAddressInUI(tdl::localhostAddresses::Dictionary{{"lo", "127.0.0.1"}});
    tdl::RunLoop::runFor(0.2);
    EXPECT_EQ(serverAdd(), "Server Off");
}

TEST_F(DlManFileServer, APortInUseIsShownAndTheNextSwitchTriesAgain) {
    // Another socket now holds the configured port; a negative result means it could not be taken.
    const int other = reserved_.listenBeside();
    ASSERT_GE(other, 0);

    UserDefaults::standard().setBool("server_toggle", true);
    auto manager = DlMan::sharedInstance();
    // Checked with no loop turn: the failure to bind is reported as soon as the manager is
    // created.
    EXPECT_EQ(serverAdd(), "Port " + std::to_string(port_) + " in use");

    // Closing the other socket frees the port, so the next switch-on is expected to bind it.
    close(other);
    manager->startStopServer(true);
    EXPECT_TRUE(waitForAddress()) << serverAdd();
}

TEST_F(DlManFileServer, SwitchOffAtLaunchStartsNothing) {
    auto manager = DlMan::sharedInstance();
    // "server_toggle" was never set, so the manager starts switched off.
    EXPECT_EQ(serverAdd(), "Server Off");
    EXPECT_EQ(rawGet(port_, "/").status, 0);
}

// A user uploads a file over Wi-Fi under the name of a download that is still
// running: the upload stays, the download lands beside it.
TEST_F(DlManFileServer, AnUploadUnderARunningDownloadsNameKeepsItsFile) {
    tdl::LoopbackServer origin;
    const std::string body = pattern(200000);
    // The origin sends 1000 bytes and then holds the rest until release(), which keeps the
    // download running.
    origin.get("/clip.mp4", tdl::test::pausedAnswer(origin, body, 1000));
    UserDefaults::standard().setBool("server_toggle", true);
    auto manager = DlMan::sharedInstance();
    ASSERT_TRUE(waitForAddress()) << serverAdd();
    manager->addDownloadWithNSURL(origin.url("/clip.mp4"), "clip.mp4");
    const auto entry = manager->contentArray().back();
    // One blocked answer means the download is waiting mid-body.
    ASSERT_TRUE(tdl::RunLoop::runUntil([&] { return origin.blockedCount() == 1; }, 10));

    const std::string boundary = "tdl-upload-boundary";
    const std::string form = tdl::test::multipartBody(
        boundary, {{"form-data; name=\"file\"; filename=\"clip.mp4\"", "uploaded by the user"}});
    tdl::test::RawClient client(port_);
    client.send(tdl::test::postHead("/", boundary, form.size()));
    client.send(form);
    EXPECT_EQ(client.readResponse(30).status, 200);
    // The upload already holds clip.mp4 while the download is still under way.
    ASSERT_EQ(readFile(doc("clip.mp4")), "uploaded by the user");

    origin.release();
    ASSERT_TRUE(settle(*manager));
    ASSERT_TRUE(entry.request->isFinished()) << entry.request->error()->message;
    EXPECT_EQ(readFile(doc("clip.mp4")), "uploaded by the user");
    // The finished download steps aside to "clip_.mp4", and its row shows that name.
    EXPECT_TRUE(readFile(doc("clip_.mp4")) == body);
    EXPECT_EQ(entry.progress->nameLabel()->text(), "clip_.mp4");
}

// Names sent with uploads get the rules of names that servers give downloads:
// the file is stored under a name the Downloads screen lists and shows as it
// is, never a hidden one or one that shows reordered.
TEST_F(DlManFileServer, UploadedFilesAreListedUnderNamesThatShowAsTheyAre) {
    UserDefaults::standard().setBool("server_toggle", true);
    auto manager = DlMan::sharedInstance();
    ASSERT_TRUE(waitForAddress()) << serverAdd();
    struct Case {
        std::string sent, stored;
    } cases[] = {
        {".hidden", "hidden"},
        {"..twice.mp4", "twice.mp4"},
        {". .spaced.mp3", "spaced.mp3"},
        {"invoice\u202egpj.mp4", "invoicegpj.mp4"},
        {"\u202a\u202b\u202c\u202d\u202eall.mp4", "all.mp4"},
        {"iso\u2066la\u2067te\u2068d\u2069.mp4", "isolated.mp4"},
        {"\u202e.dotted.mp4", "dotted.mp4"},
        {"tab\there.mp4", "tabhere.mp4"},
        {"keeps \u200e marks and caf\u00e9.mp4", "keeps \u200e marks and caf\u00e9.mp4"},
    };
    const std::string boundary = "tdl-upload-boundary";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::string form = tdl::test::multipartBody(
            boundary, {{"form-data; name=\"file\"; filename=\"" + c.sent + "\"", "bytes of " + c.stored}});
        tdl::test::RawClient client(port_);
        client.send(tdl::test::postHead("/", boundary, form.size()));
        client.send(form);
        EXPECT_EQ(client.readResponse(30).status, 200);
        EXPECT_EQ(readFile(doc(c.stored)), "bytes of " + c.stored);
    }
    // The rows are read only after a reload, so files written by the server thread are listed.
    manager->reloadMyData();
    const auto rows = rowNames(*manager);
    for (const auto& c : cases)
        EXPECT_NE(std::find(rows.begin(), rows.end(), c.stored), rows.end()) << c.stored;
    // Nothing else was stored: every file of the folder is a listed row.
    for (const auto& name : tdl::FileManager::contentsOfDirectory(tdl::AppContainer::documents()))
        EXPECT_NE(std::find(rows.begin(), rows.end(), name), rows.end()) << name;
}

TEST(LocalhostAddresses, PrefersWirelessThenWiredAndNeverLoopback) {
    // Interfaces are classed by name prefix: "wl" is Wireless, "en" or "eth" is Wired, and "lo" is
    // Loopback.
    InterfaceAddresses::setKindResolverForTesting([](const std::string& name) {
        if (name.rfind("wl", 0) == 0) return InterfaceAddresses::Kind::Wireless;
        if (name.rfind("en", 0) == 0 || name.rfind("eth", 0) == 0) return InterfaceAddresses::Kind::Wired;
        if (name == "lo") return InterfaceAddresses::Kind::Loopback;
        return InterfaceAddresses::Kind::Other;
    });
    using D = tdl::localhostAddresses::Dictionary;
    struct Case {
        D addresses;
        std::optional<std::string> shown;
    } cases[] = {
        {{{"lo", "127.0.0.1"}, {"eth0", "192.168.1.5"}, {"wlan0", "192.168.1.9"}}, "192.168.1.9"},
        {{{"lo", "127.0.0.1"}, {"enp3s0", "10.0.0.2"}}, "10.0.0.2"},
        {{{"lo", "127.0.0.1"}, {"docker0", "172.17.0.1"}, {"www", "203.0.113.7"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(tdl::localhostAddresses::preferredAddress(c.addresses), c.shown);
    // Reset at the end, so later tests see the default classification.
    InterfaceAddresses::setKindResolverForTesting(nullptr);
}

TEST(LocalhostAddresses, TheLookupHandsTheInterfaceDictionaryToTheMainThread) {
    std::optional<tdl::localhostAddresses::Dictionary> posted;
    bool onMain = false;
    tdl::localhostAddresses::lookUp([&](const tdl::localhostAddresses::Dictionary& d) {
        onMain = tdl::isMainThread();
        posted = d;
    });
    // The callback has not run when lookUp returns, so the dictionary must arrive through a later
    // turn of the main loop.
    EXPECT_FALSE(posted) << "looked up off the main thread";
    ASSERT_TRUE(tdl::RunLoop::runUntil([&] { return posted.has_value(); }, 10));
    EXPECT_TRUE(onMain);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->count("www"), 0u);
    ASSERT_EQ(posted->count("lo"), 1u);
    EXPECT_EQ(posted->at("lo"), "127.0.0.1");
}

}  // namespace
