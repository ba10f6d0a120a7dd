#pragma once
// The network-thread half of one attempt of an HttpRequest: sends the range
// request for resumption, decides from the response whether the body
// continues, restarts or leaves the temporary file, writes it, and reports
// heads, size, progress and the outcome to the request on the main thread.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/HttpCredentialStore.h"
#include "platform/net/HttpHeaders.h"
#include "platform/net/HttpTransferJob.h"

namespace tdl {

class HttpRequest;

struct HttpDownloadOutcome {
    CURLcode result = CURLE_OK;
    std::string errorText;
    int status = 0;
    HttpHeaders headers;
    std::string url;
    int64_t contentLength = -1;
    int64_t keptBytes = 0;              // taken over from the temporary file
    bool restartFromZero = false;       // the temporary file cannot be continued
    bool rangeAlreadyComplete = false;  // 416 for a file that is whole already
    bool writeFailed = false;
    // Stopped for the free space: the next bytes would have taken the file
    // system below its reserve (or the disk was full).
    bool diskFull = false;
    uint64_t freeBytes = 0;     // free for this user when it stopped
    uint64_t reserveBytes = 0;  // what is kept free there
    bool errorStatus = false;   // a 4xx or 5xx answer to a download: its body was not kept
    std::string body;           // memory mode only
};

class HttpDownloadJob : public HttpTransferJob {
  public:
    struct Settings {
        std::string url;
        double timeOutSeconds = 60;
        bool followRedirects = true;
        HttpHeaders headers;
        std::string userAgent;
        std::optional<HttpCredentials> credentials;
        std::optional<std::string> postBody;
        std::string temporaryPath;  // empty: body kept in memory
        bool resume = false;
        bool fromZero = false;    // do not continue what the temporary file holds
        bool authWanted = false;  // a 401 body is not the file
    };

    HttpDownloadJob(std::weak_ptr<HttpRequest> owner, long attempt, Settings settings);
    ~HttpDownloadJob() override;

    bool prepare(CURL* easy, CURLcode& result) override;
    void finish(CURL* easy, CURLcode result, const char* errorText) override;
    void abandon() override;

  protected:
    bool onResponseHead(CURL* easy, long status, const HttpHeaders& headers) override;

  private:
    enum class Sink { Undecided, File, Memory, Discard, Restart };
    static size_t writeCallback(char* data, size_t size, size_t count, void* self);
    void decide(CURL* easy);
    bool openFile(bool append);
    void closeFile();
    void reportProgress(bool force);
    // Whether n more bytes leave the file system of the temporary file its
    // reserve; false stops the transfer.
    bool roomFor(size_t n);

    std::weak_ptr<HttpRequest> owner_;
    long attempt_;
    Settings s_;
    curl_slist* headerList_ = nullptr;
    CURL* easy_ = nullptr;

    int64_t offset_ = 0;  // bytes the temporary file held at start
    std::string storedValidator_;
    std::string storedEncoding_;
    long status_ = 0;
    HttpHeaders headers_;
    Sink sink_ = Sink::Undecided;
    FILE* file_ = nullptr;
    bool writeFailed_ = false;
    int writeErrno_ = 0;
    bool diskFull_ = false;
    uint64_t freeBytes_ = 0;
    uint64_t reserveBytes_ = 0;
    uint64_t allowance_ = 0;  // bytes that may be written before the free space is read again
    bool errorStatus_ = false;
    int64_t kept_ = 0;
    int64_t received_ = 0;
    int64_t total_ = -1;
    std::string body_;
    std::chrono::steady_clock::time_point lastProgress_{};
};

}  // namespace tdl
