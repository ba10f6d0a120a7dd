#pragma once
// The error a failed HTTP request keeps: the client's own domain, a code from
// HttpErrorCode and a readable message.
#include <string>

namespace tdl {

inline constexpr const char* kHttpErrorDomain = "HTTPRequestErrorDomain";

enum class HttpErrorCode : int {
    ConnectionFailure = 1,
    TimedOut = 2,
    Authentication = 3,
    Cancelled = 4,
    UnableToCreateRequest = 5,
    FileManagement = 8,
    TooMuchRedirection = 9,
    // A download answered with a 4xx or 5xx status (responseStatusCode() says which).
    ErrorStatus = 11,
    // A download stopped before its disk's free space fell below the
    // reserve (HttpRequest::freeSpaceReserve), or the disk was full.
    NotEnoughSpace = 12,
};

struct HttpError {
    std::string domain = kHttpErrorDomain;
    int code = 0;
    std::string message;

    static HttpError make(HttpErrorCode code, std::string message) {
        return HttpError{kHttpErrorDomain, static_cast<int>(code), std::move(message)};
    }
    static HttpError timedOut() { return make(HttpErrorCode::TimedOut, "The request timed out"); }
    static HttpError cancelled() { return make(HttpErrorCode::Cancelled, "The request was cancelled"); }
    bool is(HttpErrorCode c) const { return domain == kHttpErrorDomain && code == static_cast<int>(c); }
    bool isCancelled() const { return is(HttpErrorCode::Cancelled); }
    bool operator==(const HttpError&) const = default;
};

}  // namespace tdl
