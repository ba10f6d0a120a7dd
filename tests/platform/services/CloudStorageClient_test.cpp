// The cloud-storage client against the fake service on loopback: whole
// listings over several pages, uploads by revision and through upload
// sessions, downloads that take the destination's place only when complete,
// deletes and moves, the service's refusals, the token refresh, and silence
// once the delegate is gone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/platform/services/CloudStorageTestSupport.h"

namespace tdl::testing {
namespace {

using CloudStorageClientTest = CloudStorageTest;

// Five files and a folder, with a page size of 2, need three pages: one list_folder call and two
// continue calls. The delegate still hears once, with all six entries.
TEST_F(CloudStorageClientTest, AListingFollowsTheCursorUntilTheFolderIsWhole) {
    link();
    fake->setPageSize(2);
    for (const char* name : {"a.mp3", "b.mp4", "c.pdf", "d.txt", "e.zip"})
        fake->putFile(kAccount, name, name);
    fake->putFolder(kAccount, "Sub");
    auto delegate = std::make_shared<RecordingDelegate>();
    auto c = client(delegate);
    c->loadMetadata("/");
    ASSERT_TRUE(delegate->waitFor(1));
    ASSERT_EQ(delegate->events, std::vector<std::string>{"loaded"});
    const auto& folder = *delegate->metadata;
    EXPECT_TRUE(folder.isDirectory);
    ASSERT_EQ(folder.contents.size(), 6u);
    int folders = 0;
    for (auto& e : folder.contents) {
        if (e.isDirectory) {
            ++folders;
            EXPECT_EQ(e.path, "/Sub");
            continue;
        }
        EXPECT_EQ(e.path, "/" + e.name);
        EXPECT_FALSE(e.rev.empty());
        // Each file's content is its own name, so its size equals the length of its name.
        EXPECT_EQ(e.totalBytes, e.name.size());
        // No date was given for these files, so the modified time must be within 30 seconds of
        // now.
        EXPECT_NEAR(e.lastModifiedDate, double(time(nullptr)), 30);
    }
    EXPECT_EQ(folders, 1);
    EXPECT_EQ(fake->requestCount("/2/files/list_folder"), 1u);
    EXPECT_EQ(fake->requestCount("/2/files/list_folder/continue"), 2u);
    // No request is still counted on the client once the listing has reported.
    EXPECT_EQ(c->requestCount(), 0u);
}

// The second page fails with 503. The folder is then reported as one Server failure and never as a
// partial listing.
TEST_F(CloudStorageClientTest, APageThatFailsMakesTheWholeListingFail) {
    link();
    fake->setPageSize(2);
    for (const char* name : {"a", "b", "c", "d", "e"}) fake->putFile(kAccount, name, name);
    fake->failNext("/2/files/list_folder/continue", 503);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto c = client(delegate);
    c->loadMetadata("/");
    ASSERT_TRUE(delegate->waitFor(1));
    // The extra wait shows that no later event, such as "loaded", follows the failure.
    RunLoop::runFor(0.2);
    EXPECT_EQ(delegate->events, std::vector<std::string>{"loadFailed"});
    EXPECT_EQ(delegate->error->kind, CloudStorageError::Kind::Server);
}

// The service's refusals, each as the error kind the caller decides by.
TEST_F(CloudStorageClientTest, RefusalsBecomeErrorsOfTheirKind) {
    link();
    struct Case {
        int status;
        int retryAfter;
        CloudStorageError::Kind kind;
    };
    for (const Case& k : std::vector<Case>{{429, 7, CloudStorageError::Kind::RateLimited},
                                           {500, 0, CloudStorageError::Kind::Server},
                                           {503, 0, CloudStorageError::Kind::Server},
                                           {400, 0, CloudStorageError::Kind::BadRequest}}) {
        SCOPED_TRACE(k.status);
        // The 429 row sends a Retry-After of 7 seconds that the error must report in
        // retryAfterSeconds. The other rows send none and expect 0.
        fake->failNext("/2/files/list_folder", k.status, 1, k.retryAfter);
        auto delegate = std::make_shared<RecordingDelegate>();
        auto c = client(delegate);
        c->loadMetadata("");
        ASSERT_TRUE(delegate->waitFor(1));
        EXPECT_EQ(delegate->events, std::vector<std::string>{"loadFailed"});
        EXPECT_EQ(delegate->error->kind, k.kind);
        EXPECT_EQ(delegate->error->status, k.status);
        EXPECT_EQ(delegate->error->retryAfterSeconds, k.retryAfter);
    }
    // Nothing listening: a network error, not a hang.
    Config::set("DropboxAPIURL", "http://127.0.0.1:9");
    // A separate session is built from the changed setting and linked with made-up tokens, so the
    // call fails at the network and not at linking.
    auto unreachable = std::make_shared<CloudStorageSession>(CloudStorageConfiguration::fromConfig());
    unreachable->linkWithTokens({"t", "r", kAccount, 0});
    auto delegate = std::make_shared<RecordingDelegate>();
    auto c = CloudStorageClient::create(unreachable);
    c->setDelegate(delegate);
    c->loadMetadata("/");
    ASSERT_TRUE(delegate->waitFor(1));
    EXPECT_EQ(delegate->error->kind, CloudStorageError::Kind::Network);
}

// With no parent revision an upload only adds, so an existing name is a Conflict. A parent
// revision replaces the file only when it is the latest. A missing local file fails as LocalFile
// before anything is sent.
TEST_F(CloudStorageClientTest, UploadsAddOrReplaceARevisionAndNeverOverwriteBlindly) {
    link();
    std::string source = path("clip.mp4");
    writeFile(source, "first");
    auto delegate = std::make_shared<RecordingDelegate>();
    auto c = client(delegate);

    c->uploadFile("clip.mp4", "/", std::nullopt, source);
    ASSERT_TRUE(delegate->waitFor(1));
    ASSERT_EQ(delegate->events.back(), "uploaded /clip.mp4");
    // firstRev is used as the parent twice: once while it is current, which succeeds, and once
    // after it has been replaced, which conflicts.
    std::string firstRev = delegate->metadata->rev;
    EXPECT_EQ(fake->file(kAccount, "clip.mp4")->bytes, "first");
    // The reported date is the service's modified time, not the local file's.
    EXPECT_EQ(delegate->metadata->lastModifiedDate, double(fake->file(kAccount, "clip.mp4")->serverModified));

    // Adding over an existing file is a conflict: nothing is renamed or replaced.
    writeFile(source, "second");
    c->uploadFile("clip.mp4", "/", std::nullopt, source);
    ASSERT_TRUE(delegate->waitFor(2));
    EXPECT_EQ(delegate->events.back(), "uploadFailed /clip.mp4");
    EXPECT_EQ(delegate->error->kind, CloudStorageError::Kind::Conflict);
    EXPECT_EQ(fake->fileNames(kAccount), std::vector<std::string>{"clip.mp4"});

    // The latest revision as parent replaces it; an older one is a conflict.
    c->uploadFile("clip.mp4", "/", firstRev, source);
    ASSERT_TRUE(delegate->waitFor(3));
    EXPECT_EQ(delegate->events.back(), "uploaded /clip.mp4");
    EXPECT_EQ(fake->file(kAccount, "clip.mp4")->bytes, "second");
    c->uploadFile("clip.mp4", "/", firstRev, source);
    ASSERT_TRUE(delegate->waitFor(4));
    EXPECT_EQ(delegate->events.back(), "uploadFailed /clip.mp4");
    EXPECT_EQ(delegate->error->kind, CloudStorageError::Kind::Conflict);

    // A missing source fails without a request.
    size_t before = fake->requestCount("/2/files/upload");
    c->uploadFile("gone.mp4", "/", std::nullopt, path("gone.mp4"));
    ASSERT_TRUE(delegate->waitFor(5));
    EXPECT_EQ(delegate->events.back(), "uploadFailed /gone.mp4");
    EXPECT_EQ(delegate->error->kind, CloudStorageError::Kind::LocalFile);
    EXPECT_EQ(fake->requestCount("/2/files/upload"), before);
}

// The 2500-byte file takes exactly one start, one append and one finish. The 1000-byte file still
// goes up in one plain upload, so both paths run in one test.
TEST_F(CloudStorageClientTest, AFileAboveTheLimitGoesUpInAnUploadSession) {
    link();
    CloudStorageClient::setUploadLimitsForTesting(1000, 1024);
    std::string bytes;
    // The bytes depend on their position, so chunks sent out of order or twice would not compare
    // equal.
    for (int i = 0; i < 2500; ++i) bytes += static_cast<char>('a' + i % 26);
    writeFile(path("big.bin"), bytes);
    writeFile(path("small.bin"), bytes.substr(0, 1000));
    auto delegate = std::make_shared<RecordingDelegate>();
    auto c = client(delegate);
    c->uploadFile("big.bin", "/", std::nullopt, path("big.bin"));
    c->uploadFile("small.bin", "/", std::nullopt, path("small.bin"));
    ASSERT_TRUE(delegate->waitFor(2));
    EXPECT_EQ(fake->file(kAccount, "big.bin")->bytes, bytes);
    EXPECT_EQ(fake->file(kAccount, "small.bin")->bytes, bytes.substr(0, 1000));
    EXPECT_EQ(fake->requestCount("/2/files/upload_session/start"), 1u);
    EXPECT_EQ(fake->requestCount("/2/files/upload_session/append_v2"), 1u);
    EXPECT_EQ(fake->requestCount("/2/files/upload_session/finish"), 1u);
    EXPECT_EQ(fake->requestCount("/2/files/upload"), 1u);  // the small one
}

// A cut download leaves the old file and nothing beside it. A complete one replaces it in place,
// keeps the service's date and revision, and is readable by others.
TEST_F(CloudStorageClientTest, ADownloadTakesTheDestinationsPlaceOnlyWhenComplete) {
    link();
    std::string bytes(300000, 'x');
    // Every seventh byte differs, so a shifted or repeated chunk would not compare equal.
    for (size_t i = 0; i < bytes.size(); i += 7) bytes[i] = 'y';
    auto stored = fake->putFile(kAccount, "song.mp3", bytes, 1500000000);
    FileManager::createDirectory(path("docs"));
    std::string destination = path("docs/song.mp3");
    writeFile(destination, "old");
    auto delegate = std::make_shared<RecordingDelegate>();
    auto c = client(delegate);

    // Cut half-way: the old file stays as it was and nothing else is left.
    fake->cutNextDownload();
    c->loadFile("/song.mp3", destination);
    ASSERT_TRUE(delegate->waitFor(1));
    EXPECT_EQ(delegate->events.back(), "downloadFailed /song.mp3");
    EXPECT_EQ(readFile(destination), "old");
    EXPECT_EQ(namesIn(path("docs")), std::vector<std::string>{"song.mp3"});

    c->loadFile("/song.mp3", destination);
    ASSERT_TRUE(delegate->waitFor(2));
    EXPECT_EQ(delegate->events.back(), "downloaded " + destination);
    EXPECT_EQ(readFile(destination), bytes);
    EXPECT_EQ(delegate->metadata->lastModifiedDate, 1500000000.0);
    EXPECT_EQ(delegate->metadata->rev, stored.rev);
    EXPECT_EQ(namesIn(path("docs")), std::vector<std::string>{"song.mp3"});
    EXPECT_EQ(std::filesystem::status(destination).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::others_read);

    // A missing remote file: not found, and the local file untouched.
    c->loadFile("/gone.mp3", path("docs/gone.mp3"));
    ASSERT_TRUE(delegate->waitFor(3));
    EXPECT_EQ(delegate->events.back(), "downloadFailed /gone.mp3");
    EXPECT_EQ(delegate->error->kind, CloudStorageError::Kind::NotFound);
    EXPECT_EQ(namesIn(path("docs")), std::vector<std::string>{"song.mp3"});
}

// Deleting a file or a folder works. Deleting again fails as NotFound. Moving onto an existing
// name fails as Conflict and leaves both files as they were.
TEST_F(CloudStorageClientTest, DeletesAndMoves) {
    link();
    fake->putFile(kAccount, "a.txt", "a");
    fake->putFile(kAccount, "b.txt", "b");
    fake->putFolder(kAccount, "Folder");
    auto delegate = std::make_shared<RecordingDelegate>();
    auto c = client(delegate);
    c->deletePath("/a.txt");
    c->deletePath("/Folder");
    ASSERT_TRUE(delegate->waitFor(2));
    // The two deletes run at once and may report in either order, so the events are sorted before
    // comparing.
    std::sort(delegate->events.begin(), delegate->events.end());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"deleted /Folder", "deleted /a.txt"}));
    c->deletePath("/a.txt");
    ASSERT_TRUE(delegate->waitFor(3));
    EXPECT_EQ(delegate->events.back(), "deleteFailed /a.txt");
    EXPECT_EQ(delegate->error->kind, CloudStorageError::Kind::NotFound);

    c->moveFrom("/b.txt", "/b (1).txt");
    ASSERT_TRUE(delegate->waitFor(4));
    EXPECT_EQ(delegate->events.back(), "moved /b.txt /b (1).txt");
    fake->putFile(kAccount, "c.txt", "c");
    c->moveFrom("/c.txt", "/b (1).txt");
    ASSERT_TRUE(delegate->waitFor(5));
    EXPECT_EQ(delegate->events.back(), "moveFailed /c.txt");
    EXPECT_EQ(delegate->error->kind, CloudStorageError::Kind::Conflict);
    EXPECT_EQ(fake->fileNames(kAccount), (std::vector<std::string>{"b (1).txt", "c.txt"}));
}

