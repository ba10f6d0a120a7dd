/*
 * Drives Unzip::unzipFile on archives that ZipWriter builds and on damaged, fake and missing
 * files. Entry names and links must not place files outside the target folder, and a file may be
 * replaced only by an entry that was written whole. Failures from a write limit or from too little
 * free space must leave no partial files. Progress must rise to exactly 1, and a next-name rule
 * must keep files that take a name while an entry is being written. Free space is measured through
 * a probe that FreeSpaceLimit swaps in for one test and clears afterwards.
 */
#include "platform/media/Unzip.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>

#include "MediaTestSupport.h"
#include "ZipWriter.h"

using namespace tdl;
using namespace mediatest;
namespace fs = std::filesystem;

namespace {

// Lists every path under root relative to root, with a trailing slash on folders, and sorts the
// list so it compares equal whatever order the directory walk gives.
std::vector<std::string> listing(const std::string& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        names.push_back(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(Unzip, UnpacksFoldersReplacesFilesAndKeepsEntriesInsideTheFolder) {
    ScratchDir dir;
    const std::string out = dir / "out";
    // Taken is a folder that holds a file, so the entry named Taken must not replace it.
    fs::create_directories(out + "/Taken");
    writeFile(out + "/a.mp3", "old song");
    writeFile(out + "/Taken/keep.txt", "folder content");
    fs::create_directory(dir / "outside");
    // Mode 040755 marks a folder, and 0120777 marks a symbolic link whose bytes are its target.
    // The names with .., a leading slash or a backslash each point outside the target folder.
    ASSERT_TRUE(writeZip(out + "/music.zip", {
                                                 {"a.mp3", "new song"},
                                                 {"Pics/", "", 040755},
                                                 {"Pics/b.png", "picture"},
                                                 {"Deep/er/c.txt", "nested"},
                                                 {"../escape.txt", "escaped"},
                                                 {"/tmp/absolute.txt", "absolute"},
                                                 {"Pics/../../up.txt", "up"},
                                                 {"..\\win.txt", "backslash"},
                                                 {"Taken", "a file over a folder"},
                                                 {"music.zip", "replaces the archive"},
                                                 {"link", "/etc/passwd", 0120777},
                                                 {"Pics/via", "../../outside", 0120777},
                                                 {"Pics/via/x.txt", "through a link"},
                                             }));
    const std::string archive = readFile(out + "/music.zip");
    std::string error;
    // The call succeeds even though entries were refused, so refused entries are skipped rather
    // than failing the whole archive.
    EXPECT_TRUE(Unzip::unzipFile(out + "/music.zip", out, true, std::nullopt, &error)) << error;

    EXPECT_EQ(readFile(out + "/a.mp3"), "new song");
    EXPECT_EQ(readFile(out + "/Pics/b.png"), "picture");
    EXPECT_EQ(readFile(out + "/Deep/er/c.txt"), "nested");
    EXPECT_EQ(readFile(out + "/Taken/keep.txt"), "folder content");
    // The entry named music.zip did not overwrite the archive being read.
    EXPECT_EQ(readFile(out + "/music.zip"), archive);
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    // Only these paths exist: no escaped file, no link and no partial file.
    EXPECT_EQ(listing(dir.path()),
              (std::vector<std::string>{"out/", "out/Deep/", "out/Deep/er/", "out/Deep/er/c.txt", "out/Pics/",
                                        "out/Pics/b.png",
                                        // a real folder, made where the link entry was refused
                                        "out/Pics/via/", "out/Pics/via/x.txt", "out/Taken/",
                                        "out/Taken/keep.txt", "out/a.mp3", "out/music.zip", "outside/"}));
    EXPECT_FALSE(fs::exists("/tmp/absolute.txt"));

    // Each file keeps the date the archive gives it.
    struct stat st {};
    ASSERT_EQ(stat((out + "/a.mp3").c_str(), &st), 0);
    struct tm local {};
    time_t when = st.st_mtime;
    localtime_r(&when, &local);
    // tm_mon counts from 0, so 5 is the sixth month, which matches the date ZipWriter writes into
    // every entry.
    EXPECT_EQ(local.tm_year + 1900, 2020);
    EXPECT_EQ(local.tm_mon, 5);
    EXPECT_EQ(local.tm_mday, 15);
}

TEST(Unzip, ADamagedEntryLeavesTheFileItWouldReplaceByteIdentical) {
    ScratchDir dir;
    const std::string content(100000, 'A');
    // The fourth field stores a.mp3 uncompressed, so its run of A bytes appears as is in the
    // archive and can be found and changed.
    ASSERT_TRUE(writeZip(dir / "damaged.zip", {{"first.txt", "fine"}, {"a.mp3", content, 0100644, true}}));
    std::string bytes = readFile(dir / "damaged.zip");
    auto at = bytes.find(std::string(1000, 'A'));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 500] = 'B';  // the stored data no longer matches its checksum
    writeFile(dir / "damaged.zip", bytes);
    writeFile(dir / "a.mp3", "the user's song");

    std::string error;
    // The damaged entry makes the whole call fail. first.txt, written before it, stays, and a.mp3
    // keeps its old bytes with no temporary file left beside it.
    EXPECT_FALSE(Unzip::unzipFile(dir / "damaged.zip", dir.path(), true, std::nullopt, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readFile(dir / "a.mp3"), "the user's song");
    EXPECT_EQ(readFile(dir / "first.txt"), "fine");
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"a.mp3", "damaged.zip", "first.txt"}));

