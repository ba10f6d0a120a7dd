#pragma once
// One sign-in to the cloud-storage service: the OAuth 2 authorisation-code flow
// with PKCE. The service's page opens in the desktop's browser; the browser
// comes back to a listener on 127.0.0.1 at the configured port (the redirect
// registered with the service), whose answer must carry the state this sign-in
// made; the code is then exchanged for tokens (asking for offline access, so a
// refresh token comes too). No secret is sent. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/HttpServer.h"
#include "platform/services/CloudStorageConfiguration.h"
#include "platform/services/CloudStorageTokens.h"

namespace tdl {

class CloudStorageRequest;
class Timer;

class CloudStorageSignIn : public std::enable_shared_from_this<CloudStorageSignIn> {
  public:
    // nullopt when the sign-in did not link an account.
    using Done = std::function<void(std::optional<CloudStorageTokens>)>;
    // How long the listener waits for the browser, in seconds.
    static constexpr double kTimeoutSeconds = 600;
    // The listener's path under the redirect address.
    static constexpr const char* kRedirectPath = "/oauth2/callback";

    static std::shared_ptr<CloudStorageSignIn> create(CloudStorageConfiguration configuration, Done done);
    ~CloudStorageSignIn();
    CloudStorageSignIn(const CloudStorageSignIn&) = delete;
    CloudStorageSignIn& operator=(const CloudStorageSignIn&) = delete;

    // Starts the listener and opens the page; false (with the reason) when the
    // listener cannot start, e.g. its port is in use. done is then not called.
    bool start(std::string* error = nullptr);
    // Opens the page in the browser again.
    void openPage();
    // Ends the sign-in unlinked.
    void cancel();

    const std::string& authorizationURL() const { return url_; }
    bool isExchangingCode() const { return exchange_ != nullptr; }

    // PKCE: the challenge of a verifier (base64url of its SHA-256, no padding).
    static std::string codeChallenge(const std::string& verifier);
    // Random bytes from the system's generator, as base64url text.
    static std::string randomText(size_t bytes);

    // From the listener: a redirect that carried this sign-in's state.
    void redirectReceived(const std::string& code, const std::string& error);

  private:
    CloudStorageSignIn(CloudStorageConfiguration configuration, Done done);
    void exchange(const std::string& code);
    void finish(std::optional<CloudStorageTokens> tokens);

    CloudStorageConfiguration configuration_;
    Done done_;
    std::string verifier_;
    std::string state_;
    std::string url_;
    HttpServer listener_;
    std::unique_ptr<CloudStorageRequest> exchange_;
    std::shared_ptr<Timer> timeout_;
    bool finished_ = false;
};

}  // namespace tdl