// A name with accents, a symbol, CJK characters, an en dash, spaces and DEL goes up and comes back
// byte for byte, as the name and as the downloaded content.
TEST_F(CloudStorageClientTest, NamesOutsideAsciiAndWithSpacesTravelEscapedAndComeBackTheSame) {
    link();
    const std::string name = "Café ☕ 名前 – x\x7f.txt";
    writeFile(path("source"), "bytes");
    auto delegate = std::make_shared<RecordingDelegate>();
    auto c = client(delegate);
    c->uploadFile(name, "/", std::nullopt, path("source"));
    ASSERT_TRUE(delegate->waitFor(1));
    ASSERT_EQ(delegate->events.back(), "uploaded /" + name);
    EXPECT_EQ(fake->fileNames(kAccount), std::vector<std::string>{name});
    c->loadFile("/" + name, path("back"));
    ASSERT_TRUE(delegate->waitFor(2));
    EXPECT_EQ(readFile(path("back")), "bytes");
    EXPECT_EQ(delegate->metadata->name, name);

    std::string header = CloudStorageClient::headerJSON({{"path", "/é\x7f"}});
    EXPECT_EQ(header, R"({"path":"/\u00e9\u007f"})");
    // Bytes that are no UTF-8 are replaced, never thrown over.
    EXPECT_NE(CloudStorageClient::headerJSON({{"path", std::string("/\xff")}}).find("\\ufffd"),
              std::string::npos);
}

