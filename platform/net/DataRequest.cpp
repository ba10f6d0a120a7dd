/*
 * Wraps BackgroundFetch so the caller gets exactly one of two outcomes: a completed answer with a
 * 2xx status goes to success, and anything else goes to failure as a FetchError. The URL overload
 * only builds a FetchRequest and forwards to the request overload.
 */
#include "platform/net/DataRequest.h"

namespace tdl {

std::shared_ptr<BackgroundFetch> DataRequest::start(const std::string& url, double timeoutSeconds,
                                                    Success success, Failure failure) {
    return start(FetchRequest(url, timeoutSeconds), std::move(success), std::move(failure));
}

std::shared_ptr<BackgroundFetch> DataRequest::start(FetchRequest request, Success success, Failure failure) {
    auto done = [success = std::move(success), failure = std::move(failure)](FetchResult result) {
        // A transfer that finished but answered, say, 404 carries no error yet, so it is given a
        // Status error with message "status 404" and status 404. An error already set by the fetch
        // is kept as it is.
        if (!result.error && !result.isSuccessStatus())
            result.error = FetchError{FetchError::Kind::Status, "status " + std::to_string(result.status),
                                      result.status};
        if (result.error) {
            // A handler left empty is simply not called.
            if (failure) failure(*result.error);
        } else if (success) {
            success(result);
        }
    };
    return BackgroundFetch::start(std::move(request), std::move(done));
}

}  // namespace tdl
