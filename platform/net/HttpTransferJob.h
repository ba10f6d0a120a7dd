#pragma once
// One transfer as the network thread sees it: the owner fills the easy handle
// in prepare() and hears the end in finish(); every hook runs on the network
// thread. Header lines are gathered into blocks, one per response received.
#include <curl/curl.h>

#include <chrono>
#include <string>

#include "platform/net/HttpHeaders.h"

namespace tdl {

class HttpTransferJob {
  public:
    virtual ~HttpTransferJob() = default;
    // Sets the options of easy (URL, callbacks...). Returns false to end the
    // job at once; finish() is then called with result.
    virtual bool prepare(CURL* easy, CURLcode& result) = 0;
    // The transfer ended (the handle is out of the multi handle, still valid).
    virtual void finish(CURL* easy, CURLcode result, const char* errorText) = 0;
    // Cancelled or the engine shuts down: release files, report nothing.
    virtual void abandon() {}

  protected:
    // Installs the header gathering on easy; call from prepare().
    void collectHeaders(CURL* easy);
    // Connect time-out, and the end of the transfer (idleTimedOut() says so) once no byte
    // has moved for that many seconds. curl's low-speed check averages over
    // several seconds, which would let a stalled transfer live far longer.
    void installWatchdog(CURL* easy, double seconds);
    // True when the watchdog ended the transfer.
    bool idleTimedOut() const { return idleTimedOut_; }
    // A whole response head arrived (status line, fields, blank line). Return
    // false to stop the transfer.
    virtual bool onResponseHead(CURL* easy, long status, const HttpHeaders& headers) = 0;

  private:
    static int progressCallback(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                                curl_off_t ulnow);
    static size_t headerCallback(char* data, size_t size, size_t count, void* self);
    CURL* easy_ = nullptr;
    long status_ = 0;
    HttpHeaders headers_;
    std::chrono::steady_clock::duration idleLimit_{};
    std::chrono::steady_clock::time_point lastActivity_{};
    curl_off_t lastCount_ = -1;
    bool idleTimedOut_ = false;
};

}  // namespace tdl