// Both calls start with an expired token and share one refresh. The new access token is on the
// session and in the secret store, and the refresh token is unchanged.
TEST_F(CloudStorageClientTest, AnExpiredTokenIsRefreshedOnceAndKept) {
    auto first = link();
    fake->putFile(kAccount, "a.txt", "a");
    fake->expireAccessTokens(kAccount);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto c = client(delegate);
    // Two calls at once share one refresh.
    c->loadMetadata("/");
    c->loadFile("/a.txt", path("a.txt"));
    ASSERT_TRUE(delegate->waitFor(2));
    std::sort(delegate->events.begin(), delegate->events.end());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"downloaded " + path("a.txt"), "loaded"}));
    EXPECT_EQ(fake->refreshCount(), 1);
    EXPECT_NE(session->accessToken(), first.accessToken);
    // The new token is what the store keeps.
    auto kept = CloudStorageTokens::fromJSON(*CloudStorageKeychain::shared().secret("fakeappkey"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->accessToken, session->accessToken());
    EXPECT_EQ(kept->refreshToken, first.refreshToken);
}

// A call refused with the old token after another call's refresh has ended
// (the two did not overlap) is sent again with the new one: still one refresh.
TEST_F(CloudStorageClientTest, ACallRefusedWithATokenRenewedMeanwhileIsSentAgainWithoutARefresh) {
    link();
    fake->putFile(kAccount, "a.txt", "a");
    fake->expireAccessTokens(kAccount);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto c = client(delegate);
    // Holding the download keeps its request, sent with the expired token, in flight while
    // loadMetadata refreshes. Its 401 therefore arrives after the refresh has ended.
    fake->holdNext("/2/files/download");
    c->loadFile("/a.txt", path("a.txt"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return fake->server().blockedCount() == 1; }, 10));
    c->loadMetadata("/");
    ASSERT_TRUE(delegate->waitFor(1));
    EXPECT_EQ(delegate->events, std::vector<std::string>{"loaded"});
    EXPECT_EQ(fake->refreshCount(), 1);

    fake->release();  // answered 401: its token expired before the refresh
    ASSERT_TRUE(delegate->waitFor(2));
    EXPECT_EQ(delegate->events.back(), "downloaded " + path("a.txt"));
    // Still one refresh: the refused call is sent again with the token the session now holds,
    // without refreshing again.
    EXPECT_EQ(fake->refreshCount(), 1);
}

