// The two-way sync against the fake cloud service and a real Documents folder:
// the decision for each kind of difference, whole syncs, failures, the forced
// end, the last-sync list across accounts, and the status label.
#include <gtest/gtest.h>

#include "platform/ui/ActivityIndicator.h"
#include "tests/cloudsync/SyncTestSupport.h"

namespace tdl::testing {
namespace {

using Sync = SyncTest;

// What one file looks like on each side before a sync, and what the sync must do.
struct Row {
    const char* what;
    std::optional<double> local;    // local date (marked), none when absent
    std::optional<int64_t> remote;  // remote date, none when absent
    bool known;                     // in the last-sync list
    // The log lines the sync must write for this file, in order; an empty list means the two sides
    // count as in step.
    std::vector<std::string> tasks;
    // Whether the file exists on the local side and on the remote side after the sync.
    bool localAfter, remoteAfter;
    std::string bytesAfter;       // on every side where the file is
    std::string remoteName = "";  // when the service spells it otherwise
};

TEST_F(Sync, EachKindOfDifferenceGetsItsOneTask) {
    const std::string L = "local bytes", R = "remote bytes";
    // The rows cover the date tolerance (1.5 s apart counts as equal, 3 s apart does not), names
    // matched regardless of case, new files on either side, and deletions inferred from the
    // last-sync list. A file known from the last sync that is now on one side only was deleted on
    // the other side, so the deletion is carried across rather than the copy being restored.
    const std::vector<Row> rows = {
        {"dates 1.5 s apart are in step", T + 1.5, T, true, {}, true, true, ""},
        {"local 3 s later goes up over the remote revision",
         T + 3,
         T,
         true,
         {"Sync: Uploading file a b.txt, overwriting"},
         true,
         true,
         L},
        {"local 3 s later goes up over the revision of its name spelt in capitals",
         T + 3,
         T,
         true,
         {"Sync: Uploading file a b.txt, overwriting"},
         true,
         true,
         L,
         "A B.txt"},
        {"remote later comes down", T, T + 10, true, {"Sync: Downloading file a b.txt"}, true, true, R},
        {"new locally goes up", T, std::nullopt, false, {"Sync: Uploading file a b.txt, new"}, true, true, L},
        {"new remotely comes down",
         std::nullopt,
         T,
         false,
         {"Sync: Downloading file a b.txt"},
         true,
         true,
         R},
        {"known and only remote was deleted locally",
         std::nullopt,
         T,
         true,
         {"Sync: Deleting remote file a b.txt"},
         false,
         false,
         ""},
        {"known and only local was deleted remotely",
         T,
         std::nullopt,
         true,
         {"Sync: Deleting local file a b.txt"},
         false,
         false,
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Tearing down and setting up again gives each row a fresh Documents folder, fake service
        // and last-sync list.
        TearDown();
        SetUp();
        // The name contains a blank, so every row also checks that such names pass through
        // unchanged.
        const std::string name = "a b.txt";
        if (row.local) local(name, L, *row.local);
        // The remote copy may be spelt differently from the local name, as in the capitals row,
        // while the checks below look it up by the local spelling.
        if (row.remote) remote(row.remoteName.empty() ? name : row.remoteName, R, *row.remote);
        setKnown(row.known ? std::vector<std::string>{name} : std::vector<std::string>{});

        std::string end;
        // Returns the log lines and stores the label's final text in end.
        auto lines = syncAndLog(&end);
        EXPECT_EQ(end, NTBgDropboxSync::kDoneText);
        EXPECT_EQ(lines, row.tasks);
        EXPECT_EQ(FileManager::exists(documents(name)), row.localAfter);
        EXPECT_EQ(remoteBytes(name).has_value(), row.remoteAfter);
        // bytesAfter is empty when no side keeps the file, and in the in-step row, where each side
        // keeps its own different bytes.
        if (!row.bytesAfter.empty()) {
            EXPECT_EQ(readFile(documents(name)), row.bytesAfter);
            EXPECT_EQ(remoteBytes(name).value_or(""), row.bytesAfter);
        }
        // When both copies remain the file is in step: the local date is within 2 s of the
        // server's modification time, the file is marked, and it is the only name in the known
        // list. In every other row the one file is gone from both sides, so the known list is
        // empty.
        if (row.localAfter && row.remoteAfter) {
            // Both sides in step: the local date is the server's.
            EXPECT_LT(std::abs(localDate(name) - double(fake->file(kAccount, name)->serverModified)), 2);
            EXPECT_TRUE(marked(name));
            EXPECT_EQ(known(), std::set<std::string>{name});
        } else {
            EXPECT_TRUE(known().empty());
        }
    }
}

// Downloads give the local file the remote date, for example T + 100 for the clip, and a file that
// was new locally becomes marked.
TEST_F(Sync, ARemoteLaterFileTakesTheRemoteDateAndItsFlag) {
    local("clip.mp4", "old", T);
    remote("clip.mp4", "new", T + 100);
    remote("song.mp3", "tune", T + 50);
    EXPECT_EQ(sync(), NTBgDropboxSync::kDoneText);
    EXPECT_EQ(readFile(documents("clip.mp4")), "new");
    EXPECT_EQ(localDate("clip.mp4"), T + 100);
    EXPECT_EQ(localDate("song.mp3"), T + 50);
    EXPECT_TRUE(marked("song.mp3"));
}

// Only marked plain files whose names do not start with a dot take part. Unmarked files, hidden
// files, folders on either side and remote dot-files are all left where they are, and the known
// list holds only kept.txt.
TEST_F(Sync, WhatIsNotAPlainMarkedFileNeverTakesPart) {
    local("unmarked.txt", "u", T, false);
    local(".hidden", "h", T);
    FileManager::createDirectory(documents("folder"));
    mark("folder");
    fake->putFolder(kAccount, "remote folder");
    remote(".dotfile", "d", T);
    local("kept.txt", "k", T);
    remote("kept.txt", "k", T);

    auto lines = syncAndLog();
    // lines.front() is streamed only when the check fails, that is, when lines is not empty.
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_EQ(fake->fileNames(kAccount), (std::vector<std::string>{".dotfile", "kept.txt"}));
    EXPECT_EQ(localNames(), (std::set<std::string>{"folder", "kept.txt", "unmarked.txt"}));
    EXPECT_EQ(known(), std::set<std::string>{"kept.txt"});
    // A second sync has nothing to do either: the dot-file is not fetched again and again.
    EXPECT_TRUE(syncAndLog().empty());
    // No download request was made in either sync, so the remote dot-file was never fetched.
    EXPECT_EQ(fake->requestCount("/2/files/download"), 0u);
}

TEST_F(Sync, ARemoteFileNeverOverwritesAnUnmarkedLocalFileOfItsName) {
    local("notes.txt", "mine, not synced", T, false);
    remote("notes.txt", "from the cloud", T + 10);

    // The clash is resolved by renaming the remote copy, with "_" added before the extension, and
    // then downloading it under the new name. The unmarked local file keeps its bytes and stays
    // unmarked.
    auto lines = syncAndLog();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(
        lines[0],
        "Sync: Renaming remote file notes.txt to notes_.txt (a local file not under sync has its name)");
    EXPECT_EQ(lines[1], "Sync: Downloading file notes_.txt");
    EXPECT_EQ(readFile(documents("notes.txt")), "mine, not synced");
    EXPECT_FALSE(marked("notes.txt"));
    EXPECT_EQ(readFile(documents("notes_.txt")), "from the cloud");
    EXPECT_TRUE(marked("notes_.txt"));
    EXPECT_EQ(fake->fileNames(kAccount), std::vector<std::string>{"notes_.txt"});
    // After the rename both sides hold the same marked file, so a second sync writes nothing.
    EXPECT_TRUE(syncAndLog().empty());
}

TEST_F(Sync, AMixedFolderEndsEqualOnBothSides) {
    fake->setPageSize(2);  // the listing comes in several pages
    local("up new.mp4", "up", T);
    local("up newer.txt", "newer here", T + 30);
    remote("up newer.txt", "older there", T);
    local("gone remotely.txt", "x", T);
    remote("gone locally.txt", "y", T);
    remote("down new ünïcödé 日本.mp3", "down", T + 5);
    local("down newer.txt", "older here", T);
    remote("down newer.txt", "newer there", T + 40);
    local("same.txt", "same", T + 1);
    remote("same.txt", "same", T);
    remote("Case.TXT", "case", T);
    local("case.txt", "case", T + 0.5);
    setKnown({"gone remotely.txt", "gone locally.txt", "same.txt", "case.txt"});

    std::string end;
    auto lines = syncAndLog(&end);
    EXPECT_EQ(end, NTBgDropboxSync::kDoneText);
    // Six tasks: two uploads (new and newer), two downloads (new and newer), a local delete for
    // "gone remotely.txt" and a remote delete for "gone locally.txt". same.txt at 1 s apart and
    // case.txt against Case.TXT at 0.5 s apart count as in step and give no line.
    EXPECT_EQ(lines.size(), 6u);
    // The update count is 1 after a sync that changed files. The idle sync below leaves it at 1.
    EXPECT_EQ(updates, 1);

    const std::set<std::string> expected = {"up new.mp4",     "up newer.txt", "down new ünïcödé 日本.mp3",
                                            "down newer.txt", "same.txt",     "case.txt"};
    EXPECT_EQ(localNames(), expected);
    EXPECT_EQ(known(), expected);
    std::vector<std::string> remoteNames = fake->fileNames(kAccount);
    // Remote spellings may differ in case from the local ones (Case.TXT), so only the count is
    // compared here and the bytes are compared by local name.
    EXPECT_EQ(remoteNames.size(), expected.size());
    for (const auto& name : expected) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(marked(name));
        ASSERT_TRUE(remoteBytes(name));
        EXPECT_EQ(*remoteBytes(name), readFile(documents(name)));
    }
    EXPECT_EQ(readFile(documents("up newer.txt")), "newer here");
    EXPECT_EQ(readFile(documents("down newer.txt")), "newer there");

    // Equal now: the next sync lists once and does nothing.
    size_t listings = fake->requestCount("/2/files/list_folder");
    EXPECT_TRUE(syncAndLog(&end).empty());
    EXPECT_EQ(end, NTBgDropboxSync::kDoneText);
    EXPECT_EQ(fake->requestCount("/2/files/list_folder"), listings + 1);
    EXPECT_EQ(updates, 1);
}

TEST_F(Sync, AFlagSwitchedOffAfterASyncDeletesTheRemoteCopyOnly) {
    // Unmarking a synced file takes it out of the sync: its remote copy is deleted while the local
    // bytes stay.
    local("clip.mp4", "c", T);
    ASSERT_EQ(sync(), NTBgDropboxSync::kDoneText);
    ASSERT_TRUE(remoteBytes("clip.mp4"));
    mark("clip.mp4", false);
    EXPECT_EQ(syncAndLog(), std::vector<std::string>{"Sync: Deleting remote file clip.mp4"});
    EXPECT_FALSE(remoteBytes("clip.mp4"));
    EXPECT_EQ(readFile(documents("clip.mp4")), "c");
}

// Each failure ends the sync with "Failed " and loses nothing.
TEST_F(Sync, AFailureEndsTheSyncAndLosesNothing) {
    struct Case {
        const char* what;
        const char* path;
        int status;
        std::function<void()> setUp;
        std::function<void()> check;
    };
    // Each case makes one endpoint answer with the given status. The check asserts that the step
    // which failed left no trace.
    const std::vector<Case> cases = {
        {"listing refused by a server error", "/2/files/list_folder", 500,
         [this] { remote("down.txt", "d", T); },
         [this] { EXPECT_FALSE(FileManager::exists(documents("down.txt"))); }},
        {"a later page of the listing fails", "/2/files/list_folder/continue", 503,
         [this] {
             // With one file per listing page the sync needs continuation requests, and the second
             // page is where the failure lands.
             fake->setPageSize(1);
             for (const char* n : {"x.txt", "y.txt"}) {
                 local(n, n, T);
                 remote(n, n, T);
             }
             // Repeats kept.txt because setKnown replaces the list set in the loop.
             setKnown({"kept.txt", "x.txt", "y.txt"});
         },
         [this] {
             EXPECT_TRUE(FileManager::exists(documents("x.txt")));
             EXPECT_TRUE(FileManager::exists(documents("y.txt")));
         }},
        {"upload rate-limited", "/2/files/upload", 429,
         [this] {
             local("up.txt", "new", T + 100);
             remote("up.txt", "old", T);
         },
         [this] { EXPECT_EQ(remoteBytes("up.txt"), "old"); }},
        {"download fails", "/2/files/download", 502, [this] { remote("down.txt", "d", T); },
         [this] {
             EXPECT_FALSE(FileManager::exists(documents("down.txt")));
             EXPECT_FALSE(marked("down.txt"));
         }},
        {"remote delete fails", "/2/files/delete_v2", 500,
         [this] {
             remote("gone.txt", "g", T);
             setKnown({"kept.txt", "gone.txt"});
         },
         [this] { EXPECT_TRUE(remoteBytes("gone.txt")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        local("kept.txt", "k", T);
        remote("kept.txt", "k", T);
        setKnown({"kept.txt"});
        c.setUp();
        auto knownBefore = known();
        fake->failNext(c.path, c.status, 10, c.status == 429 ? 3 : 0);

        // sync() returns the label's final text, which must be the failure text.
        EXPECT_EQ(sync(), NTBgDropboxSync::kFailedText);
        c.check();
        EXPECT_TRUE(remoteBytes("kept.txt"));
        EXPECT_TRUE(FileManager::exists(documents("kept.txt")));
        // A failed sync counts no update.
        EXPECT_EQ(updates, 0);
        // Only the name whose deletion was under way has left the lis
        auto knownAfter = known();
        // gone.txt is the only name allowed to leave the list, since its deletion was under way.
        // Erasing it from the before-set lets one comparison serve every case; for cases without
        // gone.txt the erase changes nothing.
        knownBefore.erase("gone.txt");
        EXPECT_EQ(knownAfter, knownBefore);
    }
}

TEST_F(Sync, AFailedOrCutDownloadLeavesNoFlagAndNoPartialFile) {
    // A refused download and one cut half-way must each leave neither a flag nor a partial file.
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut half-way" : "refused");
        TearDown();
        SetUp();
        // 200000 bytes give a body long enough for the fake to cut part-way through.
        remote("movie.mp4", std::string(200000, 'm'), T);
        if (cut)
            fake->cutNextDownload();
        else
            fake->failNext("/2/files/download", 500);
        EXPECT_EQ(sync(), NTBgDropboxSync::kFailedText);
        EXPECT_FALSE(marked("movie.mp4"));
        // Documents may hold only an "Inbox" folder; any other name would be a leftover from the
        // failed download.
        EXPECT_TRUE(namesIn(documents()).empty() ||
                    namesIn(documents()) == std::vector<std::string>{"Inbox"});
        // The next sync fetches it whole and marks it.
        EXPECT_EQ(sync(), NTBgDropboxSync::kDoneText);
        EXPECT_EQ(readFile(documents("movie.mp4")), std::string(200000, 'm'));
        EXPECT_TRUE(marked("movie.mp4"));
    }
}

// If the Documents folder could not be read, every known remote file would look deleted locally.
// The sync must fail instead, keeping both the remote copy and the known list.
TEST_F(Sync, AnUnreadableDocumentsFolderFailsRatherThanDeletingRemotely) {
    remote("known.txt", "k", T);
    setKnown({"known.txt"});
    std::filesystem::remove_all(documents());
    // A plain file at the Documents path means it cannot be listed as a folder.
    writeFile(documents(), "not a folder");
    EXPECT_EQ(sync(), NTBgDropboxSync::kFailedText);
    EXPECT_TRUE(remoteBytes("known.txt"));
    EXPECT_EQ(known(), std::set<std::string>{"known.txt"});
}

// An expired access token leads to exactly one refresh, and the sync still finishes. Once the
// refresh token is revoked as well, the sync fails, nothing is uploaded and the local file stays.
TEST_F(Sync, AnExpiredTokenIsRefreshedOnceAndARevokedOneFails) {
    local("a.txt", "a", T);
    fake->expireAccessTokens(kAccount);
    EXPECT_EQ(sync(), NTBgDropboxSync::kDoneText);
    EXPECT_EQ(fake->refreshCount(), 1);
    EXPECT_TRUE(remoteBytes("a.txt"));

    local("b.txt", "b", T);
    fake->expireAccessTokens(kAccount);
    fake->revokeRefreshTokens(kAccount);
    EXPECT_EQ(sync(), NTBgDropboxSync::kFailedText);
    EXPECT_FALSE(remoteBytes("b.txt"));
    EXPECT_TRUE(FileManager::exists(documents("b.txt")));
}

TEST_F(Sync, ARelinkToAnotherAccountKeepsTheLocalFiles) {
    local("a.txt", "a", T);
    local("b.txt", "b", T);
    ASSERT_EQ(sync(), NTBgDropboxSync::kDoneText);
    ASSERT_EQ(known(), (std::set<std::string>{"a.txt", "b.txt"}));

    // The other account's tokens are issued by the fake, and the session is relinked to them.
    auto other = fake->issueTokens("dbid:other");
    session->linkWithTokens({other.accessToken, other.refreshToken, "dbid:other", 0});
    std::string end;
    auto lines = syncAndLog(&end);
    EXPECT_EQ(end, NTBgDropboxSync::kDoneText);
    // The last-sync list from the first account does not make the new account's missing files look
    // deleted: both files are uploaded as new, and the first account keeps its copies.
    EXPECT_EQ(lines, (std::vector<std::string>{"Sync: Uploading file a.txt, new",
                                               "Sync: Uploading file b.txt, new"}));
    EXPECT_EQ(localNames(), (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(fake->fileNames("dbid:other"), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(fake->fileNames(kAccount), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(Sync, AForcedEndDropsWhatArrivesLate) {
    local("a.txt", "a", T);
    // Holding the upload keeps the sync running, so the second start and the forced end happen
    // mid-run.
    fake->holdNext("/2/files/upload");
    NTBgDropboxSync::start();
    auto sync = NTBgDropboxSync::runningInstance();
    ASSERT_TRUE(sync);
    ASSERT_TRUE(RunLoop::runUntil([&] { return fake->heldCount() == 1; }));
    // A second start while one runs does nothing.
    NTBgDropboxSync::start();
    EXPECT_EQ(NTBgDropboxSync::runningInstance(), sync);
    // Still one listing, so the second start began no sync of its own.
    EXPECT_EQ(fake->requestCount("/2/files/list_folder"), 1u);

    auto label = sync->workingLabel();
    ASSERT_TRUE(label);
    // The forced end clears the running instance and the client, and removes the label at once
    // without showing the end text.
    NTBgDropboxSync::forceStopIfRunning();
    EXPECT_FALSE(NTBgDropboxSync::runningInstance());
    EXPECT_FALSE(sync->client());
    EXPECT_FALSE(label->superview());
    EXPECT_FALSE(sync->workingLabel());

    fake->release();
    RunLoop::runFor(0.3);
    // The local date is still T and no listing or known-list change followed, so the upload's late
    // answer was dropped.
    EXPECT_EQ(localDate("a.txt"), T);  // the upload's answer changed nothing
    EXPECT_EQ(fake->requestCount("/2/files/list_folder"), 1u);
    EXPECT_TRUE(known().empty());
    EXPECT_EQ(updates, 0);
}

TEST_F(Sync, NothingRunsWithoutALinkedAccount) {
    session->unlink();
    local("a.txt", "a", T);
    // Without a linked account, start creates no instance, adds no label to the window and sends
    // no request.
    NTBgDropboxSync::start();
    EXPECT_FALSE(NTBgDropboxSync::runningInstance());
    EXPECT_TRUE(window->subviews().empty());
    EXPECT_EQ(fake->requestCount("/2/files/list_folder"), 0u);
}

TEST_F(Sync, ClearingTheLastSyncDataMakesEveryFileNewAgain) {
    local("a.txt", "a", T);
    ASSERT_EQ(sync(), NTBgDropboxSync::kDoneText);
    NTBgDropboxSync::clearLastSyncData();
    EXPECT_FALSE(UserDefaults::standard().objectForKey(NTBgDropboxSync::kLastSyncFilesKey));
    // With the list cleared, a missing local copy no longer means "delete remotely": the remote
    // file looks new and is downloaded.
    std::filesystem::remove(documents("a.txt"));
    // Not known any more: the remote copy comes back instead of being deleted.
    EXPECT_EQ(syncAndLog(), std::vector<std::string>{"Sync: Downloading file a.txt"});
    EXPECT_TRUE(remoteBytes("a.txt"));
}

TEST_F(Sync, TheTokenNeverReachesThePreferencesOrTheLog) {
    local("a.txt", "a", T);
    remote("b.txt", "b", T);
    // Expiring the token forces a refresh, so newly issued tokens pass through the code as well.
    // Neither token nor the account id may appear in the log or in the flushed preferences file
    // under the test home.
    fake->expireAccessTokens(kAccount);
    std::string log = logOf([&] { EXPECT_EQ(sync(), NTBgDropboxSync::kDoneText); });
    UserDefaults::standard().synchronize();
    std::string prefs =
        readFile(FileManager::join(home_, std::string("Library/Preferences/") + UserDefaults::kFileName));
    ASSERT_FALSE(prefs.empty());
    for (const std::string& secret : {tokens.accessToken, tokens.refreshToken}) {
        EXPECT_EQ(log.find(secret), std::string::npos);
        EXPECT_EQ(prefs.find(secret), std::string::npos);
    }
    EXPECT_EQ(prefs.find(kAccount), std::string::npos);
}

TEST_F(Sync, TheLabelSlidesInShowsTheEndAndSlidesOut) {
    NTBgDropboxSync::start();
    auto sync = NTBgDropboxSync::runningInstance();
    ASSERT_TRUE(sync);
    auto label = sync->workingLabel();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->superview(), window);
    // The label is 120 wide and rests at x -10, so 10 points of its rounded left edge stay off
    // screen; it leaves at x -120, fully out of view.
    EXPECT_EQ(label->frame(), Rect(-10, 400, 120, 30));
    EXPECT_EQ(label->text(), NTBgDropboxSync::kWorkingText);
    EXPECT_EQ(label->textAlignment(), TextAlignment::Right);
    EXPECT_EQ(label->cornerRadius(), 10);
    ASSERT_EQ(label->subviews().size(), 1u);
    auto spinner = std::dynamic_pointer_cast<ActivityIndicator>(label->subviews()[0]);
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isAnimatingSpinner());
    EXPECT_EQ(spinner->frame(), Rect(15, 5, 20, 20));

    // The client being cleared marks the end of the sync. The label then shows the end text, is
    // still attached after 0.3 s, and is removed within 2 s.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !sync->client(); }));
    EXPECT_EQ(label->text(), NTBgDropboxSync::kDoneText);
    EXPECT_EQ(label->superview(), window);  // the end shows for half a second
    RunLoop::runFor(0.3);
    EXPECT_EQ(label->superview(), window);
    ASSERT_TRUE(RunLoop::runUntil([&] { return !label->superview(); }, 2));
    EXPECT_EQ(label->frame(), Rect(-120, 400, 120, 30));
    EXPECT_FALSE(sync->workingLabel());
}

TEST_F(Sync, WithAnimationsTheLabelMovesFromOffScreenAndLeavesOnlyWhenOut) {
    View::setAnimationsEnabled(true);
    // i() gives an instance without starting a sync, so the label's show and hide are tested on
    // their own.
    auto sync = NTBgDropboxSync::i();
    sync->showWorking();
    auto label = sync->workingLabel();
    ASSERT_TRUE(label);
    // The model is where the label ends; what shows starts fully off the left edge.
    EXPECT_EQ(label->frame(), Rect(-10, 400, 120, 30));
    EXPECT_TRUE(label->isAnimating());
    // The shown frame starts at x -120, fully off the left edge, so it must be at -100 or further
    // left while moving.
    EXPECT_LE(label->presentationFrame().x(), -100);
    ASSERT_TRUE(RunLoop::runUntil([&] { return !label->isAnimating(); }, 2));
    EXPECT_EQ(label->presentationFrame(), Rect(-10, 400, 120, 30));

    sync->hideWorking();
    EXPECT_EQ(label->frame(), Rect(-120, 400, 120, 30));
    EXPECT_EQ(label->superview(), window);  // still sliding out
    // Right after hideWorking the shown frame is still close to its resting x of -10, though the
    // model frame is already at -120.
    EXPECT_GT(label->presentationFrame().x(), -30);
    ASSERT_TRUE(RunLoop::runUntil([&] { return !label->superview(); }, 2));
    EXPECT_FALSE(sync->workingLabel());
}

}  // namespace
}  // namespace tdl::testing