    // An empty file, a short file that is not a whole archive and an HTML page all fail, and so
    // does a missing archive.
    for (const std::string junk : {"", "PK\x03\x04 not really", "<html>zip</html>"}) {
        writeFile(dir / "junk.zip", junk);
        EXPECT_FALSE(Unzip::unzipFile(dir / "junk.zip", dir.path(), true, std::nullopt));
    }
    EXPECT_FALSE(Unzip::unzipFile(dir / "missing.zip", dir.path(), true, std::nullopt));
}

TEST(Unzip, AFullDiskStopsCleanly) {
    ScratchDir dir;
    // Eight MiB of zeros compresses to a small archive that still unpacks past the 1 MiB write
    // limit set below.
    ASSERT_TRUE(writeZip(dir / "bomb.zip", {{"big.bin", std::string(8 * 1024 * 1024, '\0')}}));
    writeFile(dir / "big.bin", "kept");
    // A file-size limit stands in for a full disk: writes past it fail.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Ignoring SIGXFSZ turns a write past the limit into a failed write call instead of a signal
    // that would end the test process.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1024 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    bool ok = Unzip::unzipFile(dir / "bomb.zip", dir.path(), true, std::nullopt, &error);
    // The limit and the signal handler are restored before any check, so no later test runs with
    // them.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(ok);
    // The error must say that the write failed, and the old big.bin must survive with no partial
    // file beside it.
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_EQ(readFile(dir / "big.bin"), "kept");
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"big.bin", "bomb.zip"}));
}

namespace {
// Points the free-space probe at a number of bytes for one test.
struct FreeSpaceLimit {
    // While this object lives, every unzipFile call sees the given number as the free bytes of any
    // path.
    explicit FreeSpaceLimit(uint64_t bytes) {
        Unzip::setFreeSpaceProbe([bytes](const std::string&) { return std::optional<uint64_t>(bytes); });
    }
    // The destructor sets an empty function, so the fixed number does not carry over to other
    // tests.
    ~FreeSpaceLimit() { Unzip::setFreeSpaceProbe({}); }
};
}  // namespace