// A 401 on the first try and again after a good refresh fails as Unauthorized, after one refresh
// and two requests. When the refresh itself is refused, the session unlinks, reports the account
// through onAuthorizationFailure and removes the stored secret. Later calls fail as NotLinked
// without sending anything.
TEST_F(CloudStorageClientTest, ARefusedAuthorisationFailsAfterOneRefresh) {
    std::vector<std::string> refusedUsers;
    session->onAuthorizationFailure = [&](const std::string& user) { refusedUsers.push_back(user); };
    link();
    auto delegate = std::make_shared<RecordingDelegate>();
    auto c = client(delegate);

    // Refused again after a good refresh: one refresh, then the failure.
    fake->failNext("/2/files/list_folder", 401, 2);
    c->loadMetadata("/");
    ASSERT_TRUE(delegate->waitFor(1));
    EXPECT_EQ(delegate->events.back(), "loadFailed");
    EXPECT_EQ(delegate->error->kind, CloudStorageError::Kind::Unauthorized);
    EXPECT_EQ(fake->refreshCount(), 1);
    EXPECT_EQ(fake->requestCount("/2/files/list_folder"), 2u);

    // A refresh that is itself refused unlinks the account and says who.
    fake->expireAccessTokens(kAccount);
    fake->revokeRefreshTokens(kAccount);
    refusedUsers.clear();
    c->loadMetadata("/");
    ASSERT_TRUE(delegate->waitFor(2));
    EXPECT_EQ(delegate->events.back(), "loadFailed");
    EXPECT_EQ(delegate->error->kind, CloudStorageError::Kind::Unauthorized);
    EXPECT_FALSE(session->isLinked());
    EXPECT_EQ(refusedUsers, std::vector<std::string>{kAccount});
    EXPECT_FALSE(CloudStorageKeychain::shared().secret("fakeappkey"));

    // Unlinked: nothing more is sent.
    size_t before = fake->server().requestCount();
    c->loadMetadata("/");
    ASSERT_TRUE(delegate->waitFor(3));
    EXPECT_EQ(delegate->error->kind, CloudStorageError::Kind::NotLinked);
    EXPECT_EQ(fake->server().requestCount(), before);
}

