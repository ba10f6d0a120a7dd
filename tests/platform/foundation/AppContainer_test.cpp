/*
 * Checks how the app container finds its home (from TARSKDL_HOME, else XDG_DATA_HOME) and makes
 * its folders, where resources are looked up, how Config reads Config.plist and copes with a
 * broken or missing one, and how Device takes its idiom and system version from the command line
 * and keeps a vendor identifier per container. Home, resources, config and the device are shared
 * by the whole process, so each test holds a ContainerGuard that puts them back when it ends,
 * whatever the test changed.
 */
#include "platform/foundation/AppContainer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/foundation/Config.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/testing/TemporaryContainer.h"

using namespace tdl;

namespace {

// Restores the default container and resources after a test moved them.
struct ContainerGuard {
    // The order matters: home and resources go back to their defaults first, so that
    // Config::reload reads the default Config.plist and not one from a test's folder. The device
    // is then reset for the next test.
    ~ContainerGuard() {
        AppContainer::setHome("");
        AppContainer::setResources("");
        Config::reload();
        Device::resetSharedInstance();
    }
};

}  // namespace

TEST(AppContainer, HomeComesFromTheEnvironmentAndHoldsItsFolders) {
    ContainerGuard guard;
    TemporaryContainer dir(TemporaryContainer::Folder);
    std::string home = dir / "from-env";
    ASSERT_EQ(setenv("TARSKDL_HOME", home.c_str(), 1), 0);
    AppContainer::setHome("");  // back to the default, which reads the variable at the next use
    EXPECT_EQ(AppContainer::home(), home);
    // The variable is removed once home() has answered, yet the folders below still use it: the
    // home, once found, is kept.
    unsetenv("TARSKDL_HOME");
    EXPECT_EQ(AppContainer::documents(), home + "/Documents");
    EXPECT_EQ(AppContainer::caches(), home + "/Library/Caches");
    EXPECT_EQ(AppContainer::preferences(), home + "/Library/Preferences");
    EXPECT_EQ(AppContainer::tmp(), home + "/tmp");
    EXPECT_EQ(AppContainer::inbox(), home + "/Library/Inbox");
    for (const auto& folder : {AppContainer::documents(), AppContainer::caches(), AppContainer::preferences(),
                               AppContainer::tmp()})
        EXPECT_TRUE(FileManager::isDirectory(folder)) << folder;
    // The Inbox appears only when a document is handed over.
    EXPECT_FALSE(FileManager::exists(AppContainer::inbox()));
}

