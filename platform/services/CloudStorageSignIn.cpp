/*
 * Runs one browser sign-in. start makes a random verifier and state, builds the authorize URL with
 * the verifier's S256 challenge, and starts a loopback listener whose connections accept only the
 * redirect path carrying that state. An accepted redirect is posted to the main thread as
 * redirectReceived, which either ends the sign-in on an error or exchanges the code and verifier
 * for tokens. finish is the single exit; the timeout, cancel, a refusal and the exchange all lead
 * to it. It runs once, stops the timer and the listener, and hands the tokens or nullopt to done.
 */
#include "platform/services/CloudStorageSignIn.h"

#include <glib.h>
#include <sys/random.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/FetchRequest.h"
#include "platform/services/CloudStorageRequest.h"
#include "platform/ui/Application.h"

namespace tdl {

namespace {

// Turns standard base64 into the URL-safe form without padding: '=' is stripped, '+' becomes '-'
// and '/' becomes '_'. For example, a 32-byte digest encodes to 44 characters ending in one '=',
// leaving 43.
std::string base64URL(const unsigned char* bytes, size_t length) {
    gchar* encoded = g_base64_encode(bytes, length);
    std::string text(encoded);
    g_free(encoded);
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (auto& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return text;
}

// No characters are allowed through unescaped, and allow_utf8 is FALSE, so every reserved or
// non-ASCII byte is percent-encoded and values such as the redirect URI fit inside a query string.
std::string escaped(const std::string& value) {
    gchar* e = g_uri_escape_string(value.c_str(), nullptr, FALSE);
    std::string text(e);
    g_free(e);
    return text;
}

// The message is inserted without HTML escaping; every caller passes fixed text.
std::string page(const std::string& message) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>TarskDL</title></head><body><p>" +
           message + "</p></body></html>";
}

// The listener's connection: runs on the server's thread, answers the browser
// at once and hands a redirect with the right state to the main thread.
class RedirectConnection : public HttpConnection {
  public:
    RedirectConnection(Context context, std::string state, std::weak_ptr<CloudStorageSignIn> signIn)
        : HttpConnection(std::move(context)), state_(std::move(state)), signIn_(std::move(signIn)) {}

    std::unique_ptr<HttpServerResponse> httpResponseForMethod(std::string_view method,
                                                              std::string_view uri) override {
        (void)method, (void)uri;
        if (request().path != CloudStorageSignIn::kRedirectPath) return nullptr;
        auto state = request().queryArgument("state");
        // A missing or different state means the redirect does not belong to this sign-in. It is
        // answered with 400 and never reaches the main thread.
        if (!state || *state != state_)
            return HttpServerResponse::data(
                400, "text/html; charset=utf-8",
                page("This answer does not belong to the sign-in TarskDL started. Nothing was linked."));
        std::string code = request().queryArgument("code").value_or("");
        std::string error = request().queryArgument("error").value_or("");
        // A redirect with neither a code nor an error counts as a refusal, so redirectReceived
        // always gets one of the two.
        if (code.empty() && error.empty()) error = "no code";
        // This runs on the server's thread, so the result is posted to the main thread. The weak
        // pointer drops it if the sign-in is gone by then.
        dispatchMain([w = signIn_, code, error] {
            if (auto s = w.lock()) s->redirectReceived(code, error);
        });
        return HttpServerResponse::html(page(error.empty()
                                                 ? "TarskDL is linking your account. You can close this page."
                                                 : "Nothing was linked. You can close this page."));
    }

