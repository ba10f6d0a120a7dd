#pragma once
// Why a cloud-storage call did not do what was asked.
#include <string>

namespace tdl {

struct CloudStorageError {
    enum class Kind {
        NotConfigured,  // no server or key configured: nothing was sent
        NotLinked,      // no account linked
        Network,        // no connection, refused, cut off...
        TimedOut,       // nothing moved for too long
        Unauthorized,   // the service refused the authorisation (after one refresh)
        RateLimited,    // 429: too many requests (retryAfterSeconds says when to come back)
        Server,         // 5xx
        NotFound,       // the path does not exist
        Conflict,       // something else is at the path, or the revision is not the latest
        BadRequest,     // the service refused the request as malformed
        BadResponse,    // an answer came that does not read
        LocalFile,      // the local file could not be read or written
        Other,
    };
    Kind kind = Kind::Other;
    long status = 0;               // the HTTP status when an answer came
    std::string summary;           // the service's error summary ("path/not_found/..") or curl's text
    double retryAfterSeconds = 0;  // for RateLimited, 0 when not given

    // For the log: kind, status and summary; never a token.
    std::string description() const;
};

}  // namespace tdl
