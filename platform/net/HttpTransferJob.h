#pragma once
// One transfer as the network thread sees it: the owner fills the easy handle
// in prepare() and hears the end in finish(); every hook runs on the network
// thread. Header lines are gathered into blocks, one per response received.
#include <curl/curl.h>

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
    // A whole response head arrived (status line, fields, blank line). Return
    // false to stop the transfer.
    virtual bool onResponseHead(CURL* easy, long status, const HttpHeaders& headers) = 0;

private:
    static size_t headerCallback(char* data, size_t size, size_t count, void* self);
    CURL* easy_ = nullptr;
    long status_ = 0;
    HttpHeaders headers_;
};

}  // namespace tdl
