/*
 * Runs one blocking HTTP(S) transfer per call through libcurl's easy interface and turns its
 * outcome into a FetchResult. perform() sets up the handle with a Transfer record that the body,
 * header and progress callbacks share; the header callback keeps the last response's headers and,
 * at each head's end, lets the request's onResponseHeaders stop the transfer. Afterwards the
 * record's flags decide how a failure is reported. get() and postForm() only fill a FetchRequest
 * for perform().
 */
#include "platform/net/HttpSync.h"

#include <curl/curl.h>
#include <glib.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CookieJar.h"

namespace tdl {

namespace {

constexpr long kMaxRedirects = 20;

// State shared by the callbacks of one perform() call; it lives on perform()'s stack, so it is
// valid only during curl_easy_perform, and tooLarge and stopped tell apart two causes of the same
// write error.
struct Transfer {
    FetchResult* result;
    size_t maxBytes;
    bool tooLarge = false;
    const std::atomic<bool>* cancel;
    const FetchRequest* request = nullptr;
    CURL* curl = nullptr;
    bool stopped = false;
};

// The end of a response's headers: asks the request's callback whether to go on.
bool headersComplete(Transfer& t) {
    const FetchRequest& r = *t.request;
    if (!r.onResponseHeaders) return true;
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    // Any status under 200, 0 included, is treated as an interim head and not shown to the
    // callback.
    if (status < 200) return true;  // 100 Continue and the like: the answer follows
    // A redirect that libcurl will follow is not shown either; only the head of the response that
    // ends the chain reaches the callback.
    if (r.followRedirects && status >= 300 && status < 400 && t.result->header("Location")) return true;
    FetchResult partial;
    partial.status = status;
    partial.headers = t.result->headers;
    char* effective = nullptr;
    if (curl_easy_getinfo(t.curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        partial.finalURL = effective;
    if (r.onResponseHeaders(partial)) return true;
    // Returning false makes onHeader return 0, which libcurl ends as a write error; stopped lets
    // perform() report it as a deliberate stop, not a failure.
    t.stopped = true;
    return false;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    // The limit counts the whole body: with maxBytes 1000 and 900 bytes kept, a 200-byte chunk
    // gives 1100 and ends the transfer, keeping none of that chunk.
    if (t->result->body.size() + n > t->maxBytes) {
        t->tooLarge = true;
        return 0;  // makes libcurl stop with a write error
    }
    t->result->body.append(data, n);
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    // A blank line closes a head; returning 0 instead of n aborts the transfer.
    if (line.empty()) return headersComplete(*t) ? n : 0;
    if (line.substr(0, 5) == "HTTP/") {
        // A new response begins (after a redirect or a 100 Continue): keep only the last one's headers.
        t->result->headers.clear();
        return n;
    }
    size_t colon = line.find(':');
    // Lines with no colon, or with nothing before it, are skipped without error.
    if (colon == std::string_view::npos || colon == 0) return n;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    t->result->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // A nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which kindOf maps to
    // Cancelled.
    return (t->cancel && t->cancel->load()) ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

FetchError::Kind kindOf(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return FetchError::Kind::TimedOut;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return FetchError::Kind::InvalidURL;
        case CURLE_ABORTED_BY_CALLBACK:
            return FetchError::Kind::Cancelled;
        default:
            return FetchError::Kind::Network;
    }
}

bool isHttpAddress(const std::string& url) {
    return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://");
}

}  // namespace

std::string HttpSync::registeredUserAgent() {
    return UserDefaults::standard().stringForKey("UserAgent").value_or("");
}

FetchResult HttpSync::perform(const FetchRequest& request, const std::atomic<bool>* cancel) {
    static std::once_flag curlInit;
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    FetchResult result;
    auto fail = [&result](FetchError::Kind kind, std::string message) {
        // The error records result.status as it is at the call: 0 for failures before the
        // transfer, the received status after it.
        result.error = FetchError{kind, std::move(message), result.status};
        return result;
    };
    if (!isHttpAddress(request.url))
        return fail(FetchError::Kind::InvalidURL, "not an http(s) address: " + request.url);

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return fail(FetchError::Kind::Network, "could not create a transfer");
    CURL* c = curl.get();

    Transfer transfer{&result, request.maxBodyBytes, false, cancel, &request, c, false};
    std::string agent;
    if (request.userAgent)
        agent = *request.userAgent;
    else if (isMainThread())
        agent = registeredUserAgent();

    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Whole transfer, at least 1 ms (0 would mean "no limit").
    long timeoutMs = static_cast<long>(std::llround(request.timeoutSeconds * 1000.0));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs > 0 ? timeoutMs : 1L);
    // An empty string lets libcurl offer every encoding it supports and decode the body itself.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    // The program's cookies go along, and cookies set on the way (a redirect
    // that sets a session) are kept for the next hop and later requests.
    CookieJar::shared().attach(c);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    if (!agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& [name, value] : request.headers) {
        std::string line = name + ": " + value;
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (!next) return fail(FetchError::Kind::Network, "out of memory");
        (void)headers.release();
        headers.reset(next);
    }
    std::string postBody;
    if (request.method == FetchRequest::Method::Post) {
        // A raw body takes precedence over form fields; postBody must outlive the transfer because
        // POSTFIELDS points into it.
        postBody = request.body ? *request.body : FetchRequest::formEncode(request.formFields);
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, postBody.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody.size()));
        // libcurl labels POSTFIELDS as application/x-www-form-urlencoded unless headers say otherwise.
    }
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    CURLcode code = curl_easy_perform(c);
    // Saved after every transfer, failed ones included, so cookies set before a failure are kept.
    CookieJar::shared().save();

    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    result.status = status;
    char* effective = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        result.finalURL = effective;

    if (code == CURLE_OK) return result;
    // Both checks come before libcurl's message because both flags end in the same write error,
    // and the stop is checked first.
    if (transfer.stopped) {
        result.stoppedAfterHeaders = true;
        return result;
    }
    if (transfer.tooLarge) return fail(FetchError::Kind::TooLarge, "the answer is larger than the limit");
    std::string message = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    return fail(kindOf(code), message);
}

FetchResult HttpSync::get(const std::string& url, double timeoutSeconds) {
    return perform(FetchRequest(url, timeoutSeconds));
}

FetchResult HttpSync::postForm(const std::string& url, const FetchRequest::Fields& fields,
                               double timeoutSeconds) {
    FetchRequest request(url, timeoutSeconds);
    request.method = FetchRequest::Method::Post;
    request.formFields = fields;
    return perform(request);
}

}  // namespace tdl
