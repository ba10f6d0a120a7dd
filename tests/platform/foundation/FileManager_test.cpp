/*
 * Tests FileManager's static helpers against real files in a TemporaryContainer folder. It covers
 * sorted, parent-first enumeration steered by Continue, SkipDescendants and Stop, and symlink
 * handling. It also covers non-overwriting move and recursive copy, including a move across file
 * systems, and folder creation, listing and removal. Further tests check attributes and
 * modification dates, user-namespace extended attributes, path string helpers, and atomic versus
 * in-place writes. The helpers at the top write small files, collect an enumeration into a list,
 * and lower the process file-size limit so that writes fail partway.
 */
#include "platform/foundation/FileManager.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <utility>

#include "platform/testing/TemporaryContainer.h"

using namespace tdl;

namespace {

void touch(const std::string& path, std::string_view bytes = "x") {
    // An ASSERT in a void helper returns only from the helper, so the calling test keeps running
    // after a failed write.
    ASSERT_TRUE(FileManager::writeFile(path, bytes));
}

// Every visit of an enumeration, as "path/" for folders.
std::vector<std::string> walkAll(
    const std::string& root,
    const std::function<FileManager::Walk(const std::string&, bool)>& decide = nullptr) {
    std::vector<std::string> seen;
    // Folders get a trailing slash so the expected lists tell them apart. With no decide callback,
    // every entry answers Continue.
    FileManager::enumerate(root, [&](const std::string& rel, bool isDir) {
        seen.push_back(isDir ? rel + "/" : rel);
        return decide ? decide(rel, isDir) : FileManager::Walk::Continue;
    });
    return seen;
}

// Makes write() fail with EFBIG beyond `bytes` bytes, as a full disk would.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        // SIGXFSZ is ignored first because going past RLIMIT_FSIZE would otherwise kill the
        // process. Ignored, the write fails with EFBIG instead.
        old_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit r = saved_;
        // Only the soft limit is lowered, so the destructor can raise it back to the saved value.
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() {
        // The limit is restored before the default handler returns, so no write in between can
        // raise SIGXFSZ and end the test.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_);
    }

  private:
    rlimit saved_{};
    // The SIGXFSZ handler in place before the constructor, put back by the destructor.
    void (*old_)(int);
};

}  // namespace

TEST(FileManager, EnumerationListsParentsFirstSortedWithHiddenEntries) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    std::string root = dir / "root";
    ASSERT_TRUE(FileManager::createDirectory(root + "/b/inner"));
    ASSERT_TRUE(FileManager::createDirectory(root + "/.hidden"));
    touch(root + "/a.mp3");
    touch(root + "/B.mp4");
    touch(root + "/b/inner/deep.txt");
    touch(root + "/b/c.txt");
    touch(root + "/.hidden/secret");
    touch(root + "/.DS_Store");
    // Order is by byte value, so names starting with a dot come first and B.mp4 precedes a.mp3.
    // Each folder comes right before its own contents, and hidden entries are listed like any
    // other.
    EXPECT_EQ(walkAll(root),
              (std::vector<std::string>{".DS_Store", ".hidden/", ".hidden/secret", "B.mp4", "a.mp3", "b/",
                                        "b/c.txt", "b/inner/", "b/inner/deep.txt"}));
}

TEST(FileManager, EnumerationHonoursSkipDescendantsAndStop) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    std::string root = dir / "root";
    ASSERT_TRUE(FileManager::createDirectory(root + "/Clips/More"));
    ASSERT_TRUE(FileManager::createDirectory(root + "/Other"));
    touch(root + "/Clips/x.mp4");
    touch(root + "/Other/y.mp4");
    touch(root + "/z.mp3");

    // SkipDescendants still records the folder itself but none of what is inside it, leaving just
    // the first level.
    auto firstLevel = walkAll(root, [](const std::string&, bool isDir) {
        return isDir ? FileManager::Walk::SkipDescendants : FileManager::Walk::Continue;
    });
    EXPECT_EQ(firstLevel, (std::vector<std::string>{"Clips/", "Other/", "z.mp3"}));

    auto untilX = walkAll(root, [](const std::string& rel, bool) {
        // Stop ends the walk after the entry it was returned for, which is still recorded.
        // Clips/More/ sorts before x.mp4, and Other/ and z.mp3 are never visited.
        return rel == "Clips/x.mp4" ? FileManager::Walk::Stop : FileManager::Walk::Continue;
    });
    EXPECT_EQ(untilX, (std::vector<std::string>{"Clips/", "Clips/More/", "Clips/x.mp4"}));

    // A missing root gives an empty walk rather than any visit.
    EXPECT_TRUE(walkAll(dir / "missing").empty());
}