TEST(AppContainer, DefaultHomeFollowsXdgDataHome) {
    ContainerGuard guard;
    // g_get_user_data_dir() caches its answer, so look at it in a child process.
    TemporaryContainer dir(TemporaryContainer::Folder);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child reports only through its exit status. _exit skips gtest's handlers, and a failed
    // EXPECT in the child would never reach the parent.
    if (pid == 0) {
        unsetenv("TARSKDL_HOME");
        setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        AppContainer::setHome("");
        bool ok =
            AppContainer::home() == dir / "tarskdl" && FileManager::isDirectory(dir / "tarskdl/Documents");
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(AppContainer, ResourcesAreFoundBesideTheProgramOrWhereSet) {
    ContainerGuard guard;
    // Test programs live one folder below the build's resources.
    EXPECT_EQ(AppContainer::resources(), std::string(TDL_BINARY_DIR) + "/resources");
    EXPECT_TRUE(FileManager::exists(AppContainer::resourcePath("Config.plist")));
    AppContainer::setResources("/somewhere");
    EXPECT_EQ(AppContainer::resourcePath("hosts.plist"), "/somewhere/hosts.plist");
}

TEST(Config, ShippedValuesAreAllUnsetStrings) {
    ContainerGuard guard;
    AppContainer::setResources(std::string(TDL_SOURCE_DIR) + "/resources");
    Config::reload();
    const auto* all = Config::all().dict();
    ASSERT_TRUE(all);
    for (const char* key :
         {"MakerServerURL", "DiscussionPageURL", "DefaultHomePageURL", "LectureHost", "EmbedVideoHost",
          "FileHost", "ChartboostAppID", "FlurryAPIKey", "BannerSlotURLPhone", "AdServerURL"})
        EXPECT_TRUE(all->count(key)) << key;
    // Every shipped value must be an empty string, so isConfigured is false for each key, whether
    // or not it is in the list above.
    for (const auto& [key, value] : *all) {
        ASSERT_TRUE(value.string()) << key;
        EXPECT_EQ(*value.string(), "") << key;
        EXPECT_FALSE(Config::isConfigured(key));
    }
}

TEST(Config, ReadsConfiguredValuesAndSurvivesABrokenFile) {
    ContainerGuard guard;
    TemporaryContainer dir(TemporaryContainer::Folder);
    AppContainer::setResources(dir.path());
    PlistValue(
        PlistValue::Dict{{"MakerServerURL", PlistValue("http://127.0.0.1:1")}, {"Number", PlistValue(5)}})
        .writeFile(dir / "Config.plist");
    Config::reload();
    EXPECT_EQ(Config::value("MakerServerURL"), "http://127.0.0.1:1");
    EXPECT_TRUE(Config::isConfigured("MakerServerURL"));
    // A value that is not a string still reads as text: the number 5 comes back as "5".
    EXPECT_EQ(Config::value("Number"), "5");
    EXPECT_EQ(Config::value("Missing"), "");
    Config::set("Missing", "now set");
    EXPECT_EQ(Config::value("Missing"), "now set");

    // An unterminated plist must not throw. After the reload, the values read before are gone and
    // lookups give "".
    ASSERT_TRUE(FileManager::writeFile(dir / "Config.plist", "<plist><dict>"));
    Config::reload();
    EXPECT_EQ(Config::value("MakerServerURL"), "");
    ASSERT_TRUE(FileManager::remove(dir / "Config.plist"));
    Config::reload();
    EXPECT_FALSE(Config::isConfigured("MakerServerURL"));
}

TEST(Device, PhoneByDefaultAndTabletOnRequest) {
    ContainerGuard guard;
    Device& d = Device::current();
    Device::resetSharedInstance();
    EXPECT_EQ(d.model(), "iPhone");
    EXPECT_EQ(d.screenSize(), (Size{320, 480}));
    EXPECT_FALSE(d.isTablet());

    struct Case {
        std::vector<std::string> args;
        Idiom idiom;
        std::string version;
    };
    // Both "--flag value" and "--flag=value" are accepted. An unknown device ("toaster") or a
    // --device with no value falls back to Phone, and a missing system version gives "6.1".
    const Case cases[] = {
        {{"--device", "tablet"}, Idiom::Tablet, "6.1"},
        {{"--device=tablet", "--system-version", "5.0"}, Idiom::Tablet, "5.0"},
        {{"--system-version=5.0.1", "--device", "phone"}, Idiom::Phone, "5.0.1"},
        {{"--device", "toaster", "--unknown", "x"}, Idiom::Phone, "6.1"},
        {{"--device"}, Idiom::Phone, "6.1"},
    };
    for (const auto& c : cases) {
        Device::resetSharedInstance();
        // argv[0] is the program name, as main would pass it. storage owns the strings, so the
        // char pointers in argv stay valid during the call.
        std::vector<std::string> storage = {"tarskdl"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (auto& s : storage) argv.push_back(s.data());
        d.configureFromArguments(int(argv.size()), argv.data());
        EXPECT_EQ(d.idiom(), c.idiom) << c.args[0];
        EXPECT_EQ(d.systemVersion(), c.version) << c.args[0];
    }
    Device::resetSharedInstance();
    d.setIdiom(Idiom::Tablet);
    EXPECT_EQ(d.model(), "iPad");
    EXPECT_EQ(d.screenSize(), (Size{768, 1024}));
}

TEST(Device, VendorIdentifierIsMadeOnceAndKeptInTheContainer) {
    ContainerGuard guard;
    TemporaryContainer dir(TemporaryContainer::Folder);
    AppContainer::setHome(dir / "one");
    Device& d = Device::current();
    Device::resetSharedInstance();
    std::string id = d.identifierForVendor();
    // 36 characters of upper-case hex digits and hyphens, the textual form of a UUID.
    ASSERT_EQ(id.size(), 36u);
    for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-') << id;
    EXPECT_EQ(d.identifierForVendor(), id);
    // After the reset the identifier comes back the same, so it is read from the container and not
    // kept only in memory.
    Device::resetSharedInstance();  // as after a restart
    EXPECT_EQ(d.identifierForVendor(), id);

    // Another container is another installation.
    AppContainer::setHome(dir / "two");
    // The identifier file lies inside the home, so a new home has no file and gets a new
    // identifier.
    std::string other = d.identifierForVendor();
    EXPECT_NE(other, id);

    // A damaged identifier file is replaced by a fresh identifier.
    ASSERT_TRUE(FileManager::writeFile(Device::vendorIdPath(), "not-a-uuid"));
    Device::resetSharedInstance();
    std::string fresh = d.identifierForVendor();
    EXPECT_EQ(fresh.size(), 36u);
    EXPECT_NE(fresh, other);
    // The fresh identifier is written back with a trailing newline, replacing the damaged text.
    EXPECT_EQ(FileManager::readFile(Device::vendorIdPath()), fresh + "\n");
}
