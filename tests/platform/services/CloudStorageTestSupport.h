/*
 * Gives each cloud-storage test a fresh temporary container as its home, a fake service on
 * loopback, and a session built from configuration that points every service address at that fake.
 * SetUp keeps a fixed order: it makes the container and home, reloads config and resets the shared
 * application, switches the keychain to memory only and empties it, and only then creates the
 * fake, writes config for it and builds the session, which also becomes the shared one. TearDown
 * undoes these steps, clearing the shared session before the fake goes away. RecordingDelegate
 * turns client callbacks into an ordered list of strings that tests compare and wait on.
 */
#pragma once
// A fresh container, the fake service on loopback, and a session configured
// for it (its secrets in memory only) for each cloud-storage test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/CloudStorageClient.h"
#include "platform/services/CloudStorageKeychain.h"
#include "platform/services/CloudStorageSession.h"
#include "platform/testing/FakeCloudStorage.h"
#include "platform/testing/TemporaryContainer.h"
#include "platform/ui/Application.h"

namespace tdl::testing {

// Everything a client tells its delegate, in order.
class RecordingDelegate : public CloudStorageClientDelegate {
  public:
    // One entry per callback, in arrival order: the callback's short name, followed for file
    // operations by the path it reports.
    std::vector<std::string> events;
    // Metadata from the most recent success callback that carries one; each such callback
    // overwrites it, and deletedPath leaves it as it was.
    std::optional<CloudStorageMetadata> metadata;
    // Error from the most recent failure callback; each failure overwrites it.
    std::optional<CloudStorageError> error;

    void loadedMetadata(CloudStorageClient&, const CloudStorageMetadata& m) override {
        events.push_back("loaded");
        metadata = m;
    }
    void loadMetadataFailed(CloudStorageClient&, const std::string&, const CloudStorageError& e) override {
        events.push_back("loadFailed");
        error = e;
    }
    void uploadedFile(CloudStorageClient&, const std::string& dest, const std::string&,
                      const CloudStorageMetadata& m) override {
        events.push_back("uploaded " + dest);
        metadata = m;
    }
    void uploadFileFailed(CloudStorageClient&, const std::string& dest, const std::string&,
                          const CloudStorageError& e) override {
        events.push_back("uploadFailed " + dest);
        error = e;
    }
    void loadedFile(CloudStorageClient&, const std::string& local, const CloudStorageMetadata& m) override {
        events.push_back("downloaded " + local);
        metadata = m;
    }
    void loadFileFailed(CloudStorageClient&, const std::string& remote, const std::string&,
                        const CloudStorageError& e) override {
        events.push_back("downloadFailed " + remote);
        error = e;
    }
    void deletedPath(CloudStorageClient&, const std::string& path) override {
        events.push_back("deleted " + path);
    }
    void deletePathFailed(CloudStorageClient&, const std::string& path, const CloudStorageError& e) override {
        events.push_back("deleteFailed " + path);
        error = e;
    }
    void movedPath(CloudStorageClient&, const std::string& from, const CloudStorageMetadata& m) override {
        // Both paths go into the entry, so moving /a to /b records "moved /a /b".
        events.push_back("moved " + from + " " + m.path);
        metadata = m;
    }
    void movePathFailed(CloudStorageClient&, const std::string& from, const std::string&,
                        const CloudStorageError& e) override {
        events.push_back("moveFailed " + from);
        error = e;
    }
    // Spins the main loop until n events arrived.
    bool waitFor(size_t n, double seconds = 10) {
        // Counts all events since the delegate was made, not only new ones. After two events,
        // waitFor(2) returns at once, so a test waiting for one more event passes the running
        // total. It returns runUntil's result, which tests assert on.
        return RunLoop::runUntil([&] { return events.size() >= n; }, seconds);
    }
};

class CloudStorageTest : public ::testing::Test {
  protected:
    // Default account for link() when a test does not name one.
    static constexpr const char* kAccount = "dbid:AAA-test";

    void SetUp() override {
        container_ = std::make_unique<TemporaryContainer>();
        // If this fails, gtest skips the test body, so nothing runs without a container.
        ASSERT_FALSE(container_->path().empty());
        home_ = container_->home();
        ASSERT_TRUE(FileManager::createDirectory(home_));
        AppContainer::setResources(home_ + "/no-resources");
        // Config is reloaded before configure() below sets keys, so each test's settings sit on
        // freshly loaded config and not on an earlier test's.
        Config::reload();
        Application::resetSharedInstance();
        // Tokens stay in process memory: the system secret service is turned off and the memory
        // store is emptied, so no token from an earlier test is found.
        CloudStorageKeychain::shared().setSecretServiceEnabled(false);
        CloudStorageKeychain::shared().clearMemory();
        // TearDown sets both upload limits again, so limits that one test sets do not carry into
        // the next.
        CloudStorageClient::setUploadLimitsForTesting(0, 0);
        fake = std::make_unique<FakeCloudStorage>();
        fake->setAppKey("fakeappkey");
        configure();
        session = std::make_shared<CloudStorageSession>(CloudStorageConfiguration::fromConfig());
        // Code that reaches for the shared session gets this test's session.
        CloudStorageSession::setSharedSession(session);
    }
    void TearDown() override {
        // The shared session is dropped first, then the local one, then the fake, so no session
        // outlives the fake server it was configured for.
        CloudStorageSession::setSharedSession(nullptr);
        session.reset();
        fake.reset();
        CloudStorageKeychain::shared().clearMemory();
        CloudStorageClient::setUploadLimitsForTesting(0, 0);
        Application::resetSharedInstance();
        AppContainer::setResources("");
        container_.reset();
    }

    // Points all three service addresses at the fake and sets the app key and secret. A port of 0
    // writes an empty redirect port. It only writes config, so a caller that changes the port
    // afterwards builds a new session from fromConfig, as SetUp does.
    void configure(int redirectPort = 0) {
        Config::set("DropboxAPIURL", fake->url());
        Config::set("DropboxContentURL", fake->url());
        Config::set("DropboxWebURL", fake->url());
        Config::set("DropboxAppKey", "fakeappkey");
        Config::set("DropboxAppSecret", "fakeappsecret12");
        Config::set("DropboxRedirectPort", redirectPort ? std::to_string(redirectPort) : "");
    }

    // Links the session to a fresh account of the fake; the tokens it got.
    FakeCloudStorage::Tokens link(const std::string& account = kAccount) {
        // The fake issues the tokens and the session takes them directly, with no browser sign-in
        // involved.
        auto t = fake->issueTokens(account);
        session->linkWithTokens({t.accessToken, t.refreshToken, account, 0});
        return t;
    }

    std::shared_ptr<CloudStorageClient> client(const std::shared_ptr<RecordingDelegate>& delegate) {
        auto c = CloudStorageClient::create(session);
        // The delegate is set right after create, before any request, so every callback is
        // recorded.
        c->setDelegate(delegate);
        return c;
    }

    std::string path(const std::string& name) const { return home_ + "/" + name; }
    static void writeFile(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Names in a folder, hidden ones included.
    static std::vector<std::string> namesIn(const std::string& folder) {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        // Sorted because directory iteration order is unspecified, which lets tests compare
        // against a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string logOf(const std::function<void()>& fn) {
        ::testing::internal::CaptureStderr();
        fn();
        return ::testing::internal::GetCapturedStderr();
    }

    std::unique_ptr<TemporaryContainer> container_;
    std::string home_;
    std::unique_ptr<FakeCloudStorage> fake;
    std::shared_ptr<CloudStorageSession> session;
};

}  // namespace tdl::testing
