/*
 * Gathers response heads for a curl transfer and ends transfers that stall; both hooks receive the
 * job itself through their data pointers, and header lines as well as moving bytes reset the stall
 * clock that progressCallback checks.
 */
#include "platform/net/HttpTransferJob.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/Text.h"

namespace tdl {

namespace {}  // namespace

void HttpTransferJob::collectHeaders(CURL* easy) {
    easy_ = easy;
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpTransferJob::headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
}

void HttpTransferJob::installWatchdog(CURL* easy, double seconds) {
    // Never below 0.1 s: 0.05 becomes a 100 ms connect time-out and idle limit, which also keeps 0
    // from reaching libcurl.
    seconds = std::max(0.1, seconds);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(seconds * 1000));
    idleLimit_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
    lastActivity_ = std::chrono::steady_clock::now();
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpTransferJob::progressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
}

int HttpTransferJob::progressCallback(void* p, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* self = static_cast<HttpTransferJob*>(p);
    auto now = std::chrono::steady_clock::now();
    // Uploaded and downloaded bytes are summed; lastCount_ starts at -1, so the first call always
    // counts as activity.
    if (dlnow + ulnow != self->lastCount_) {
        self->lastCount_ = dlnow + ulnow;
        self->lastActivity_ = now;
        return 0;
    }
    if (now - self->lastActivity_ > self->idleLimit_) {
        self->idleTimedOut_ = true;
        return 1;
    }
    return 0;
}

size_t HttpTransferJob::headerCallback(char* data, size_t size, size_t count, void* p) {
    auto* self = static_cast<HttpTransferJob*>(p);
    self->lastActivity_ = std::chrono::steady_clock::now();
    size_t n = size * count;
    std::string_view line = trimWhitespace(std::string_view(data, n));
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
        self->headers_.clear();
        auto sp = line.find(' ');
        // The three characters after the first space: "HTTP/1.1 404 Not Found" gives 404; a line
        // with no space gives 0.
        self->status_ = sp == std::string_view::npos
                            ? 0
                            : std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
        return n;
    }
    if (line.empty()) {
        // 1xx heads (100 Continue) are not responses of their own.
        if (self->status_ >= 200 || self->status_ == 0) {
            // Returning 0 makes libcurl stop the transfer with a write error.
            if (!self->onResponseHead(self->easy_, self->status_, self->headers_)) {
                return 0;
            }
        }
        return n;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name(trimWhitespace(line.substr(0, colon)));
        std::string value(trimWhitespace(line.substr(colon + 1)));
        auto [it, inserted] = self->headers_.emplace(name, value);
        // A repeated field name is joined with the earlier value, so two Vary lines give "a, b"
        // under one name.
        if (!inserted) {
            it->second += ", " + value;
        }
    }
    return n;
}

}  // namespace tdl
