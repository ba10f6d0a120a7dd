#pragma once
// Why a fetch (or a request built on one) did not give what was asked for.
#include <string>

namespace tdl {

struct FetchError {
    enum class Kind {
        TimedOut,     // the time-out passed before the answer was complete
        Network,      // no connection, refused, TLS, too many redirects...
        InvalidURL,   // not an http(s) address
        TooLarge,     // the body passed the request's size limit
        Cancelled,    // stopped by the caller
        Status,       // an answer came, but its status is not a success
        ContentType,  // an answer came, but of a type the request does not accept
        Parse,        // an answer came, but its body does not read
    };
    Kind kind = Kind::Network;
    std::string message;
    long status = 0;  // the HTTP status when an answer came, else 0

    bool timedOut() const { return kind == Kind::TimedOut; }
};

}  // namespace tdl
