/*
 * Checks UserDefaults, a key-value store kept in a plist file. Setters change memory only;
 * synchronize writes the file, and a new instance on the same path reads it back. Registered
 * defaults sit below stored values and are never written. A file that fails to load is renamed
 * aside with a ".corrupt-" suffix. Writes go through ".name.tmp-" files, so a failed or killed
 * write leaves the old file as it was.
 */
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileManager.h"
#include "platform/testing/TemporaryContainer.h"

using namespace tdl;

namespace {

// rfind with start position 0 can match only at the front, so this is a starts-with test.
std::vector<std::string> namesStartingWith(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& n : FileManager::contentsOfDirectory(dir))
        if (n.rfind(prefix, 0) == 0) out.push_back(n);
    return out;
}

}  // namespace

TEST(UserDefaults, ValuesSurviveARestart) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    std::string path = dir / "Library/Preferences/tarskdl.plist";
    {
        UserDefaults d(path);
        d.setBool("server_toggle", true);
        d.setInteger("times_opened", 7);
        d.setDouble("speed", 1.25);
        d.setString("TDL_HOME_PAGE", "example.org");
        d.setObject("TA_BOOKMARKS",
                    PlistValue(PlistValue::Dict{
                        {"http://a/", PlistValue(PlistValue::Dict{{"name", PlistValue("A")},
                                                                  {"url", PlistValue("http://a/")}})}}));
        d.setObject("favSites", PlistValue(PlistValue::Array{PlistValue("x")}));
        ASSERT_TRUE(d.synchronize());
    }
    // d is gone by now, so this store sees only what synchronize put in the file.
    UserDefaults again(path);
    EXPECT_TRUE(again.boolForKey("server_toggle"));
    EXPECT_EQ(again.integerForKey("times_opened"), 7);
    EXPECT_EQ(again.doubleForKey("speed"), 1.25);
    EXPECT_EQ(again.stringForKey("TDL_HOME_PAGE"), "example.org");
    auto favourites = again.dictionaryForKey("TA_BOOKMARKS");
    ASSERT_TRUE(favourites);
    EXPECT_EQ(*(*favourites)["http://a/"]["name"].string(), "A");
    EXPECT_EQ(again.arrayForKey("favSites")->size(), 1u);
}

TEST(UserDefaults, UnsynchronizedChangesAndRemovalsBehaveAsExpected) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    std::string path = dir / "p.plist";
    {
        UserDefaults d(path);
        d.setInteger("kept", 1);
        d.setInteger("dropped", 2);
        ASSERT_TRUE(d.synchronize());
        // Changes after the last synchronize are not written when d is destroyed, so the file
        // still holds "dropped" and lacks "late".
        d.removeObject("dropped");
        d.setInteger("late", 3);  // never synchronized
    }
    UserDefaults again(path);
    EXPECT_EQ(again.integerForKey("kept"), 1);
    // hasPersistentValue answers from the loaded file's contents, not from registered defaults.
    EXPECT_TRUE(again.hasPersistentValue("dropped"));
    EXPECT_FALSE(again.hasPersistentValue("late"));

    again.removeObject("dropped");
    ASSERT_TRUE(again.synchronize());
    EXPECT_FALSE(UserDefaults(path).objectForKey("dropped"));
}

