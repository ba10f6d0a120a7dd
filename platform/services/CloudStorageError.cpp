/*
 * Renders an error as one line for the log.
 */
#include "platform/services/CloudStorageError.h"

namespace tdl {

std::string CloudStorageError::description() const {
    // Indexed by Kind, so the names must stay in the enum's order, one per kind. RateLimited with
    // status 429 and summary "x" reads "rate limited (429): x"; a 0 status and an empty summary
    // are left out.
    static const char* const names[] = {"not configured", "not linked",   "network error", "timed out",
                                        "unauthorized",   "rate limited", "server error",  "not found",
                                        "conflict",       "bad request",  "bad response",  "local file error",
                                        "error"};
    std::string d = names[static_cast<int>(kind)];
    if (status) d += " (" + std::to_string(status) + ")";
    if (!summary.empty()) d += ": " + summary;
    return d;
}

}  // namespace tdl