// A bomb is refused before anything is written: its entries' sizes are
// weighed against the free space, less a reserve for the rest of the system.
TEST(Unzip, EntriesLargerThanTheFreeSpaceWriteNothing) {
    ScratchDir dir;
    const uint64_t mib = 1024 * 1024;
    // The entries total 6 MiB and 5 bytes. The zeros compress to far less, so the check must weigh
    // the unpacked sizes.
    ASSERT_TRUE(writeZip(dir / "bomb.zip", {{"small.txt", "first"},
                                            {"a.mp3", std::string(3 * mib, '\0')},
                                            {"b.bin", std::string(3 * mib, '\0')}}));
    writeFile(dir / "a.mp3", "the user's song");
    struct Case {
        uint64_t free;
        bool fits;
    } cases[] = {
        {Unzip::FreeSpaceReserve + 5 * mib, false},  // 6 MiB and a little do not fit in 5
        {6 * mib + 5, false},                        // they would fit only in the reserve
        {Unzip::FreeSpaceReserve + 7 * mib, true},
    };
    // The only case that fits, and so writes, runs last, so the first two cases each check an
    // untouched folder. With 6 MiB and 5 bytes free the entries fit exactly but leave nothing for
    // the reserve, so they are refused.
    for (const auto& c : cases) {
        FreeSpaceLimit limit(c.free);
        std::string error;
        EXPECT_EQ(Unzip::unzipFile(dir / "bomb.zip", dir.path(), true, std::nullopt, &error), c.fits)
            << c.free;
        if (c.fits) continue;
        EXPECT_NE(error.find("not enough free space"), std::string::npos) << error;
        EXPECT_EQ(readFile(dir / "a.mp3"), "the user's song");
        // Not even small.txt, the first and smallest entry, was written.
        EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"a.mp3", "bomb.zip"}));
    }
    // After the last case, a.mp3 has been replaced by the 3 MiB entry.
    EXPECT_EQ(readFile(dir / "a.mp3").size(), 3 * mib);
    EXPECT_EQ(readFile(dir / "small.txt"), "first");
}

TEST(Unzip, ProgressGrowsToTheWholeArchive) {
    ScratchDir dir;
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 20; ++i)
        entries.push_back({"f" + std::to_string(i), std::string(100000, char('a' + i))});
    ASSERT_TRUE(writeZip(dir / "a.zip", entries));
    // Entries with no bytes must still drive progress all the way to 1.
    ASSERT_TRUE(writeZip(dir / "empty-files.zip", {{"x", ""}, {"y", ""}, {"z", ""}}));
    for (const char* name : {"a.zip", "empty-files.zip"}) {
        std::vector<double> seen;
        EXPECT_TRUE(Unzip::unzipFile(dir / name, dir.path(), true, std::nullopt, nullptr,
                                     [&](double fraction) { seen.push_back(fraction); }));
        // There must be at least three reports that never fall, the first above 0 and the last
        // exactly 1.0.
        ASSERT_GE(seen.size(), 3u) << name;
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << name;
        EXPECT_GT(seen.front(), 0.0) << name;
        EXPECT_DOUBLE_EQ(seen.back(), 1.0) << name;
    }
}

// With a next-name rule nothing is replaced, not even by a file that takes an
// entry's name while the entry is being written: it goes to the next name
// when it is put in place.
TEST(Unzip, WithANameRuleAFileThatTakesTheNameMeanwhileIsKept) {
    ScratchDir dir;
    const std::string out = dir / "out";
    fs::create_directories(out);
    writeFile(out + "/taken.txt", "the user's");
    ASSERT_TRUE(writeZip(dir / "a.zip", {{"taken.txt", "entry one"}, {"race.txt", "entry two"}}));
    // The rule maps a taken name to the next name to try.
    auto rule = [](const std::string& name) { return "copy of " + name; };
    bool raced = false;
    // Progress comes while an entry is written, after its name was chosen:
    // past half of the bytes, race.txt is being written.
    auto meanwhile = [&](double fraction) {
        // Both entries are nine bytes, so a fraction above 0.5 comes only while race.txt, the
        // second entry, is being written; the callback acts only once.
        if (raced || fraction <= 0.5) return;
        raced = true;
        // The entry's name was already chosen as free, but the entry is not in place under it yet.
        EXPECT_FALSE(fs::exists(out + "/race.txt"));
        writeFile(out + "/race.txt", "came meanwhile");
    };
    std::string error;
    ASSERT_TRUE(Unzip::unzipFile(dir / "a.zip", out, true, std::nullopt, &error, meanwhile, rule)) << error;
    ASSERT_TRUE(raced);
    EXPECT_EQ(readFile(out + "/taken.txt"), "the user's");
    EXPECT_EQ(readFile(out + "/copy of taken.txt"), "entry one");
    // The file that arrived in the meantime is kept, and the entry goes to the name the rule gives
    // when it is put in place.
    EXPECT_EQ(readFile(out + "/race.txt"), "came meanwhile");
    EXPECT_EQ(readFile(out + "/copy of race.txt"), "entry two");
    EXPECT_EQ(listing(out),
              (std::vector<std::string>{"copy of race.txt", "copy of taken.txt", "race.txt", "taken.txt"}));
}