TEST(FileManager, LinksAreFollowedForKindButNotWalkedIntoForever) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    ASSERT_TRUE(FileManager::createDirectory(dir / "real"));
    touch(dir / "real/file");
    // A link inside real that points back at real itself, making a cycle.
    ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "real/loop").c_str()), 0);
    ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);

    // isDirectory follows the link to its target folder.
    EXPECT_TRUE(FileManager::isDirectory(dir / "real/loop"));
    // Starts as true to show that exists writes the flag even when it returns false.
    bool isDir = true;
    // exists follows the link, so a dangling link counts as absent.
    EXPECT_FALSE(FileManager::exists(dir / "dangling", &isDir));
    EXPECT_FALSE(isDir);
    // The looping link is reported as a folder but not entered. Entering it would walk
    // real/loop/loop/... without end.
    EXPECT_EQ(walkAll(dir / "real"), (std::vector<std::string>{"file", "loop/"}));
    // attributes does not follow the link, so it succeeds on a dangling link and marks it as a
    // symlink.
    auto attrs = FileManager::attributes(dir / "dangling");
    ASSERT_TRUE(attrs);
    EXPECT_TRUE(attrs->isSymlink);
}

TEST(FileManager, MoveNeverOverwritesAndCopyIsRecursive) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    ASSERT_TRUE(FileManager::createDirectory(dir / "src/sub"));
    touch(dir / "src/sub/f.txt", "hello");
    touch(dir / "src/.dot", "hidden");
    // Set so the copy below can be checked for keeping the source's modification date.
    ASSERT_TRUE(FileManager::setModificationDate(dir / "src/sub/f.txt", 1000000000));

    std::string error;
    ASSERT_TRUE(FileManager::copy(dir / "src", dir / "copy", &error)) << error;
    EXPECT_EQ(FileManager::readFile(dir / "copy/sub/f.txt"), "hello");
    EXPECT_EQ(FileManager::readFile(dir / "copy/.dot"), "hidden");
    EXPECT_DOUBLE_EQ(FileManager::attributes(dir / "copy/sub/f.txt")->modificationDate, 1000000000);
    // Copy refuses a destination that already exists.
    EXPECT_FALSE(FileManager::copy(dir / "src", dir / "copy", &error));
    // Copying a folder into its own subtree is refused, and nothing is created at the destination.
    EXPECT_FALSE(FileManager::copy(dir / "src", dir / "src/sub/again", &error));
    EXPECT_FALSE(FileManager::exists(dir / "src/sub/again"));

    touch(dir / "taken", "keep me");
    // Move never replaces an existing file. It fails with an error text and leaves both files as
    // they were.
    EXPECT_FALSE(FileManager::move(dir / "src/sub/f.txt", dir / "taken", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(FileManager::readFile(dir / "taken"), "keep me");
    EXPECT_TRUE(FileManager::exists(dir / "src/sub/f.txt"));

    ASSERT_TRUE(FileManager::move(dir / "src", dir / "moved", &error)) << error;
    EXPECT_FALSE(FileManager::exists(dir / "src"));
    EXPECT_EQ(FileManager::readFile(dir / "moved/sub/f.txt"), "hello");
    // A missing source fails.
    EXPECT_FALSE(FileManager::move(dir / "absent", dir / "x", &error));
}

TEST(FileManager, MoveAcrossFileSystemsCopiesThenRemoves) {
    // /dev/shm is a tmpfs on Linux; the temporary folder usually is not.
    if (!FileManager::isDirectory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
    TemporaryContainer dir(TemporaryContainer::Folder);
    // g_mkdtemp fills in the XXXXXX in place, so it needs this writable copy of the template.
    gchar* other = g_strdup("/dev/shm/tdl-fm-XXXXXX");
    ASSERT_TRUE(g_mkdtemp(other));
    std::string target = FileManager::join(other, "moved");
    g_free(other);
    struct stat a {
    }, b{};
    stat(dir.path().c_str(), &a);
    stat(FileManager::deletingLastPathComponent(target).c_str(), &b);
    // The same st_dev means a rename would not cross file systems, so the copy-then-remove path
    // would go untested. The scratch folder is removed before skipping.
    if (a.st_dev == b.st_dev) {
        FileManager::remove(FileManager::deletingLastPathComponent(target));
        GTEST_SKIP() << "same file system";
    }
    ASSERT_TRUE(FileManager::createDirectory(dir / "tree/inner"));
    touch(dir / "tree/inner/song.mp3", "ID3");
    std::string error;
    // Across file systems, move copies the tree and then removes the source, which the next two
    // checks confirm.
    EXPECT_TRUE(FileManager::move(dir / "tree", target, &error)) << error;
    EXPECT_FALSE(FileManager::exists(dir / "tree"));
    EXPECT_EQ(FileManager::readFile(target + "/inner/song.mp3"), "ID3");
    FileManager::remove(FileManager::deletingLastPathComponent(target));
}

TEST(FileManager, CreateRemoveAndListFolders) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    std::string error;
    EXPECT_TRUE(FileManager::createDirectory(dir / "a/b/c", true, &error)) << error;
    // With intermediate folders allowed, a folder that already exists counts as success.
    EXPECT_TRUE(FileManager::createDirectory(dir / "a/b/c", true));  // already there
    // Without intermediates, a missing parent makes creation fail.
    EXPECT_FALSE(FileManager::createDirectory(dir / "x/y", false, &error));
    touch(dir / "file");
    // A file in the way of a path component fails even with intermediates allowed.
    EXPECT_FALSE(FileManager::createDirectory(dir / "file/sub", true, &error));
    touch(dir / "a/b/c/f");
    touch(dir / "a/.h");
    // Lists only direct children, sorted and including dot names. Nothing under b appears.
    EXPECT_EQ(FileManager::contentsOfDirectory(dir / "a"), (std::vector<std::string>{".h", "b"}));
    // A missing folder gives an empty list and fills in the error text.
    EXPECT_TRUE(FileManager::contentsOfDirectory(dir / "missing", &error).empty());
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(FileManager::remove(dir / "a", &error)) << error;
    EXPECT_FALSE(FileManager::exists(dir / "a"));
    // Removing something already gone fails.
    EXPECT_FALSE(FileManager::remove(dir / "a", &error));
}

TEST(FileManager, RemovingALinkLeavesItsTarget) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    ASSERT_TRUE(FileManager::createDirectory(dir / "keep"));
    touch(dir / "keep/precious");
    ASSERT_TRUE(FileManager::createDirectory(dir / "trash"));
    ASSERT_EQ(symlink((dir / "keep").c_str(), (dir / "trash/link").c_str()), 0);
    // Removing the folder deletes the link inside it, not the tree the link points to.
    EXPECT_TRUE(FileManager::remove(dir / "trash"));
    EXPECT_TRUE(FileManager::exists(dir / "keep/precious"));
}

