/*
 * Probes a URL for its response head only. start creates a URLConnection that keeps itself alive
 * through self_ and hands a URLProbeJob to the shared HttpEngine. On the network thread, the job
 * stops the transfer at the first head that is not a followed redirect. It then posts either the
 * response or a failure to the main thread through a weak_ptr, so a connection already destroyed
 * receives nothing. Delivery and cancel both clear self_, so any later delivery returns early and
 * at most one handler runs.
 */
#include "platform/net/URLConnection.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpEngine.h"
#include "platform/net/HttpTransferJob.h"

namespace tdl {

// Network-thread half of a probe.
class URLProbeJob : public HttpTransferJob {
  public:
    URLProbeJob(std::weak_ptr<URLConnection> owner, std::string url, double timeout, std::string userAgent)
        : owner_(std::move(owner)),
          url_(std::move(url)),
          timeout_(timeout),
          userAgent_(std::move(userAgent)) {}

    // Redirects are followed up to 20 times, only to http or https, and the write callback reports
    // every body byte as taken while discarding it.
    bool prepare(CURL* easy, CURLcode& result) override {
        curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 20L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        installWatchdog(easy, timeout_);
        if (!userAgent_.empty()) {
            curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent_.c_str());
        }
        curl_easy_setopt(
            easy, CURLOPT_WRITEFUNCTION,
            +[](char*, size_t size, size_t count, void*) { return size * count; });
        collectHeaders(easy);
        result = CURLE_OK;
        return true;
    }

    bool onResponseHead(CURL* easy, long status, const HttpHeaders& headers) override {
        // A redirect status without Location is not followed, so it is delivered as the final
        // response.
        bool redirect = (status == 300 || status == 301 || status == 302 || status == 303 || status == 307 ||
                         status == 308) &&
                        headers.count("Location");
        if (redirect) {
            return true;  // curl follows it; the answer comes later
        }
        char* url = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
        auto response = URLResponse::http(url ? url : url_, static_cast<int>(status), headers);
        responded_ = true;
        dispatchMain([w = owner_, response] {
            if (auto c = w.lock()) {
                c->deliverResponse(response);
            }
        });
        return false;  // stop here: the body is not wanted
    }

    void finish(CURL*, CURLcode result, const char* errorText) override {
        // Returning false from onResponseHead aborts the transfer; once a response is posted, that
        // abort must not also be reported as a failure.
        if (responded_) {
            return;
        }
        // An abort that idleTimedOut attributes to the idle watchdog is reported as a timeout
        // rather than a connection failure.
        if (result == CURLE_ABORTED_BY_CALLBACK && idleTimedOut()) {
            result = CURLE_OPERATION_TIMEDOUT;
        }
        HttpError error =
            result == CURLE_OPERATION_TIMEDOUT
                ? HttpError::timedOut()
                : HttpError::make(HttpErrorCode::ConnectionFailure,
                                  std::string("A connection failure occurred: ") +
                                      (errorText && *errorText ? errorText : curl_easy_strerror(result)));
        dispatchMain([w = owner_, error] {
            if (auto c = w.lock()) {
                c->deliverFailure(error);
            }
        });
    }

  private:
    std::weak_ptr<URLConnection> owner_;
    std::string url_;
    double timeout_;
    std::string userAgent_;
    bool responded_ = false;
};

std::shared_ptr<URLConnection> URLConnection::start(std::string url, double timeoutSeconds,
                                                    ResponseHandler onResponse, FailureHandler onFailure) {
    std::shared_ptr<URLConnection> c(new URLConnection(url));
    c->onResponse_ = std::move(onResponse);
    c->onFailure_ = std::move(onFailure);
    // The self-reference keeps the connection alive until a delivery or cancel, even if the caller
    // drops the returned handle.
    c->self_ = c;
    std::string ua = UserDefaults::standard().stringForKey("UserAgent").value_or("");
    c->job_ = std::make_shared<URLProbeJob>(c, std::move(url), timeoutSeconds, std::move(ua));
    HttpEngine::shared().add(c->job_);
    return c;
}

URLConnection::~URLConnection() {
    if (job_) {
        // A job still outstanding when the connection dies is cancelled in the engine.
        HttpEngine::shared().cancel(job_);
    }
}

void URLConnection::cancel() {
    auto keep = self_;  // the last reference may be our own
    if (job_) {
        HttpEngine::shared().cancel(job_);
        job_.reset();
    }
    // With self_ cleared below, a delivery already posted to the main thread finds it empty and
    // returns.
    onResponse_ = nullptr;
    onFailure_ = nullptr;
    self_.reset();
}

void URLConnection::deliverResponse(const URLResponse& response) {
    if (!self_) {
        return;
    }
    auto keep = self_;
    job_.reset();
    self_.reset();
    // State is cleared before the handler runs, so the handler may cancel or drop the last outside
    // reference while keep holds the object alive.
    auto handler = std::move(onResponse_);
    onFailure_ = nullptr;
    if (handler) {
        handler(*this, response);
    }
}

void URLConnection::deliverFailure(const HttpError& error) {
    if (!self_) {
        return;
    }
    auto keep = self_;
    job_.reset();
    self_.reset();
    // The other handler is dropped too, so a single connection reports either its response or its
    // failure, never both.
    auto handler = std::move(onFailure_);
    onResponse_ = nullptr;
    if (handler) {
        handler(*this, error);
    }
}

}  // namespace tdl
