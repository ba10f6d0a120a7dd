#pragma once
// An asynchronous HTTP request of the download client: the body goes to a
// temporary file that becomes the destination file when the transfer ends
// (or to memory when no destination is set). Runs on the shared HttpQueue;
// every callback and progress call arrives on the main thread.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/HttpCredentialStore.h"
#include "platform/net/HttpError.h"
#include "platform/net/HttpHeaders.h"
#include "platform/net/HttpProgressReceiver.h"

namespace tdl {

class HttpDownloadJob;
struct HttpDownloadOutcome;

// What the login prompt is asked for.
struct HttpAuthChallenge {
    std::string url;
    std::string host;
    std::string realm;
    int failureCount = 0;  // earlier credentials refused for this request
};

class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
  public:
    enum class State { Created, Queued, Running, Finished, Failed };

    using Callback = std::function<void(HttpRequest&)>;
    using HeadersCallback = std::function<void(HttpRequest&, const HttpHeaders&)>;
    using NameCallback = std::function<std::string(HttpRequest&)>;
    // The login prompt: show it, then call reply with the entered credentials,
    // or nullopt when the user cancels. reply may be called later, but must be
    // called once: the request waits for it.
    using AuthPrompt = std::function<void(const HttpAuthChallenge&,
                                          std::function<void(std::optional<HttpCredentials>)> reply)>;

