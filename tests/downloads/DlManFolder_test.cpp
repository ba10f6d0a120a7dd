// The download folder: its choice and migrations, and the folder model.
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "DownloadsTestSupport.h"

using namespace tdl;
using namespace tdl::test;

namespace {

class DlManFolder : public DownloadsTest {};

// Takes this thread's power to look past file permissions (which the root
// user has) for its lifetime, so that a folder without search permission
// stops the test as it stops any user.
class WithoutPermissionOverride {
  public:
    // Reads this thread's capability sets into saved_. If the read fails, the object stays
    // inactive, lowers nothing and restores nothing.
    WithoutPermissionOverride() {
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        // Version 3 of the capability interface splits the sets across two 32-bit words. Both
        // capabilities dropped here are numbered below 32, so only word 0 changes.
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        // Only the effective set is lowered. The permitted set is left as it was, so the
        // destructor's capset can raise the two capabilities again.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        // active_ is true only when the lowered sets took effect, and it alone decides whether the
        // destructor restores anything.
        active_ = syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutPermissionOverride() {
        // Puts back exactly the sets read at construction.
        if (active_) syscall(SYS_capset, &header_, saved_);
    }
    // Copying is deleted so that two objects never both restore the same saved sets.
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

  private:
    // A pid of 0 in the header makes capget and capset act on the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

}  // namespace

// Only version 5.0, spelled "5.0" or "5.0.0", keeps downloads in the caches. "5.0.1", "4.3" and
// "6.1" use Documents, and a bundle under /Applications overrides the version.
TEST_F(DlManFolder, TheDownloadFolderDependsOnInstallationAndSystemVersion) {
    const std::string cachesDocuments = AppContainer::caches() + "/Documents";
    struct Case {
        std::string version;
        bool systemWide;
        std::string expected;
    } cases[] = {
        {"6.1", false, AppContainer::documents()}, {"5.0", false, cachesDocuments},
        {"5.0.0", false, cachesDocuments},         {"5.0.1", false, AppContainer::documents()},
        {"4.3", false, AppContainer::documents()}, {"5.0", true, scratch() + "/var/Downloads"},
    };
    for (const auto& c : cases) {
        // Resets the shared instance so that each case chooses its folder anew from the version
        // and the bundle.
        DlMan::resetSharedInstance();
        // Removes a bundle left by an earlier case, so only the systemWide case sees one.
        FileManager::remove(scratch() + "/Applications");
        if (c.systemWide) FileManager::createDirectory(scratch() + "/Applications/TarskDL.app", true);
        Device::current().setSystemVersion(c.version);
        auto manager = DlMan::sharedInstance();
        EXPECT_EQ(DlMan::topFolder(), c.expected) << c.version;
        EXPECT_EQ(manager->saveTo(), c.expected) << c.version;
        // In the top folder there is no parent row, and with an empty folder the list is empty.
        EXPECT_EQ(rowNames(*manager).size(), 0u) << "no \"..\" row in the top folder";
    }
    // The system-wide folder is only reported as the save path. Starting the manager does not
    // create it.
    EXPECT_FALSE(exists(scratch() + "/var/Downloads")) << "the system-wide installation creates nothing";
}

// Creating the manager moves everything under the caches' Documents, subfolders included, into
// Documents. Moved files get the backup attribute, and the emptied caches folder is removed.
TEST_F(DlManFolder, OldCachesDownloadsMoveToDocumentsMarkedForNoBackup) {
    const std::string cachesDocuments = AppContainer::caches() + "/Documents";
    writeFile(cachesDocuments + "/old.mp4", "video");
    writeFile(cachesDocuments + "/Folder/inner.mp3", "song");
    auto manager = DlMan::sharedInstance();
    EXPECT_EQ(readFile(doc("old.mp4")), "video");
    EXPECT_EQ(readFile(doc("Folder/inner.mp3")), "song");
    EXPECT_TRUE(FileManager::extendedAttribute(doc("old.mp4"), "com.apple.MobileBackup").has_value());
    EXPECT_FALSE(exists(cachesDocuments));
    EXPECT_EQ(rowNames(*manager), (std::vector<std::string>{"Folder", "old.mp4"}));
}

// A name already taken in Documents is not overwritten, so the caches copy stays where it is.
TEST_F(DlManFolder, AFailedMoveKeepsTheCachesFolderAndTheUsersFile) {
    const std::string cachesDocuments = AppContainer::caches() + "/Documents";
    writeFile(cachesDocuments + "/a.mp4", "older copy");
    writeFile(doc("a.mp4"), "newer file");
    DlMan::sharedInstance();
    EXPECT_EQ(readFile(doc("a.mp4")), "newer file");
    EXPECT_EQ(readFile(cachesDocuments + "/a.mp4"), "older copy");
}

// On 5.0 the move goes the other way, and the Documents folder itself is left in place.
TEST_F(DlManFolder, OnVersionFiveDocumentsMoveToTheCaches) {
    Device::current().setSystemVersion("5.0");
    writeFile(doc("clip.mp4"), "clip");
    auto manager = DlMan::sharedInstance();
    EXPECT_EQ(readFile(AppContainer::caches() + "/Documents/clip.mp4"), "clip");
    EXPECT_TRUE(FileManager::isDirectory(AppContainer::documents()));
    EXPECT_EQ(rowNames(*manager), std::vector<std::string>{"clip.mp4"});
}

// The expected order compares names without case and without numeric value, so "10" sorts before
// "2" and "a" before "B". Names starting with a dot are left out. Each file of 5 bytes reports its
// size; the folder reports none.
TEST_F(DlManFolder, ListingOrderHiddenEntriesAndTheParentRow) {
    for (const char* f : {"B.mp4", "a.mp3", "Clips/x.mp4", ".DS_Store", ".hidden/secret.mp4", "10.mp4",
                          "2.mp4", "Clips/-intro.mp4", "Clips/Z.mp3", "Clips/Deeper/y.mp4"})
        writeFile(doc(f), "12345");
    auto manager = DlMan::sharedInstance();
    EXPECT_EQ(rowNames(*manager), (std::vector<std::string>{"10.mp4", "2.mp4", "a.mp3", "B.mp4", "Clips"}));
    for (const auto& row : manager->allFiles()) {
        EXPECT_EQ(row.isDir, row.file == "Clips") << row.file;
        EXPECT_EQ(row.size.has_value(), row.file != "Clips") << row.file;
        if (row.size) {
            EXPECT_EQ(*row.size, 5);
        }
    }
    manager->goToDir("Clips");
    EXPECT_EQ(manager->saveTo(), doc("Clips"));
    EXPECT_EQ(manager->dirStack(), std::vector<std::string>{"Clips"});
    // Inside a subfolder the ".." row is sorted in with the others, after "-intro.mp4".
    EXPECT_EQ(rowNames(*manager), (std::vector<std::string>{"-intro.mp4", "..", "Deeper", "x.mp4", "Z.mp3"}));
    // ".." pops the stack and returns to the top folder.
    manager->goToDir("..");
    EXPECT_EQ(manager->saveTo(), documents());
    EXPECT_TRUE(manager->dirStack().empty());
    EXPECT_EQ(rowNames(*manager).front(), "10.mp4");
}

TEST_F(DlManFolder, GoToDirCases) {
    writeFile(doc("file.mp4"), "x");
    FileManager::createDirectory(doc("Sub"), true);
    auto manager = DlMan::sharedInstance();

    // goToDir on a file changes neither the path nor the stack.
    manager->goToDir("file.mp4");
    EXPECT_EQ(manager->saveTo(), documents());
    EXPECT_TRUE(manager->dirStack().empty());

    // An empty name is still pushed, but the save path does not change.
    manager->goToDir("");
    EXPECT_EQ(manager->saveTo(), documents());
    EXPECT_EQ(manager->dirStack(), std::vector<std::string>{""});

    // leaveDir pops the stack and also drops the last component of the path, which here takes the
    // path to the parent of Documents.
    manager->leaveDir();
    EXPECT_TRUE(manager->dirStack().empty());
    EXPECT_EQ(manager->saveTo(), FileManager::deletingLastPathComponent(documents()));
    manager->leaveDir();  // with an empty stack it still moves up
    // A second leaveDir moves one more level, to the parent of the home folder. Since that is not
    // the top folder, a ".." row leads the list.
    EXPECT_EQ(manager->saveTo(), AppContainer::home().substr(0, AppContainer::home().rfind('/')));
    EXPECT_EQ(rowNames(*manager).front(), "..");
}

TEST_F(DlManFolder, ADanglingLinkIsNotListed) {
    auto manager = DlMan::sharedInstance();
    FileManager::createDirectory(doc("Locked"), true);
    writeFile(doc("Locked/inside.mp4"), "x");
    ASSERT_EQ(::symlink("/nonexistent/target", doc("dangling.mp4").c_str()), 0);
    manager->reloadMyData();
    // A dangling link does not exist for the listing (links are followed).
    EXPECT_EQ(rowNames(*manager), std::vector<std::string>{"Locked"});
}

// Mode 0444 lets the folder be read but not searched, so entry names are listed while looking at
// each entry fails.
TEST_F(DlManFolder, AnEntryThatCannotBeLookedAtIsListedWithoutASize) {
    writeFile(doc("Locked/song.mp3"), "12345");
    FileManager::createDirectory(doc("Locked/Inner"), true);
    auto manager = DlMan::sharedInstance();
    manager->goToDir("Locked");
    // The folder can be read but not searched: its names are known, nothing else.
    ASSERT_EQ(::chmod(doc("Locked").c_str(), 0444), 0);
    {
        // The scope limits the lowered capabilities to the reload, so even as root the search
        // permission is enforced.
        WithoutPermissionOverride asAnyUser;
        manager->reloadMyData();
    }
    ::chmod(doc("Locked").c_str(), 0755);
    ASSERT_EQ(rowNames(*manager), (std::vector<std::string>{"..", "Inner", "song.mp3"}));
    const auto& rows = manager->allFiles();
    EXPECT_TRUE(rows[1].isDir);
    EXPECT_FALSE(rows[2].isDir);
    EXPECT_FALSE(rows[2].size.has_value());
}
