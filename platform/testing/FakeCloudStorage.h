#pragma once
// A stand-in for the cloud-storage service's HTTP API on 127.0.0.1, for tests:
// accounts with the files of their application folder, OAuth 2 with PKCE
// (sign-in page that approves at once, token endpoint, refresh), listing with
// continuation cursors, uploads with revisions and conflicts (single requests
// and upload sessions), downloads, deletes and moves. Failures can be asked
// for: 401 for a bad or expired token, 429 with Retry-After, 5xx, a download
// cut half-way, a request held until released. It checks what the real service
// checks (content types, ASCII-only argument headers, exact redirect address).
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/LoopbackServer.h"
#include "platform/testing/ReservedPort.h"

namespace tdl {

class FakeCloudStorage {
  public:
    struct File {
        std::string name;  // as stored (its case kept)
        std::string bytes;
        std::string rev;
        int64_t serverModified = 0;  // seconds since 1970
    };
    struct Tokens {
        std::string accessToken;
        std::string refreshToken;
    };

    FakeCloudStorage();
    ~FakeCloudStorage();
    FakeCloudStorage(const FakeCloudStorage&) = delete;
    FakeCloudStorage& operator=(const FakeCloudStorage&) = delete;

    // The one address of all three servers (API, content, sign-in page).
    std::string url() const { return server_.url(""); }
    LoopbackServer& server() { return server_; }

    // --- accounts and tokens ---
    void setAppKey(std::string key);
    // Points the program's cloud-storage settings at this service: its three
    // addresses, the key and secret given, and a sign-in redirect port held
    // for this object's life.
    void becomeTheProgramsService(const std::string& appKey, const std::string& appSecret);
    // New tokens for the account (made when unknown).
    Tokens issueTokens(const std::string& account);
    // Every access token of the account answers 401 "expired" from now on.
    void expireAccessTokens(const std::string& account);
    // Refreshes are refused (the user took the app's access away).
    void revokeRefreshTokens(const std::string& account);
    // The sign-in page approves for this account (or answers access_denied when "").
    void setSigningInAccount(std::string account);
    // Whether a token request carried a client secret.
    bool secretWasSent() const;
    // How many refreshes were answered with a new token.
    int refreshCount() const;

    // --- files of an account's application folder ---
    // serverModified 0 = now.
    File putFile(const std::string& account, const std::string& name, const std::string& bytes,
                 int64_t serverModified = 0);
    void putFolder(const std::string& account, const std::string& name);
    std::optional<File> file(const std::string& account, const std::string& name) const;
    std::vector<std::string> fileNames(const std::string& account) const;  // sorted
    std::vector<std::string> folderNames(const std::string& account) const;
    // Entries per listing page (files and folders).
    void setPageSize(size_t entries);

    // --- failures ---
    // The next count requests to that path (e.g. "/2/files/upload") answer status.
    void failNext(const std::string& path, int status, int count = 1, int retryAfterSeconds = 0);
    // The next request to that path waits until release() (or the end of the fake).
    void holdNext(const std::string& path);
    void release() { server_.release(); }
    int heldCount() const { return server_.blockedCount(); }
    // The next download sends half of the file and closes the connection.
    void cutNextDownload();

    // Requests received for a path.
    size_t requestCount(const std::string& path) const { return server_.requestsFor(path).size(); }

    static std::string formatDate(int64_t secondsSince1970);

  private:
    struct Account {
        std::map<std::string, File> files;  // by folded name
        std::set<std::string> folders;      // by name as given
    };
    struct Grant {
        std::string account, challenge, redirectURI, clientId;
    };
    struct UploadSession {
        std::string bytes;
    };
    nlohmann::json fileJSON(const File& f) const;
    // Stores an upload (add or update by revision); answers the file or a conflict.
    void store(const std::string& account, const nlohmann::json& commit, std::string bytes,
               httplib::Response& res);
    void route(const std::string& path,
               std::function<void(const httplib::Request&, httplib::Response&)> handler);
    // Answers an injected failure; true when it did.
    bool injected(const httplib::Request& req, httplib::Response& res);
    // The account of the request's bearer token; answers 401 otherwise.
    std::optional<std::string> authorize(const httplib::Request& req, httplib::Response& res);
    // The argument header, refused unless it is ASCII JSON.
    std::optional<nlohmann::json> argument(const httplib::Request& req, httplib::Response& res);

    LoopbackServer server_;
    std::optional<ReservedPort> redirectPort_;
    mutable std::mutex mutex_;
    std::string appKey_ = "fakeappkey";
    std::map<std::string, Account> accounts_;
    std::map<std::string, std::pair<std::string, bool>> accessTokens_;  // token -> account, expired
    std::map<std::string, std::string> refreshTokens_;                  // token -> account
    std::map<std::string, Grant> grants_;                               // code -> grant
    std::map<std::string, UploadSession> sessions_;
    std::string signingInAccount_ = "dbid:signed-in";
    std::map<std::string, std::vector<std::pair<int, int>>> failures_;  // path -> (status, retry)
    std::set<std::string> holds_;
    bool cutDownload_ = false;
    bool secretSent_ = false;
    int refreshes_ = 0;
    size_t pageSize_ = 1000;
    uint64_t counter_ = 0;
};

}  // namespace tdl
