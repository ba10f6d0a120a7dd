#pragma once
// A probe connection: sends a GET, reports the first real response (after
// redirects) and stops at once, before any body is read. It keeps itself
// alive while it runs. A probe that gets no response reports onFailure
// (time-out, no connection), which callers may leave unset.
#include <functional>
#include <memory>
#include <string>

#include "platform/net/HttpError.h"
#include "platform/net/URLResponse.h"

namespace tdl {

class URLProbeJob;

class URLConnection : public std::enable_shared_from_this<URLConnection> {
  public:
    using ResponseHandler = std::function<void(URLConnection&, const URLResponse&)>;
    using FailureHandler = std::function<void(URLConnection&, const HttpError&)>;

    // timeoutSeconds: to connect, and without any data.
    static std::shared_ptr<URLConnection> start(std::string url, double timeoutSeconds,
                                                ResponseHandler onResponse, FailureHandler onFailure = {});
    ~URLConnection();

    // Stops the probe; nothing is reported afterwards. Safe at any time.
    void cancel();
    bool isActive() const { return self_ != nullptr; }
    const std::string& originalURL() const { return url_; }

  private:
    friend class URLProbeJob;
    explicit URLConnection(std::string url) : url_(std::move(url)) {}
    void deliverResponse(const URLResponse& response);
    void deliverFailure(const HttpError& error);

    std::string url_;
    ResponseHandler onResponse_;
    FailureHandler onFailure_;
    std::shared_ptr<URLProbeJob> job_;
    std::shared_ptr<URLConnection> self_;
};

}  // namespace tdl
