// Emptying the remote folder: its outcomes, reported once, and the time-out.
#include <gtest/gtest.h>

#include "tests/cloudsync/SyncTestSupport.h"

namespace tdl::testing {
namespace {

class Clearer : public SyncTest {
  protected:
    // Runs doClear: and waits for its answers; every answer it gave.
    std::vector<bool> clear(double seconds = 10) {
        auto answers = std::make_shared<std::vector<bool>>();
        DropboxClearer::doClear([answers](bool ok) { answers->push_back(ok); });
        RunLoop::runUntil([&] { return !answers->empty(); }, seconds);
        // Anything late would come now.
        RunLoop::runFor(0.2);
        return *answers;
    }
};

TEST_F(Clearer, WithoutALinkedAccountThereIsNothingToClear) {
    session->unlink();
    bool answered = false, result = false;
    DropboxClearer::doClear([&](bool ok) { answered = true, result = ok; });
    EXPECT_TRUE(answered);  // at once
    EXPECT_TRUE(result);
    EXPECT_EQ(fake->requestCount("/2/files/list_folder"), 0u);
}

TEST_F(Clearer, AnEmptyFolderIsClearAfterItsListing) {
    EXPECT_EQ(clear(), std::vector<bool>{true});
    EXPECT_EQ(fake->requestCount("/2/files/list_folder"), 1u);
    EXPECT_EQ(fake->requestCount("/2/files/delete_v2"), 0u);
}

TEST_F(Clearer, EveryFileAndFolderIsDeleted) {
    fake->setPageSize(2);
    for (const char* name : {"a.mp4", "b c.txt", "ü.mp3", ".hidden"}) remote(name, name, T);
    fake->putFolder(kAccount, "folder");
    local("a.mp4", "local copy", T);

    EXPECT_EQ(clear(), std::vector<bool>{true});
    EXPECT_TRUE(fake->fileNames(kAccount).empty());
    EXPECT_TRUE(fake->folderNames(kAccount).empty());
    EXPECT_EQ(fake->requestCount("/2/files/delete_v2"), 5u);
    EXPECT_EQ(readFile(documents("a.mp4")), "local copy");  // only the remote side is cleared
}

TEST_F(Clearer, AFailedDeleteOrListingAnswersNoOnce) {
    struct Case {
        const char* path;
        int status;
    } cases[] = {{"/2/files/delete_v2", 500}, {"/2/files/list_folder", 503}, {"/2/files/list_folder", 429}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TearDown();
        SetUp();
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) remote(name, name, T);
        fake->failNext(c.path, c.status);
        EXPECT_EQ(clear(), std::vector<bool>{false});
    }
}

TEST_F(Clearer, NoAnswerInTimeIsAFailure) {
    EXPECT_EQ(DropboxClearer::kTimeoutSeconds, 30);
    DropboxClearer::setTimeoutForTesting(0.3);
    remote("a.txt", "a", T);
    fake->holdNext("/2/files/list_folder");
    EXPECT_EQ(clear(), std::vector<bool>{false});
    // The listing that comes after the time-out deletes nothing and says nothing.
    fake->release();
    RunLoop::runFor(0.3);
    EXPECT_EQ(fake->fileNames(kAccount), std::vector<std::string>{"a.txt"});
}

}  // namespace
}  // namespace tdl::testing
