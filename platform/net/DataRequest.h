#pragma once
// An asynchronous GET for a whole document (a property list, a page): success
// only when the answer arrived complete with a 2xx status, so an error page or
// a cut-off transfer never passes for the document. Handlers run on the main thread.
#include <functional>
#include <memory>
#include <string>

#include "platform/net/BackgroundFetch.h"
#include "platform/net/FetchError.h"

namespace tdl {

class DataRequest {
  public:
    // result.body holds the document.
    using Success = std::function<void(const FetchResult& result)>;
    using Failure = std::function<void(const FetchError& error)>;

    // Main thread. Keep the handle to cancel; after cancel() neither handler runs.
    static std::shared_ptr<BackgroundFetch> start(const std::string& url, double timeoutSeconds,
                                                  Success success, Failure failure);
    static std::shared_ptr<BackgroundFetch> start(FetchRequest request, Success success, Failure failure);
};

}  // namespace tdl