// A held listing answered after the delegate is cleared, and a held download answered after the
// client is released, reach no one. Neither the destination nor any temporary file is left behind.
// The started and stopped hooks still balance at two each.
TEST_F(CloudStorageClientTest, NothingArrivesAfterTheDelegateIsClearedOrTheClientReleased) {
    link();
    fake->putFile(kAccount, "a.txt", "a");
    int started = 0, stopped = 0;
    session->onNetworkRequestStarted = [&] { ++started; };
    session->onNetworkRequestStopped = [&] { ++stopped; };
    auto delegate = std::make_shared<RecordingDelegate>();

    auto c = client(delegate);
    fake->holdNext("/2/files/list_folder");
    c->loadMetadata("/");
    ASSERT_TRUE(RunLoop::runUntil([&] { return fake->heldCount() == 1; }));
    // An empty pointer clears the delegate while the listing is still held.
    c->setDelegate({});
    fake->release();
    RunLoop::runFor(0.3);

    auto released = client(delegate);
    fake->holdNext("/2/files/download");
    released->loadFile("/a.txt", path("a.txt"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return fake->heldCount() == 1; }));
    released.reset();
    fake->release();
    RunLoop::runFor(0.3);

    EXPECT_TRUE(delegate->events.empty());
    EXPECT_FALSE(std::filesystem::exists(path("a.txt")));
    // No name under the home folder may contain ".tarskdl-cloud", so no temporary download file is
    // left behind.
    for (auto& name : namesIn(home_)) EXPECT_EQ(name.find(".tarskdl-cloud"), std::string::npos) << name;
    EXPECT_EQ(started, 2);
    EXPECT_EQ(stopped, 2);
}