TEST(UserDefaults, AbsentIsNotZero) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    UserDefaults d(dir / "p.plist");
    d.registerDefaults({{"registered", PlistValue(5)}});
    d.setInteger("zero", 0);
    d.setBool("no", false);
    d.setString("empty", "");

    // Numeric and boolean readers give 0 or false for a missing key, the same as for a stored
    // zero. Only objectForKey or the optional readers tell the two apart.
    EXPECT_FALSE(d.objectForKey("missing"));
    EXPECT_FALSE(d.stringForKey("missing"));
    EXPECT_FALSE(d.arrayForKey("missing"));
    EXPECT_FALSE(d.dictionaryForKey("missing"));
    EXPECT_FALSE(d.boolForKey("missing"));
    EXPECT_EQ(d.integerForKey("missing"), 0);
    EXPECT_EQ(d.doubleForKey("missing"), 0.0);

    ASSERT_TRUE(d.objectForKey("zero"));
    EXPECT_EQ(d.objectForKey("zero")->toInteger(), 0);
    ASSERT_TRUE(d.objectForKey("no"));
    EXPECT_EQ(d.stringForKey("empty"), "");
    // A stored boolean is a value for a text query too.
    EXPECT_EQ(d.stringForKey("no"), "0");

    // Registered values read like stored ones but are not persistent.
    EXPECT_EQ(d.integerForKey("registered"), 5);
    // A set value shadows the registered one, and removing it uncovers 5 again. Neither the
    // registered value nor its removal reaches the file.
    EXPECT_FALSE(d.hasPersistentValue("registered"));
    d.setInteger("registered", 9);
    EXPECT_EQ(d.integerForKey("registered"), 9);
    d.removeObject("registered");
    EXPECT_EQ(d.integerForKey("registered"), 5);
    ASSERT_TRUE(d.synchronize());
    EXPECT_FALSE(UserDefaults(d.path()).objectForKey("registered"));
}

TEST(UserDefaults, TypedReadsConvertLikeThePhonePreferenceStore) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    UserDefaults d(dir / "p.plist");
    struct Case {
        const char* key;
        PlistValue stored;
        bool asBool;
        int64_t asInteger;
        double asDouble;
        std::optional<std::string> asString;
    };
    // Strings convert by their text: "YES", "true" and numeric text read as true, while "NO" and a
    // plain word read false. Numbers truncate toward zero, so 3.99 gives 3, -3.99 gives -3 and
    // "2.75" gives 2. A boolean true reads as 1 and "1". An array converts to nothing: false, 0
    // and no string.
    const Case cases[] = {
        {"yes", PlistValue("YES"), true, 0, 0.0, "YES"},
        {"true", PlistValue("true"), true, 0, 0.0, "true"},
        {"one", PlistValue("1"), true, 1, 1.0, "1"},
        {"no", PlistValue("NO"), false, 0, 0.0, "NO"},
        {"numericText", PlistValue("5"), true, 5, 5.0, "5"},
        {"realText", PlistValue("2.75"), true, 2, 2.75, "2.75"},
        {"real", PlistValue(3.99), true, 3, 3.99, "3.99"},
        {"negativeReal", PlistValue(-3.99), true, -3, -3.99, "-3.99"},
        {"word", PlistValue("hello"), false, 0, 0.0, "hello"},
        {"boolean", PlistValue(true), true, 1, 1.0, "1"},
        {"integer", PlistValue(-1), true, -1, -1.0, "-1"},
        {"array", PlistValue(PlistValue::Array{PlistValue(1)}), false, 0, 0.0, std::nullopt},
    };
    for (const auto& c : cases) d.setObject(c.key, c.stored);
    ASSERT_TRUE(d.synchronize());
    UserDefaults reread(d.path());
    // The in-memory store and the reread one must agree, so each value keeps its type through a
    // write and a load.
    for (const auto* store : {&d, &reread}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.key);
            EXPECT_EQ(store->boolForKey(c.key), c.asBool);
            EXPECT_EQ(store->integerForKey(c.key), c.asInteger);
            EXPECT_DOUBLE_EQ(store->doubleForKey(c.key), c.asDouble);
            EXPECT_EQ(store->stringForKey(c.key), c.asString);
        }
    }
    // Container readers refuse values of another type instead of converting them.
    EXPECT_FALSE(d.arrayForKey("word"));
    EXPECT_FALSE(d.dictionaryForKey("array"));
}

