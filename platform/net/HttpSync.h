#pragma once
// Synchronous HTTP fetches on libcurl's easy interface: GET and form POST
// with a time-out, following redirects. Blocks the calling thread; the main
// thread may call it where a decision must wait for a page.
#include <atomic>
#include <string>

#include "platform/net/FetchRequest.h"
#include "platform/net/FetchResult.h"

namespace tdl {

class HttpSync {
  public:
    // Only http and https addresses are fetched, also across redirects.
    // cancel, when given, is polled during the transfer (set from another thread).
    static FetchResult perform(const FetchRequest& request, const std::atomic<bool>* cancel = nullptr);

    static FetchResult get(const std::string& url, double timeoutSeconds);
    static FetchResult postForm(const std::string& url, const FetchRequest::Fields& fields,
                                double timeoutSeconds);

    // The registered "UserAgent" default, or "" when none (main thread only).
    static std::string registeredUserAgent();
};

}  // namespace tdl