// Leaving any one of the three settings empty makes the session refuse to link, and every call
// fails as NotConfigured. Across all rows the server sees no request.
TEST_F(CloudStorageClientTest, WithoutConfigurationNothingIsLinkedAndNothingSent) {
    for (const char* key : {"DropboxAPIURL", "DropboxAppKey", "DropboxAppSecret"}) {
        SCOPED_TRACE(key);
        // configure restores every setting before one is blanked, so each row tests a single
        // missing key.
        configure();
        Config::set(key, "");
        auto unconfigured = std::make_shared<CloudStorageSession>(CloudStorageConfiguration::fromConfig());
        unconfigured->linkWithTokens({"t", "r", kAccount, 0});
        EXPECT_FALSE(unconfigured->isLinked());
        auto delegate = std::make_shared<RecordingDelegate>();
        auto c = CloudStorageClient::create(unconfigured);
        c->setDelegate(delegate);
        c->loadMetadata("/");
        ASSERT_TRUE(delegate->waitFor(1));
        EXPECT_EQ(delegate->error->kind, CloudStorageError::Kind::NotConfigured);
    }
    EXPECT_EQ(fake->server().requestCount(), 0u);
}

// The tokens live in the secret store: not in the preferences file, not in the log.
TEST_F(CloudStorageClientTest, TokensNeverReachThePreferencesOrTheLog) {
    // Both a refresh and a 400 refusal run inside logOf. A token printed on either path would
    // therefore show in the log.
    std::string log = logOf([&] {
        auto t = link();
        fake->expireAccessTokens(kAccount);
        auto delegate = std::make_shared<RecordingDelegate>();
        auto c = client(delegate);
        c->loadMetadata("/");
        ASSERT_TRUE(delegate->waitFor(1));
        fake->failNext("/2/files/list_folder", 400);
        c->loadMetadata("/");
        ASSERT_TRUE(delegate->waitFor(2));
        UserDefaults::standard().setBool("something", true);
        UserDefaults::standard().synchronize();
    });
    // Every regular file under home_ is read, including the preferences written by synchronize.
    // The non-empty check shows something was actually searched.
    std::string preferences;
    for (auto& e : std::filesystem::recursive_directory_iterator(home_))
        if (e.is_regular_file()) preferences += readFile(e.path().string());
    ASSERT_FALSE(preferences.empty());
    std::string secret = *CloudStorageKeychain::shared().secret("fakeappkey");
    auto tokens = CloudStorageTokens::fromJSON(secret);
    ASSERT_TRUE(tokens);
    // Both the access token after the refresh and the refresh token are searched for, in the files
    // and in the log.
    for (const std::string& token : {tokens->accessToken, tokens->refreshToken}) {
        EXPECT_EQ(preferences.find(token), std::string::npos);
        EXPECT_EQ(log.find(token), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace tdl::testing