TEST(UserDefaults, ACorruptFileIsKeptAsideAndTheStoreStartsEmpty) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    // Plain text, a cut-off binary header, well-formed XML whose root is an array rather than a
    // dictionary, and an empty file all count as corrupt.
    const std::string cases[] = {"garbage that is no plist", "bplist00\x01\x02",
                                 "<?xml version=\"1.0\"?><plist><array><string>a</string></array></plist>",
                                 ""};
    for (const auto& content : cases) {
        SCOPED_TRACE(content);
        // A fresh folder for each case, so exactly one corrupt copy can be found.
        TemporaryContainer folder(TemporaryContainer::Folder);
        std::string path = folder / "tarskdl.plist";
        ASSERT_TRUE(FileManager::writeFile(path, content));
        UserDefaults d(path);
        EXPECT_TRUE(d.persistentDomain().empty());
        // The bad file is moved, not copied: the original name is free for the next write, and the
        // copy keeps its exact bytes.
        EXPECT_FALSE(FileManager::exists(path));
        auto kept = namesStartingWith(folder.path(), "tarskdl.plist.corrupt-");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(FileManager::readFile(folder / kept[0]), content);

        // The store works normally afterwards, and the kept copy is not touched.
        d.setInteger("times_opened", 1);
        ASSERT_TRUE(d.synchronize());
        EXPECT_EQ(UserDefaults(path).integerForKey("times_opened"), 1);
        EXPECT_EQ(FileManager::readFile(folder / kept[0]), content);
    }
    // A second corrupt file on the same second gets its own name.
    std::string path = dir / "x.plist";
    // d is never synchronized here, so each pass finds the file freshly rewritten and renames it
    // aside again. The count of 2 shows the two names differ.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(FileManager::writeFile(path, "junk" + std::to_string(i)));
        UserDefaults d(path);
    }
    EXPECT_EQ(namesStartingWith(dir.path(), "x.plist.corrupt-").size(), 2u);
}

TEST(UserDefaults, AnInterruptedWriteLeavesTheOldFileWhole) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    std::string path = dir / "tarskdl.plist";
    UserDefaults d(path);
    d.setString("TDL_HOME_PAGE", "old.example");
    ASSERT_TRUE(d.synchronize());
    const auto before = FileManager::readFile(path);

    // A stale temporary file of an earlier crash does not get in the way.
    ASSERT_TRUE(FileManager::writeFile(dir / ".tarskdl.plist.tmp-AAAAAA", "half a plis", false));

    // 200000 bytes makes the write run well past the 8192-byte file size limit set below.
    d.setString("big", std::string(200000, 'x'));
    {
        // The disk fills up halfway through the write.
        auto old = std::signal(SIGXFSZ, SIG_IGN);
        // Lowers the soft file size limit to 8192 bytes with SIGXFSZ ignored, so the oversized
        // write fails with an error instead of ending the process. Both the limit and the handler
        // are restored before anything else writes files.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit r = saved;
        r.rlim_cur = 8192;
        setrlimit(RLIMIT_FSIZE, &r);
        EXPECT_FALSE(d.synchronize());
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old);
    }
    // The target file is byte for byte unchanged, so the failed write touched only a temporary
    // file.
    EXPECT_EQ(FileManager::readFile(path), before);
    EXPECT_EQ(UserDefaults(path).stringForKey("TDL_HOME_PAGE"), "old.example");

    // Once there is room again the same store writes everything.
    EXPECT_TRUE(d.synchronize());
    // The failed synchronize kept the unsaved changes in memory, so the next one writes both old
    // and new keys.
    UserDefaults after(path);
    EXPECT_EQ(after.stringForKey("big")->size(), 200000u);
    EXPECT_EQ(after.stringForKey("TDL_HOME_PAGE"), "old.example");
}