TEST(FileManager, AttributesAndModificationDate) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    touch(dir / "f", std::string(1234, 'a'));
    // A fractional second, checked below to within a microsecond.
    ASSERT_TRUE(FileManager::setModificationDate(dir / "f", 1234567890.25));
    auto a = FileManager::attributes(dir / "f");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size, 1234u);
    EXPECT_NEAR(a->modificationDate, 1234567890.25, 1e-6);
    EXPECT_FALSE(a->isDirectory);
    EXPECT_TRUE(FileManager::attributes(dir.path())->isDirectory);
    EXPECT_FALSE(FileManager::attributes(dir / "missing"));
    EXPECT_FALSE(FileManager::setModificationDate(dir / "missing", 0));
    // A date too large for the file system's time type, and NaN, are both refused. The read
    // afterwards shows the earlier date was kept.
    EXPECT_FALSE(FileManager::setModificationDate(dir / "f", 1e300));
    EXPECT_FALSE(FileManager::setModificationDate(dir / "f", std::nan("")));
    EXPECT_NEAR(FileManager::attributes(dir / "f")->modificationDate, 1234567890.25, 1e-6);
}

TEST(FileManager, ExtendedAttributesUseTheUserNamespace) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    touch(dir / "clip.mp4");
    // A name without a namespace is stored under user. followed by the name, as the raw getxattr
    // below confirms. A name that already carries user. is not prefixed again.
    if (!FileManager::setExtendedAttribute(dir / "clip.mp4", "com.apple.MobileBackup", std::string(1, '\1')))
        GTEST_SKIP() << "this file system refuses user extended attributes";
    EXPECT_EQ(FileManager::extendedAttribute(dir / "clip.mp4", "com.apple.MobileBackup"),
              std::string(1, '\1'));
    // The same attribute under its full Linux name.
    char value = 0;
    ASSERT_EQ(getxattr((dir / "clip.mp4").c_str(), "user.com.apple.MobileBackup", &value, 1), 1);
    EXPECT_EQ(value, '\1');
    EXPECT_EQ(FileManager::extendedAttribute(dir / "clip.mp4", "user.com.apple.MobileBackup"),
              std::string(1, '\1'));

    // An empty value is stored and read back as an empty string, which differs from the empty
    // optional returned for an absent attribute.
    EXPECT_TRUE(FileManager::setExtendedAttribute(dir / "clip.mp4", "empty", ""));
    EXPECT_EQ(FileManager::extendedAttribute(dir / "clip.mp4", "empty"), "");
    EXPECT_FALSE(FileManager::extendedAttribute(dir / "clip.mp4", "absent"));
    // On a missing file, both setting and reading fail.
    EXPECT_FALSE(FileManager::setExtendedAttribute(dir / "missing", "a", "b"));
    EXPECT_FALSE(FileManager::extendedAttribute(dir / "missing", "a"));
}