    static std::shared_ptr<HttpRequest> create(std::string url);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Process-wide login prompt, installed by the program at launch (the
    // client has no screens of its own). Without one, a 401 fails the request.
    static void setAuthenticationPrompt(AuthPrompt prompt);
    static bool hasAuthenticationPrompt();

    // --- settings (before start) ---
    // Seconds without any data (or to connect) before the request fails with
    // a time-out error.
    void setTimeOutSeconds(double seconds) { timeOutSeconds_ = seconds; }
    double timeOutSeconds() const { return timeOutSeconds_; }
    void setShouldContinueWhenAppEntersBackground(bool on) { continueInBackground_ = on; }
    bool shouldContinueWhenAppEntersBackground() const { return continueInBackground_; }
    void setUseKeychainPersistence(bool on) { useKeychain_ = on; }
    bool useKeychainPersistence() const { return useKeychain_; }
    void setShouldPresentAuthenticationDialog(bool on) { presentAuthDialog_ = on; }
    bool shouldPresentAuthenticationDialog() const { return presentAuthDialog_; }
    void setShouldRedirect(bool on) { followRedirects_ = on; }
    bool shouldRedirect() const { return followRedirects_; }
    void setAllowResumeForFileDownloads(bool on) { allowResume_ = on; }
    bool allowResumeForFileDownloads() const { return allowResume_; }
    // May change until the transfer ends (the response-headers callback renames files).
    void setDownloadDestinationPath(std::string path) { destinationPath_ = std::move(path); }
    const std::string& downloadDestinationPath() const { return destinationPath_; }
    // Without one, "<destination>.download" is used and never resumed.
    void setTemporaryFileDownloadPath(std::string path) { temporaryPath_ = std::move(path); }
    const std::string& temporaryFileDownloadPath() const { return temporaryPath_; }
    void setDownloadProgressDelegate(std::weak_ptr<HttpProgressReceiver> receiver) {
        progress_ = std::move(receiver);
    }
    void addRequestHeader(const std::string& name, const std::string& value) {
        requestHeaders_[name] = value;
    }
    const HttpHeaders& requestHeaders() const { return requestHeaders_; }
    // Overrides the registered "UserAgent" default for this request.
    void setUserAgent(std::string ua) { userAgent_ = std::move(ua); }
    void setUsername(std::string user) {
        credentials_.user = std::move(user);
        hasCredentials_ = true;
    }
    void setPassword(std::string password) {
        credentials_.password = std::move(password);
        hasCredentials_ = true;
    }
    // POST with this body (content type as given).
    void setPostBody(std::string body, std::string contentType);

    // Slots for the owner; the client never reads them.
    std::any userInfo;
    int64_t tag = 0;

    // --- callbacks, main thread ---
    // For every response received (redirects and authentication challenges included).
    HeadersCallback onResponseHeaders;
    Callback onFinished;
    Callback onFailed;
    // The finished file never replaces a file at its destination. When one
    // took that name while the transfer ran, this gives the path to use
    // instead (the destination becomes it, before onFinished); without it, or
    // when it answers empty, the request fails and the temporary file stays.
    NameCallback onDestinationTaken;

    // --- life ---
    // Queues the request on HttpQueue::shared().
    void startAsynchronous();
    // Stops the request and delivers onFailed with the cancelled error before
    // returning; the temporary file stays for a later resumption.
    void cancel();
    void clearDelegatesAndCancel();
    // Ends the request with error: onFailed is delivered before this returns
    // (also when called from inside onFinished).
    void failWithError(const HttpError& error);
    // Removes the temporary file and its validator; true when nothing is left.
    bool removeTemporaryDownloadFile();

    // --- results ---
    const std::string& url() const { return url_; }  // after redirects once a response arrived
    const std::string& originalURL() const { return originalURL_; }
    State state() const { return state_; }
    bool isFinished() const { return state_ == State::Finished; }
    bool isExecuting() const { return state_ == State::Running; }
    bool isCancelled() const { return cancelled_; }
    const std::optional<HttpError>& error() const { return error_; }
    int responseStatusCode() const { return status_; }
    const HttpHeaders& responseHeaders() const { return responseHeaders_; }
    // Announced length of the last response; -1 when none.
    int64_t contentLength() const { return contentLength_; }
    // Bytes a resumed transfer took from the temporary file.
    int64_t partialDownloadSize() const { return resumedBytes_; }
    // Body of a request without destination.
    const std::string& responseData() const { return responseData_; }

    // What a download leaves free on the file system it writes to: the
    // larger of 64 MiB and 1% of that file system, at most 256 MiB. A body
    // that would take the free space below it (an endless one, or one larger
    // than the disk) stops there and fails with NotEnoughSpace; its
    // temporary file stays, as after any failure. Any thread.
    static uint64_t freeSpaceReserve(uint64_t fileSystemBytes);
    static constexpr uint64_t kMinFreeSpaceReserve = 64ull * 1024 * 1024;
    static constexpr uint64_t kMaxFreeSpaceReserve = 256ull * 1024 * 1024;
    // Tests: a fixed reserve in place of the rule (nullopt restores it).
    static void setFreeSpaceReserve(std::optional<uint64_t> bytes);

    // The path of the validator kept beside a temporary file.
    static std::string validatorPath(const std::string& temporaryPath) {
        return temporaryPath + ".validator";
    }

  private:
    friend class HttpQueue;
    friend class HttpDownloadJob;

    explicit HttpRequest(std::string url);
    void setState(State s);
    // Called by the queue when a slot is free.
    void begin();
    void startAttempt();
    std::string effectiveTemporaryPath() const;
    // From the network thread, through the main loop.
    void handleResponseHead(long attempt, int status, const HttpHeaders& headers, const std::string& url);
    void handleSize(long attempt, int64_t total, int64_t kept);
    void handleProgress(long attempt, float fraction);
    void handleOutcome(long attempt, const std::shared_ptr<HttpDownloadOutcome>& outcome);
    void handleAuthentication(const HttpHeaders& headers);
    void retryWithCredentials(HttpCredentials c, bool fromStore);
    void succeed();
    void fail(HttpError error);
    void endJob();

    std::string url_;
    std::string originalURL_;
    double timeOutSeconds_ = 60;
    bool continueInBackground_ = false;
    bool useKeychain_ = false;
    bool presentAuthDialog_ = false;
    bool followRedirects_ = true;
    bool allowResume_ = false;
    std::string destinationPath_;
    std::string temporaryPath_;
    std::weak_ptr<HttpProgressReceiver> progress_;
    HttpHeaders requestHeaders_;
    std::optional<std::string> userAgent_;
    HttpCredentials credentials_;
    bool hasCredentials_ = false;
    std::optional<std::string> postBody_;

    State state_ = State::Created;
    bool cancelled_ = false;
    std::optional<HttpError> error_;
    int status_ = 0;
    HttpHeaders responseHeaders_;
    int64_t contentLength_ = -1;
    int64_t resumedBytes_ = 0;
    std::string responseData_;
    bool sizeReported_ = false;
    float lastProgress_ = -1;

    long attempt_ = 0;
    std::shared_ptr<HttpDownloadJob> job_;
    bool restartedFromZero_ = false;
    bool forceFromZero_ = false;
    int authFailures_ = 0;
    bool triedStore_ = false;
    bool credentialsFromPrompt_ = false;
    std::string authRealm_;
    bool inQueue_ = false;
};

}  // namespace tdl