TEST(UserDefaults, AProcessKilledWhileWritingLeavesTheOldFileWhole) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    std::string path = dir / "tarskdl.plist";
    {
        UserDefaults d(path);
        d.setInteger("times_opened", 4);
        ASSERT_TRUE(d.synchronize());
    }
    const auto before = FileManager::readFile(path);
    // The child writes under the same small limit, but with SIGXFSZ at its default action, so
    // crossing the limit kills it partway through synchronize.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // _exit is reached only if the child survives the write. It leaves without running the test
    // framework's exit handlers in the forked copy.
    if (pid == 0) {
        UserDefaults d(path);
        d.setInteger("times_opened", 5);
        d.setString("big", std::string(200000, 'x'));
        // SIGXFSZ kills the process in the middle of its write.
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit r{};
        getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = 8192;
        setrlimit(RLIMIT_FSIZE, &r);
        d.synchronize();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Death by signal shows the write really was cut off, rather than failing or finishing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was expected to die";
    EXPECT_EQ(FileManager::readFile(path), before);
    UserDefaults after(path);
    EXPECT_EQ(after.integerForKey("times_opened"), 4);
    EXPECT_FALSE(after.objectForKey("big"));
    // The half-written temporary file left behind does not stop the next write.
    after.setInteger("times_opened", 6);
    EXPECT_TRUE(after.synchronize());
    EXPECT_EQ(UserDefaults(path).integerForKey("times_opened"), 6);

    // Once it is old it is cleared away at the next load; a young one may be a write under way.
    auto leftovers = namesStartingWith(dir.path(), ".tarskdl.plist.tmp-");
    // Exactly one temporary file is left, from the killed child; the later successful write did
    // not need it gone.
    ASSERT_EQ(leftovers.size(), 1u);
    ASSERT_TRUE(FileManager::writeFile(dir / ".tarskdl.plist.tmp-young1", "x", false));
    // Pushes the leftover's modification time far back so the next load treats it as old, while
    // "young1" has just been written.
    ASSERT_TRUE(FileManager::setModificationDate(dir / leftovers[0], 1000000000));
    UserDefaults later(path);
    EXPECT_EQ(later.integerForKey("times_opened"), 6);
    // Loading removed only the old leftover and kept the young one.
    EXPECT_EQ(namesStartingWith(dir.path(), ".tarskdl.plist.tmp-"),
              (std::vector<std::string>{".tarskdl.plist.tmp-young1"}));
}

// The standard store's file lies under the container's home at Library/Preferences. Resetting the
// shared instance forces the next standard() to load from disk, so reading 5 back shows the value
// was written there.
TEST(UserDefaults, StandardStoreLivesInTheContainer) {
    TemporaryContainer container;
    UserDefaults::standard().setInteger("AppLoadFull", 5);
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    std::string expected = container.home() + "/Library/Preferences/tarskdl.plist";
    EXPECT_EQ(UserDefaults::standard().path(), expected);
    EXPECT_TRUE(FileManager::exists(expected));

    UserDefaults::resetSharedInstance();
    EXPECT_EQ(UserDefaults::standard().integerForKey("AppLoadFull"), 5);
    UserDefaults::resetSharedInstance();
    AppContainer::setHome("");
}

TEST(UserDefaults, ConcurrentWritersAndReadersDoNotCorruptTheStore) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    UserDefaults d(dir / "p.plist");
    std::vector<std::thread> threads;
    // Four threads each write their own key 200 times, read a neighbour's key, and synchronize on
    // every fiftieth pass while the others keep writing.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                d.setInteger("k" + std::to_string(t), i);
                (void)d.integerForKey("k" + std::to_string((t + 1) % 4));
                if (i % 50 == 0) d.synchronize();
            }
        });
    for (auto& th : threads) th.join();
    ASSERT_TRUE(d.synchronize());
    UserDefaults again(d.path());
    // Each key must hold its thread's last value, 199, after a final synchronize and a fresh load.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(again.integerForKey("k" + std::to_string(t)), 199);
}