TEST(FileManager, ExtendedAttributesOnAFileSystemWithoutThemFailQuietly) {
    // /proc does not take user attributes.
    EXPECT_FALSE(FileManager::setExtendedAttribute("/proc/self/status", "com.apple.MobileBackup", "1"));
    EXPECT_FALSE(FileManager::extendedAttribute("/proc/self/status", "com.apple.MobileBackup"));
}

TEST(FileManager, PathHelpers) {
    struct Case {
        const char* path;
        const char* last;
        const char* parent;
        const char* ext;
        const char* noExt;
    };
    // Only the last dot starts an extension: archive.tar.gz gives gz. A leading dot alone is no
    // extension. A trailing dot gives an empty extension but is still removed. A trailing slash is
    // ignored, and / is its own last component and parent.
    const Case cases[] = {
        {"/a/b/clip.mp4", "clip.mp4", "/a/b", "mp4", "/a/b/clip"},
        {"/a/b/archive.tar.gz", "archive.tar.gz", "/a/b", "gz", "/a/b/archive.tar"},
        {"/a/b/", "b", "/a", "", "/a/b"},
        {"/a", "a", "/", "", "/a"},
        {"/", "/", "/", "", "/"},
        {"name", "name", "", "", "name"},
        {"README", "README", "", "", "README"},
        {"/x/.hidden", ".hidden", "/x", "", "/x/.hidden"},
        {"/x/.hidden.txt", ".hidden.txt", "/x", "txt", "/x/.hidden"},
        {"/x/dot.", "dot.", "/x", "", "/x/dot"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileManager::lastPathComponent(c.path), c.last);
        EXPECT_EQ(FileManager::deletingLastPathComponent(c.path), c.parent);
        EXPECT_EQ(FileManager::pathExtension(c.path), c.ext);
        EXPECT_EQ(FileManager::deletingPathExtension(c.path), c.noExt);
    }
    // The slash between the two parts is collapsed to one, and when either part is empty the other
    // is returned as is.
    EXPECT_EQ(FileManager::join("/a/", "/b"), "/a/b");
    EXPECT_EQ(FileManager::join("/", "b"), "/b");
    EXPECT_EQ(FileManager::join("", "b"), "b");
    EXPECT_EQ(FileManager::join("/a", ""), "/a");
}

TEST(FileManager, AnInterruptedAtomicWriteLeavesTheOldFileWhole) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    std::string path = dir / "state.bin";
    const std::string old(1000, 'o');
    ASSERT_TRUE(FileManager::writeFile(path, old));
    {
        // With a 4096-byte limit, the 100000-byte write fails partway.
        FileSizeLimit limit(4096);
        // An atomic write goes through a temporary file, so the failure leaves the old 1000 bytes
        // in place.
        EXPECT_FALSE(FileManager::writeFile(path, std::string(100000, 'n')));
    }
    EXPECT_EQ(FileManager::readFile(path), old);
    // The temporary file does not stay behind.
    EXPECT_EQ(FileManager::contentsOfDirectory(dir.path()), (std::vector<std::string>{"state.bin"}));

    // Written in place, the same failure leaves a torn file: the reason atomic writes exist.
    {
        FileSizeLimit limit(4096);
        // The false argument writes in place, straight into the existing file.
        EXPECT_FALSE(FileManager::writeFile(path, std::string(100000, 'n'), false));
    }
    // Only the first 4096 bytes arrived before EFBIG, so the old content is lost and the file is
    // cut at exactly the limit.
    EXPECT_EQ(FileManager::readFile(path)->size(), 4096u);
}

TEST(FileManager, AtomicWriteKeepsThePermissionsAndReplacesTheContents) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    std::string path = dir / "f";
    ASSERT_TRUE(FileManager::writeFile(path, "one"));
    // Changed so the next atomic write can be checked for keeping this mode.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(FileManager::writeFile(path, "two"));
    EXPECT_EQ(FileManager::readFile(path), "two");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The replacing file takes the old file's 0600 mode rather than a default one.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A missing parent folder makes the write fail instead of being created.
    EXPECT_FALSE(FileManager::writeFile(dir / "no/such/folder/f", "x"));
    EXPECT_FALSE(FileManager::readFile(dir / "missing"));
    EXPECT_EQ(FileManager::readFile(dir / "f"), "two");
}
