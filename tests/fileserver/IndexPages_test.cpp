/*
 * Tests IndexPages, which builds a page for a DocumentRoot once, hands the same bytes to every
 * concurrent reader and keeps them while no folder below changes. The fixture's builder lists
 * every entry below the root and counts its calls, so a steady count tells a kept page from a
 * rebuilt one. A page is kept only when its folders are older than its build by the margin
 * awaitSettled waits out, so tests that expect keeping wait first.
 */
#include "fileserver/IndexPages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "tests/platform/net/ServerTestSupport.h"

using tdl::IndexPages;
using tdl::test::writeFile;

namespace {

// Waits until every folder below root was last changed more than the time a
// page needs to be kept (two seconds), so that the next page built is kept.
void awaitSettled(const std::string& root) {
    time_t latest = 0;
    // Breadth-first over all subfolders: find appends children to the vector being walked.
    // Indexing rather than iterators is needed because push_back may reallocate.
    std::vector<std::string> folders = {root};
    for (size_t i = 0; i < folders.size(); ++i) {
        struct stat st {};
        if (stat(folders[i].c_str(), &st) == 0)
            latest = std::max({latest, st.st_mtim.tv_sec, st.st_ctim.tv_sec});
        std::string cmd = "find '" + folders[i] + "' -mindepth 1 -maxdepth 1 -type d";
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char line[4096];
            while (fgets(line, sizeof line, p)) {
                std::string s(line);
                if (!s.empty() && s.back() == '\n') s.pop_back();
                folders.push_back(s);
            }
            pclose(p);
        }
    }
    while (time(nullptr) <= latest + 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

class IndexPagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mkdir(folder_.inRoot("Music").c_str(), 0755);
        mkdir(folder_.inRoot("Music/Deep").c_str(), 0755);
        writeFile(folder_.inRoot("clip.mp4"), "c");
        writeFile(folder_.inRoot("Music/Deep/song.mp3"), "s");
        root_ = tdl::DocumentRoot::open(folder_.root());
        ASSERT_TRUE(root_);
    }
    // The page: every entry's path, as the index lists them; counts the builds.
    IndexPages::Builder builder() {
        // Records every folder's relative path in *folders. It returns one line per entry, folders
        // ending in '/'.
        return [this](std::vector<std::string>* folders) {
            ++builds_;
            std::string out;
            root_->enumerate("", [&](const std::string& rel, bool isDirectory) {
                if (isDirectory) folders->push_back(rel);
                out += rel + (isDirectory ? "/" : "") + "\n";
            });
            return out;
        };
    }
    tdl::test::ScratchFolder folder_;
    std::shared_ptr<const tdl::DocumentRoot> root_;
    std::atomic<int> builds_{0};
};

TEST_F(IndexPagesTest, OnePageIsBuiltForManyReadersAndTheSameBytesAreShared) {
    awaitSettled(folder_.root());
    IndexPages pages;
    std::vector<std::shared_ptr<const std::string>> got(16);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < got.size(); ++i)
        readers.emplace_back([&, i] { got[i] = pages.page(*root_, "", builder()); });
    for (auto& t : readers) t.join();
    EXPECT_EQ(builds_, 1);
    for (const auto& p : got) EXPECT_EQ(p.get(), got.front().get());
    // Entries appear in the order enumerate gives, "Music/" and its contents before "clip.mp4".
    EXPECT_EQ(*got.front(), "Music/\nMusic/Deep/\nMusic/Deep/song.mp3\nclip.mp4\n");
}

TEST_F(IndexPagesTest, AKeptPageGivesWayToANewOneWhenAnyFolderBelowChanges) {
    IndexPages pages;
    struct Case {
        const char* label;
        std::function<void()> change;
        const char* page;
    } cases[] = {
        {"a file added two folders down", [&] { writeFile(folder_.inRoot("Music/Deep/new.mp3"), "n"); },
         "Music/\nMusic/Deep/\nMusic/Deep/new.mp3\nMusic/Deep/song.mp3\nclip.mp4\n"},
        {"a file removed at the top", [&] { unlink(folder_.inRoot("clip.mp4").c_str()); },
         "Music/\nMusic/Deep/\nMusic/Deep/new.mp3\nMusic/Deep/song.mp3\n"},
        {"a folder renamed",
         [&] { rename(folder_.inRoot("Music/Deep").c_str(), folder_.inRoot("Music/Deeper").c_str()); },
         "Music/\nMusic/Deeper/\nMusic/Deeper/new.mp3\nMusic/Deeper/song.mp3\n"},
    };
    // The cases build on each other, e.g. the file added in the first case is still listed in the
    // second and third. Each round waits, builds, checks that a second call is served from the
    // kept page, then changes something.
    for (const auto& k : cases) {
        awaitSettled(folder_.root());
        pages.page(*root_, "", builder());
        int before = builds_;
        pages.page(*root_, "", builder());
        EXPECT_EQ(builds_, before) << k.label << ": the kept page was built again";
        k.change();
        // The change comes right after the build, with no wait, and the next page must show it at
        // once.
        EXPECT_EQ(*pages.page(*root_, "", builder()), k.page) << k.label;
    }
}

TEST_F(IndexPagesTest, APageOfAFolderJustChangedIsNotKept) {
    // Changed within the same tick of the clock as the build, the folder could
    // change again unseen: such a page serves its own request only.
    IndexPages pages;
    // SetUp has just written the folders and nothing waits here, so neither page is kept and both
    // calls build.
    pages.page(*root_, "", builder());
    pages.page(*root_, "", builder());
    EXPECT_EQ(builds_, 2);
}

}  // namespace
