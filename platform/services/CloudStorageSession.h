#pragma once
// The shared account link of the cloud-storage service: the configuration,
// the tokens of the linked account (kept in the secret store, never in the
// preferences or the log), their refresh, and the sign-in that links an
// account. Clients are made on it. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/CloudStorageConfiguration.h"
#include "platform/services/CloudStorageError.h"
#include "platform/services/CloudStorageTokens.h"

namespace tdl {

class CloudStorageRequest;
class CloudStorageSignIn;
class ViewController;

class CloudStorageSession : public std::enable_shared_from_this<CloudStorageSession> {
  public:
    // root: the part of the account the program works in ("app_folder").
    explicit CloudStorageSession(CloudStorageConfiguration configuration, std::string root = "app_folder");
    ~CloudStorageSession();
    CloudStorageSession(const CloudStorageSession&) = delete;
    CloudStorageSession& operator=(const CloudStorageSession&) = delete;

    // The process-wide session; nullptr until the program sets one up.
    static std::shared_ptr<CloudStorageSession> sharedSession();
    static void setSharedSession(std::shared_ptr<CloudStorageSession> session);

    const CloudStorageConfiguration& configuration() const { return configuration_; }
    const std::string& root() const { return root_; }

    // Whether an account is linked: the service is configured and the secret
    // store holds its tokens.
    bool isLinked();
    // The linked account's id; nullopt when none is linked.
    std::optional<std::string> accountId();
    // "" when none is linked.
    std::string accessToken();

    // Keeps the tokens of a completed sign-in (replacing any earlier link).
    void linkWithTokens(const CloudStorageTokens& tokens);
    void unlink();

    // Signs in through the desktop's browser (OAuth 2 with PKCE, back through a
    // loopback redirect); done(linked) on the main thread. presenter is the
    // screen that asked (not owned). A second call while one runs shows the
    // page again and is told the same outcome.
    void link(std::weak_ptr<ViewController> presenter, std::function<void(bool linked)> done = {});
    // Links again after the service refused the authorisation of userId.
    void linkUserId(const std::string& userId, std::weak_ptr<ViewController> presenter,
                    std::function<void(bool linked)> done = {});
    bool isLinking() const { return signIn_ != nullptr; }
    // The sign-in under way (tests), nullptr when none.
    CloudStorageSignIn* signIn() const { return signIn_.get(); }

    // Gets a new access token with the refresh token; concurrent calls share
    // one request. done(nullopt) when a new token is kept. A refused refresh
    // unlinks the account and reports an authorisation failure.
    void refreshAccessToken(std::function<void(std::optional<CloudStorageError>)> done);
    // The service refused the linked account's authorisation for good.
    void reportAuthorizationFailure(const std::string& userId);

    // Hooks of the program, called only when set, on the main thread.
    std::function<void(const std::string& userId)> onAuthorizationFailure;
    std::function<void()> onNetworkRequestStarted;
    std::function<void()> onNetworkRequestStopped;
    // Called by the session's clients around every HTTP request.
    void networkRequestStarted();
    void networkRequestStopped();

  private:
    const std::optional<CloudStorageTokens>& tokens();
    void keepTokens(const CloudStorageTokens& tokens);
    void finishRefresh(std::optional<CloudStorageError> error);
    void signInEnded(bool linked);

    CloudStorageConfiguration configuration_;
    std::string root_;
    // Outer nullopt: not read from the secret store yet.
    std::optional<std::optional<CloudStorageTokens>> tokens_;
    std::unique_ptr<CloudStorageRequest> refresh_;
    std::vector<std::function<void(std::optional<CloudStorageError>)>> refreshWaiters_;
    std::shared_ptr<CloudStorageSignIn> signIn_;
    std::vector<std::function<void(bool)>> signInWaiters_;
};

}  // namespace tdl
