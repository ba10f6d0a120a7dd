/*
 * Holds the link to one cloud-storage account. Tokens are read from the keychain once, keyed by
 * the app key, and cached in tokens_; keepTokens writes both the cache and the keychain. Sign-in
 * is handed to a CloudStorageSignIn, whose completion stores the tokens and then answers every
 * queued link callback. A token refresh posts a refresh_token grant, and concurrent callers join
 * one request through refreshWaiters_. A refused refresh unlinks, which clears the cache and the
 * keychain, and reports the account id through onAuthorizationFailure.
 */
#include "platform/services/CloudStorageSession.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/Log.h"
#include "platform/net/FetchRequest.h"
#include "platform/services/CloudStorageKeychain.h"
#include "platform/services/CloudStorageRequest.h"
#include "platform/services/CloudStorageSignIn.h"

namespace tdl {

namespace {
// The slot is a function-local static, so it is built on first use and starts empty; sharedSession
// returns nullptr until setSharedSession is called.
std::shared_ptr<CloudStorageSession>& sharedSlot() {
    static std::shared_ptr<CloudStorageSession> session;
    return session;
}
}  // namespace

std::shared_ptr<CloudStorageSession> CloudStorageSession::sharedSession() {
    return sharedSlot();
}

void CloudStorageSession::setSharedSession(std::shared_ptr<CloudStorageSession> session) {
    sharedSlot() = std::move(session);
}

CloudStorageSession::CloudStorageSession(CloudStorageConfiguration configuration, std::string root)
    : configuration_(std::move(configuration)), root_(std::move(root)) {}

CloudStorageSession::~CloudStorageSession() = default;

// Reads the keychain at most once. After the first call tokens_ holds an inner value even when
// that value is nullopt (unconfigured, no secret, or JSON that fromJSON rejects), so a missing
// secret is not looked up again. Only keepTokens and unlink change the cache after that.
const std::optional<CloudStorageTokens>& CloudStorageSession::tokens() {
    if (!tokens_) {
        std::optional<CloudStorageTokens> found;
        if (configuration_.isConfigured()) {
            if (auto secret = CloudStorageKeychain::shared().secret(configuration_.appKey))
                found = CloudStorageTokens::fromJSON(*secret);
        }
        tokens_ = found;
    }
    return *tokens_;
}

// The configuration check comes first, so an unconfigured session never reaches the keychain read
// in tokens().
bool CloudStorageSession::isLinked() {
    return configuration_.isConfigured() && tokens().has_value();
}

std::optional<std::string> CloudStorageSession::accountId() {
    if (!isLinked()) return std::nullopt;
    return tokens()->accountId;
}

std::string CloudStorageSession::accessToken() {
    return isLinked() ? tokens()->accessToken : std::string();
}

// The cache and the keychain are updated together, so a later start reads the same tokens. The
// keychain entry holds the toJSON text under the app key.
void CloudStorageSession::keepTokens(const CloudStorageTokens& tokens) {
    tokens_ = tokens;
    CloudStorageKeychain::shared().setSecret(configuration_.appKey, tokens.toJSON());
}

// Ignored when unconfigured, so nothing is stored for a session that isLinked would report as
// unlinked anyway.
void CloudStorageSession::linkWithTokens(const CloudStorageTokens& tokens) {
    if (!configuration_.isConfigured()) return;
    keepTokens(tokens);
}

// Releases any refresh request and records no tokens without reading the keychain again. It then
// fails every refresh waiter with NotLinked. Waiters are moved out first, so a callback that calls
// refreshAccessToken again queues into a fresh list. A sign-in under way is left running.
void CloudStorageSession::unlink() {
    refresh_.reset();
    tokens_ = std::optional<CloudStorageTokens>();
    if (configuration_.isConfigured()) CloudStorageKeychain::shared().removeSecret(configuration_.appKey);
    auto waiters = std::move(refreshWaiters_);
    refreshWaiters_.clear();
    CloudStorageError e;
    e.kind = CloudStorageError::Kind::NotLinked;
    for (auto& w : waiters) w(e);
}

// --- sign-in ---

void CloudStorageSession::link(std::weak_ptr<ViewController> presenter, std::function<void(bool)> done) {
    // The browser shows the service's page; the presenting screen stays as it is.
    (void)presenter;
    // A sign-in already under way is reused: the caller joins signInWaiters_ and the page opens
    // again, so both callers learn the same outcome.
    if (signIn_) {
        if (done) signInWaiters_.push_back(std::move(done));
        signIn_->openPage();
        return;
    }
    // The callback holds the session weakly, so a session destroyed during sign-in ends it
    // silently. Tokens, when present, are kept before signInEnded runs, so the waiters already see
    // isLinked true.
    auto signIn = CloudStorageSignIn::create(configuration_, [w = weak_from_this()](auto tokens) {
        auto self = w.lock();
        if (!self) return;
        if (tokens) self->keepTokens(*tokens);
        self->signInEnded(tokens.has_value());
    });
    if (done) signInWaiters_.push_back(std::move(done));
    // signIn_ is set before start, so isLinking is true while the page opens, and signInEnded can
    // clear it if start fails.
    signIn_ = signIn;
    std::string error;
    // A failed start (for example a port in use) never calls the sign-in's done, so the session
    // ends it here and tells its waiters false.
    if (!signIn->start(&error)) {
        logLine("%s", error.c_str());
        signInEnded(false);
    }
}

void CloudStorageSession::linkUserId(const std::string& userId, std::weak_ptr<ViewController> presenter,
                                     std::function<void(bool)> done) {
    // The service's page lets the user pick the account; the id only says who was refused.
    (void)userId;
    link(std::move(presenter), std::move(done));
}

void CloudStorageSession::signInEnded(bool linked) {
    auto ended = std::move(signIn_);  // released after the callbacks, not inside its own
    signIn_.reset();
    // Waiters are moved out before the loop, so a callback that calls link again starts a new
    // sign-in with its own list.
    auto waiters = std::move(signInWaiters_);
    signInWaiters_.clear();
    for (auto& w : waiters) w(linked);
}

// --- refresh ---

void CloudStorageSession::refreshAccessToken(std::function<void(std::optional<CloudStorageError>)> done) {
    // Every caller is queued first. While a request is in flight a new caller only waits for that
    // request's result, which is how concurrent refreshes share one request.
    refreshWaiters_.push_back(std::move(done));
    if (refresh_) return;
    const auto& current = tokens();
    if (!current || current->refreshToken.empty()) {
        // Nothing to refresh with: the authorisation is over.
        std::string user = current ? current->accountId : std::string();
        CloudStorageError e;
        e.kind = CloudStorageError::Kind::Unauthorized;
        e.summary = "no refresh token";
        // Waiters get Unauthorized before the failure hook runs. Unlike a refused refresh below,
        // the stored tokens are not removed here.
        finishRefresh(e);
        reportAuthorizationFailure(user);
        return;
    }
    CloudStorageRequest::Spec spec;
    // The app key goes as client_id and no client secret is sent.
    spec.url = configuration_.apiAddress("/oauth2/token");
    spec.contentType = "application/x-www-form-urlencoded";
    spec.body = FetchRequest::formEncode({{"grant_type", "refresh_token"},
                                          {"refresh_token", current->refreshToken},
                                          {"client_id", configuration_.appKey}});
    spec.idleTimeoutSeconds = 30;
    networkRequestStarted();
    refresh_ = CloudStorageRequest::start(std::move(spec), [this](CloudStorageRequest::Response r) {
        // Called first on every outcome, so it pairs with the networkRequestStarted call above.
        networkRequestStopped();
        auto answer = nlohmann::json::parse(r.body, nullptr, false);
        if (r.isSuccess() && answer.is_object() && !answer.value("access_token", std::string()).empty()) {
            // Copies the current tokens so the refresh token and account id are kept. Only the
            // access token changes, plus the expiry when expires_in is given: expires_in 14400 at
            // current time T seconds gives expiresAt T + 14400.
            CloudStorageTokens t = *tokens();
            t.accessToken = answer.value("access_token", std::string());
            if (auto it = answer.find("expires_in"); it != answer.end() && it->is_number())
                t.expiresAt = double(g_get_real_time()) / 1e6 + it->get<double>();
            keepTokens(t);
            finishRefresh(std::nullopt);
            return;
        }
        CloudStorageError e;
        e.status = r.status;
        // status is set first, but a transport failure replaces the whole error with r.failure,
        // status included.
        if (r.failure) {
            e = *r.failure;
        } else if (r.status == 400 || r.status == 401) {
            // The refresh token itself was refused (revoked, or the app unlinked).
            e.kind = CloudStorageError::Kind::Unauthorized;
            e.summary = answer.is_object() ? answer.value("error", std::string()) : std::string();
        } else if (r.status == 429) {
            e.kind = CloudStorageError::Kind::RateLimited;
        } else if (r.status >= 500) {
            e.kind = CloudStorageError::Kind::Server;
        } else {
            e.kind = CloudStorageError::Kind::BadResponse;
        }
        logLine("Cloud storage: the access token could not be refreshed (%s)", e.description().c_str());
        // Only Unauthorized unlinks. The account id is read before unlink clears the tokens.
        // Waiters get this error first, so unlink finds an empty list and sends no NotLinked. Rate
        // limits, server errors and bad responses keep the link, so a later refresh can try again.
        if (e.kind == CloudStorageError::Kind::Unauthorized) {
            std::string user = tokens() ? tokens()->accountId : std::string();
            finishRefresh(e);
            unlink();
            reportAuthorizationFailure(user);
            return;
        }
        finishRefresh(e);
    });
}

void CloudStorageSession::finishRefresh(std::optional<CloudStorageError> error) {
    // refresh_ is moved into a local because this runs inside that request's callback; the request
    // is released only when this function returns.
    auto ended = std::move(refresh_);
    refresh_.reset();
    auto waiters = std::move(refreshWaiters_);
    refreshWaiters_.clear();
    for (auto& w : waiters) w(error);
}

void CloudStorageSession::reportAuthorizationFailure(const std::string& userId) {
    // keep holds the session alive while the hook runs, in case the hook drops the last outside
    // reference. The hook is copied, so reassigning onAuthorizationFailure inside it does not
    // destroy the running function.
    auto keep = weak_from_this().lock();
    if (onAuthorizationFailure) {
        auto hook = onAuthorizationFailure;
        hook(userId);
    }
}

void CloudStorageSession::networkRequestStarted() {
    // Copied before the call, as in reportAuthorizationFailure, so the hook can reset itself
    // safely.
    if (onNetworkRequestStarted) {
        auto hook = onNetworkRequestStarted;
        hook();
    }
}

void CloudStorageSession::networkRequestStopped() {
    if (onNetworkRequestStopped) {
        auto hook = onNetworkRequestStopped;
        hook();
    }
}

}  // namespace tdl