  private:
    std::string state_;
    std::weak_ptr<CloudStorageSignIn> signIn_;
};

}  // namespace

// Loops until every byte is filled, because getrandom may return fewer bytes than asked, or a
// non-positive value, which simply retries.
std::string CloudStorageSignIn::randomText(size_t count) {
    std::vector<unsigned char> bytes(count);
    size_t got = 0;
    while (got < count) {
        ssize_t n = getrandom(bytes.data() + got, count - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
    }
    return base64URL(bytes.data(), bytes.size());
}

std::string CloudStorageSignIn::codeChallenge(const std::string& verifier) {
    // The S256 method: the SHA-256 of the verifier's text, base64url-encoded to 43 characters.
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(verifier.data()),
                      static_cast<gssize>(verifier.size()));
    unsigned char digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(sum, digest, &length);
    g_checksum_free(sum);
    return base64URL(digest, length);
}

std::shared_ptr<CloudStorageSignIn> CloudStorageSignIn::create(CloudStorageConfiguration configuration,
                                                               Done done) {
    // The constructor is private and create is the only way to build one, so a sign-in always has
    // a shared_ptr owner. start and finish depend on that owner through weak_from_this and
    // shared_from_this.
    return std::shared_ptr<CloudStorageSignIn>(
        new CloudStorageSignIn(std::move(configuration), std::move(done)));
}

CloudStorageSignIn::CloudStorageSignIn(CloudStorageConfiguration configuration, Done done)
    : configuration_(std::move(configuration)), done_(std::move(done)) {}

// A sign-in dropped before finish stops its timer and listener here without calling done.
CloudStorageSignIn::~CloudStorageSignIn() {
    if (timeout_) timeout_->invalidate();
    listener_.stop();
}

bool CloudStorageSignIn::start(std::string* error) {
    if (!configuration_.canSignIn()) {
        if (error) *error = "Cloud storage: sign-in is not configured";
        return false;
    }
    // 48 bytes give a 64-character verifier, inside the 43..128 PKCE allows.
    verifier_ = randomText(48);
    // 24 bytes give a 32-character state, which ties the redirect to this sign-in.
    state_ = randomText(24);
    // token_access_type=offline asks the service for a refresh token as well.
    url_ = CloudStorageConfiguration::join(configuration_.webServer, "/oauth2/authorize") +
           "?client_id=" + escaped(configuration_.appKey) + "&response_type=code" +
           "&redirect_uri=" + escaped(configuration_.redirectURI()) + "&state=" + escaped(state_) +
           "&code_challenge=" + escaped(codeChallenge(verifier_)) + "&code_challenge_method=S256" +
           "&token_access_type=offline";

    listener_.setType("");
    // Listens on the loopback address only, at the configured redirect port.
    listener_.setListenAddress("127.0.0.1");
    listener_.setPort(configuration_.redirectPort);
    listener_.setDocumentRoot(AppContainer::tmp());
    listener_.setLimits({8, 8, 30});
    // Each connection gets its own copy of the state and only a weak pointer, because connections
    // run on the server's thread.
    listener_.setConnectionFactory([state = state_, w = weak_from_this()](const HttpConnection::Context& c) {
        return std::make_unique<RedirectConnection>(c, state, w);
    });
    std::string why;
    if (!listener_.start(&why)) {
        if (error) *error = "Cloud storage: the sign-in cannot listen for the browser: " + why;
        return false;
    }
    // Holds the sign-in weakly. After kTimeoutSeconds it ends the sign-in unlinked, unless finish
    // has already run and invalidated the timer.
    timeout_ = performAfter(kTimeoutSeconds, [w = weak_from_this()] {
        if (auto self = w.lock()) {
            logLine("Cloud storage: sign-in ended, no answer came from the browser");
            self->finish(std::nullopt);
        }
    });
    // Only a started sign-in opens the page; when start returns false, done is never called, so
    // the caller must end the sign-in itself.
    openPage();
    return true;
}

void CloudStorageSignIn::openPage() {
    // Does nothing before start has built the URL, or after the sign-in has finished.
    if (!url_.empty() && !finished_) Application::shared().openURL(url_);
}

void CloudStorageSignIn::cancel() {
    finish(std::nullopt);
}

void CloudStorageSignIn::redirectReceived(const std::string& code, const std::string& error) {
    // Later redirects are ignored once an exchange is under way or the sign-in is over, so
    // reloading the page cannot exchange a code twice.
    if (finished_ || exchange_) return;
    if (!error.empty()) {
        logLine("Cloud storage: sign-in refused (%s)", error.c_str());
        finish(std::nullopt);
        return;
    }
    exchange(code);
}

void CloudStorageSignIn::exchange(const std::string& code) {
    CloudStorageRequest::Spec spec;
    spec.url = configuration_.apiAddress("/oauth2/token");
    spec.contentType = "application/x-www-form-urlencoded";
    // The verifier proves that this client made the challenge sent earlier. The redirect_uri
    // repeats the one in the authorize URL, as the code grant requires.
    spec.body = FetchRequest::formEncode({{"code", code},
                                          {"grant_type", "authorization_code"},
                                          {"client_id", configuration_.appKey},
                                          {"redirect_uri", configuration_.redirectURI()},
                                          {"code_verifier", verifier_}});
    spec.idleTimeoutSeconds = 30;
    exchange_ = CloudStorageRequest::start(std::move(spec), [this](CloudStorageRequest::Response r) {
        auto answer = nlohmann::json::parse(r.body, nullptr, false);
        std::optional<CloudStorageTokens> tokens;
        if (r.isSuccess() && answer.is_object()) {
            CloudStorageTokens t;
            t.accessToken = answer.value("access_token", std::string());
            t.refreshToken = answer.value("refresh_token", std::string());
            t.accountId = answer.value("account_id", std::string());
            // Falls back to uid when account_id is absent or empty.
            if (t.accountId.empty()) t.accountId = answer.value("uid", std::string());
            if (auto it = answer.find("expires_in"); it != answer.end() && it->is_number())
                t.expiresAt = double(g_get_real_time()) / 1e6 + it->get<double>();
            // Tokens count only with both an access token and an account id, the same rule
            // fromJSON applies when reading them back.
            if (!t.accessToken.empty() && !t.accountId.empty()) tokens = t;
        }
        if (!tokens)
            logLine("Cloud storage: the sign-in code was not accepted (%s)",
                    r.failure ? r.failure->description().c_str()
                              : ("status " + std::to_string(r.status)).c_str());
        finish(std::move(tokens));
    });
}

void CloudStorageSignIn::finish(std::optional<CloudStorageTokens> tokens) {
    // finished_ makes finish run only once, even though the timeout, cancel, a refusal and the
    // exchange can all reach it.
    if (finished_) return;
    finished_ = true;
    // keep holds the sign-in alive through done, because done may release the session's last
    // reference to it.
    auto keep = shared_from_this();
    if (timeout_) timeout_->invalidate();
    listener_.stop();
    // done_ is moved out, so it is released after the call and can never run twice.
    auto done = std::move(done_);
    if (done) done(std::move(tokens));
}

}  // namespace tdl
