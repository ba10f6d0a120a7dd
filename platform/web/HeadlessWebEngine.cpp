/*
 * Loads pages without a screen by turning every navigation into a FetchResult. Given HTML, about:
 * and file: addresses are answered on a later main-loop turn; http and https go to HttpSync on a
 * thread owned by a Fetch. navigate asks the client's navigation decision and begin makes the
 * navigation pending and starts the fetch. The response policy is asked when the headers arrive
 * (headersArrived) or, failing that, when the body is in (fetchFinished); redirects loop back
 * through redirect and startFetch. decided then ends in commit or fail. Every callback checks
 * alive_ and compares its id with pending_, so a stopped, replaced or destroyed load drops late
 * results.
 */
#include "platform/web/HeadlessWebEngine.h"

#include <strings.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/net/FetchRequest.h"
#include "platform/net/FetchResult.h"
#include "platform/net/HttpSync.h"
#include "platform/web/PageDocument.h"
#include "platform/web/PageScriptContext.h"
#include "platform/web/WebErrorPage.h"

namespace tdl {

// One document fetch on its own thread; joined once its result is back on
// the main loop (or when the engine goes away).
struct HeadlessWebEngine::Fetch {
    // Handed to HttpSync::perform and polled by waitForAnswer; set by cancelFetches and by the
    // destructor.
    std::atomic<bool> cancel{false};
    std::thread thread;
    // The main thread's answer to the response headers: read the body or stop.
    std::mutex mutex;
    std::condition_variable answered;
    // Empty until answer() runs on the main thread; written and read under mutex, while the worker
    // thread waits on it.
    std::optional<bool> readBody;
    // Main thread only: the response decision, once made.
    std::optional<bool> use;
    std::string mimeType;

    // Called on the main thread: false when the navigation is no longer pending, otherwise with
    // the policy's outcome.
    void answer(bool read) {
        std::lock_guard<std::mutex> lock(mutex);
        readBody = read;
        answered.notify_all();
    }
    // On the fetching thread: waits for answer() or a cancel.
    bool waitForAnswer() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!readBody && !cancel) answered.wait_for(lock, std::chrono::milliseconds(50));
        // A cancel that comes after the answer still yields false, so the body is not read.
        return readBody.value_or(false) && !cancel;
    }
    // Wakes the waiting header callback so HttpSync can return, then joins; this is why the raw
    // Fetch pointer the thread holds stays valid.
    ~Fetch() {
        cancel = true;
        answered.notify_all();
        if (thread.joinable()) thread.join();
    }
};

namespace {

std::string schemeOf(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos) return "";
    std::string s = url.substr(0, colon);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// MIME type of a local file, by its extension.
std::string mimeTypeForPath(const std::string& ext) {
    // The match ignores case, so "PNG" gives image/png; an unknown or empty extension falls
    // through to application/octet-stream.
    static const std::pair<const char*, const char*> table[] = {
        {"html", "text/html"},        {"htm", "text/html"},       {"txt", "text/plain"},
        {"xml", "text/xml"},          {"css", "text/css"},        {"js", "text/javascript"},
        {"json", "application/json"}, {"png", "image/png"},       {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},       {"mp4", "video/mp4"},
        {"m4v", "video/x-m4v"},       {"mov", "video/quicktime"}, {"mp3", "audio/mpeg"},
        {"m4a", "audio/mp4"},         {"pdf", "application/pdf"}, {"zip", "application/zip"},
    };
    for (const auto& [e, m] : table)
        if (strcasecmp(ext.c_str(), e) == 0) return m;
    return "application/octet-stream";
}

// What a browser guesses for a response without a Content-Type.
std::string sniffMimeType(const std::string& body) {
    // Empty or all-whitespace bodies count as text. A first non-space '<' means HTML. Otherwise
    // any control byte in the first 512 bytes other than tab, LF, VT, FF or CR marks the body as
    // binary: "  <p>" gives text/html and "\x01ab" gives application/octet-stream.
    size_t i = body.find_first_not_of(" \t\r\n");
    if (i == std::string::npos) return "text/plain";
    if (body[i] == '<') return "text/html";
    for (unsigned char c : body.substr(0, 512))
        if (c < 0x09 || (c > 0x0D && c < 0x20)) return "application/octet-stream";
    return "text/plain";
}

bool isHTML(const std::string& mime) {
    return mime == "text/html" || mime == "application/xhtml+xml";
}

// Responses shown from their text; for others the document holds no markup of its own.
bool isTextDocument(const std::string& mime) {
    // rfind(prefix, 0) == 0 is a prefix test, so "text/csv" counts here too.
    return isHTML(mime) || mime.rfind("text/", 0) == 0 || mime == "application/json" ||
           mime == "application/javascript";
}

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Checked before each hop against the redirects already followed: twenty are followed, and the
// 21st redirect response fails the load.
constexpr int kMaxRedirects = 20;

// Only &, < and > are escaped, enough for text placed inside a <pre> element rather than inside an
// attribute.
std::string escapeText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// The document a browser builds for a response it shows.
std::string documentFor(const std::string& mime, const std::string& text) {
    // HTML is shown as it came; text-like types are wrapped in a pre that keeps line breaks;
    // anything else gets an empty shell.
    if (isHTML(mime)) return text;
    if (mime.rfind("text/", 0) == 0 || mime == "application/json" || mime == "application/javascript")
        return "<html><head></head><body><pre style=\"word-wrap: break-word; white-space: pre-wrap;\">" +
               escapeText(text) + "</pre></body></html>";
    // Media and other files: the page holds no markup of its own.
    return "<html><head></head><body></body></html>";
}

// Timeouts, connection failures, bad addresses and cancels get their own codes; Status and any
// other kind become a bad server response. The message is carried over unchanged.
WebError networkError(const FetchError& e) {
    int code = WebError::kUnknown;
    switch (e.kind) {
        case FetchError::Kind::TimedOut:
            code = WebError::kTimedOut;
            break;
        case FetchError::Kind::Network:
            code = WebError::kCannotConnectToHost;
            break;
        case FetchError::Kind::InvalidURL:
            code = WebError::kUnsupportedURL;
            break;
        case FetchError::Kind::Cancelled:
            code = WebError::kCancelled;
            break;
        default:
            code = WebError::kBadServerResponse;
            break;
    }
    return WebError{WebError::kNetworkDomain, code, e.message};
}

}  // namespace

HeadlessWebEngine::HeadlessWebEngine() = default;

// Marks the engine dead before any member goes, so queued callbacks that test *alive do nothing.
// Clearing the map runs each Fetch destructor, which joins its thread.
HeadlessWebEngine::~HeadlessWebEngine() {
    *alive_ = false;
    // Fetch destructors stop and join their threads.
    cancelFetches();
    fetches_.clear();
}

// While a load is under way this is its request, otherwise the last committed one; nullopt before
// anything has loaded.
std::optional<WebRequest> HeadlessWebEngine::currentRequest() const {
    if (pending_) return pending_->request;
    return committed_;
}

void HeadlessWebEngine::loadRequest(const WebRequest& request) {
    Navigation nav;
    nav.request = request;
    nav.request.mainDocument = true;
    navigate(std::move(nav));
}

void HeadlessWebEngine::loadHTMLString(const std::string& html, const std::string& baseURL) {
    Navigation nav;
    // An empty base becomes about:blank. Setting html makes startFetch serve the text without a
    // fetch, and the history item keeps it so that back and reload show the same text again.
    nav.request = WebRequest(baseURL.empty() ? std::string("about:blank") : baseURL);
    nav.html = html;
    navigate(std::move(nav));
}

void HeadlessWebEngine::reload() {
    // Before the first commit, reload restarts a pending load as a Reload and otherwise does
    // nothing.
    if (index_ < 0 || !committed_) {
        // Nothing shown yet: start the pending load again.
        if (pending_) {
            Navigation nav = *pending_;
            nav.type = NavigationType::Reload;
            navigate(std::move(nav));
        }
        return;
    }
    Navigation nav;
    nav.request = *committed_;
    // A POST page is reported as FormResubmitted, so the client's decision can tell a resend from
    // a plain reload. Replace keeps the history position.
    nav.html = history_[index_].html;
    nav.type = committed_->method == "POST" ? NavigationType::FormResubmitted : NavigationType::Reload;
    nav.move = HistoryMove::Replace;
    navigate(std::move(nav));
}

void HeadlessWebEngine::goBack() {
    if (!canGoBack()) return;
    Navigation nav;
    // Jump leaves the forward entries in place; commit moves index_ to target only once the page
    // is shown.
    nav.target = index_ - 1;
    nav.request = history_[nav.target].request;
    nav.html = history_[nav.target].html;
    nav.type = NavigationType::BackForward;
    nav.move = HistoryMove::Jump;
    navigate(std::move(nav));
}

void HeadlessWebEngine::goForward() {
    if (!canGoForward()) return;
    Navigation nav;
    nav.target = index_ + 1;
    nav.request = history_[nav.target].request;
    nav.html = history_[nav.target].html;
    nav.type = NavigationType::BackForward;
    nav.move = HistoryMove::Jump;
    navigate(std::move(nav));
}

// Cancelled fetches still deliver, but the id check in fetchFinished drops their results once
// pending_ is cleared.
void HeadlessWebEngine::stopLoading() {
    // Stopping is silent: the page shown stays, nothing is reported.
    cancelFetches();
    pending_.reset();
}

// Tries href against the committed address, then as an absolute address, then as written when it
// has a scheme; a relative href that cannot be resolved gives nullopt and the caller does nothing.
std::optional<std::string> HeadlessWebEngine::resolve(const std::string& href) const {
    if (committed_) {
        if (auto base = URL::parse(committed_->url)) {
            if (auto u = URL::parse(href, *base)) return u->absoluteString();
        }
    }
    if (auto u = URL::parse(href)) return u->absoluteString();
    // Addresses the URL parser does not take (custom schemes) go as written.
    if (!schemeOf(href).empty()) return href;
    return std::nullopt;
}

void HeadlessWebEngine::simulateLinkClick(const std::string& href) {
    auto url = resolve(href);
    if (!url) return;
    Navigation nav;
    nav.request = WebRequest(*url);
    if (committed_) nav.request.setHeader("Referer", committed_->url);
    nav.type = NavigationType::LinkClicked;
    navigate(std::move(nav));
}

void HeadlessWebEngine::submitForm(const std::string& action, const std::string& method,
                                   const std::vector<std::pair<std::string, std::string>>& fields) {
    // An empty action submits to the page shown.
    auto url = resolve(action.empty() && committed_ ? committed_->url : action);
    if (!url) return;
    Navigation nav;
    std::string encoded = FetchRequest::formEncode(fields);
    if (strcasecmp(method.c_str(), "POST") == 0) {
        nav.request = WebRequest(*url);
        nav.request.method = "POST";
        nav.request.body = encoded;
        nav.request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    } else {
        std::string target = *url;
        size_t cut = target.find_first_of("?#");
        if (cut != std::string::npos) target.erase(cut);
        nav.request = WebRequest(target + "?" + encoded);
    }
    if (committed_) nav.request.setHeader("Referer", committed_->url);
    nav.type = NavigationType::FormSubmitted;
    navigate(std::move(nav));
}

void HeadlessWebEngine::navigate(Navigation nav) {
    // Ids only grow, and every later callback compares its id with pending_->id.
    nav.id = nextId_++;
    const uint64_t id = nav.id;
    std::weak_ptr<bool> alive = alive_;
    // Runs now when there is no client, otherwise whenever the client's decision comes back, which
    // may be after other navigations.
    auto begin = [this, alive, nav]() {
        auto a = alive.lock();
        if (!a || !*a) return;
        // A newer navigation was started while this one waited for its decision.
        if (nextId_ != nav.id + 1) return;
        // Older fetches are flagged before the new navigation replaces pending_; their results are
        // then dropped by id.
        cancelFetches();
        pending_ = nav;
        if (client_) client_->engineDidStartLoad();
        // engineDidStartLoad may destroy the engine or start another load, so both are checked
        // again before fetching.
        if (!alive.lock() || !pending_ || pending_->id != nav.id) return;
        startFetch(*pending_);
    };
    if (!client_) {
        begin();
        return;
    }
    (void)id;
    client_->engineDecideNavigation(nav.request, nav.type, [begin](bool allowed) {
        if (allowed) begin();
    });
}

// Non-network results go through deliverLater, so the client never hears a finish or a failure
// from inside the call that started the load.
void HeadlessWebEngine::startFetch(const Navigation& nav) {
    const std::string scheme = schemeOf(nav.request.url);
    FetchResult local;
    local.status = 200;
    local.finalURL = nav.request.url;
    if (nav.html) {
        local.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
        local.body = *nav.html;
        deliverLater(nav.id, std::move(local));
        return;
    }
    // Any about: address commits an empty HTML document.
    if (startsWithNoCase(nav.request.url, "about:")) {
        local.headers.emplace_back("Content-Type", "text/html");
        deliverLater(nav.id, std::move(local));
        return;
    }
    if (scheme == "file") {
        auto url = URL::parse(nav.request.url);
        // A missing or unreadable file becomes a Network error with status 0, which networkError
        // reports as kCannotConnectToHost.
        std::ifstream in(url ? url->path() : std::string(), std::ios::binary);
        if (!in) {
            local.status = 0;
            local.error = FetchError{FetchError::Kind::Network, "The file does not exist.", 0};
        } else {
            std::ostringstream body;
            body << in.rdbuf();
            local.body = body.str();
            local.headers.emplace_back("Content-Type", mimeTypeForPath(url->pathExtension()));
        }
        deliverLater(nav.id, std::move(local));
        return;
    }
    if (scheme != "http" && scheme != "https") {
        local.status = 0;
        local.error = FetchError{FetchError::Kind::InvalidURL, "unsupported URL: " + nav.request.url, 0};
        deliverLater(nav.id, std::move(local));
        return;
    }

    // followRedirects is off so that each redirect response returns here through redirect(), and
    // every hop gets its own navigation decision.
    FetchRequest request(nav.request.url, kFetchTimeout);
    request.userAgent = userAgent();
    request.followRedirects = false;
    // The caller's Content-Type and User-Agent are dropped: the agent comes from userAgent() and
    // the body type from the form encoding.
    for (const auto& [name, value] : nav.request.headers)
        if (strcasecmp(name.c_str(), "Content-Type") != 0 && strcasecmp(name.c_str(), "User-Agent") != 0)
            request.headers.emplace_back(name, value);
    if (nav.request.method == "POST") {
        // formFields gives nullopt for a body that is not form-encoded; the load then fails on the
        // next loop turn, and only if it is still pending.
        auto fields = nav.request.formFields();
        if (!fields) {
            // Only form-encoded bodies are sent, as a page's form would.
            WebError error{WebError::kNetworkDomain, WebError::kUnsupportedRequestBody,
                           "Only form-encoded bodies can be posted, not " +
                               nav.request.header("Content-Type").value_or("")};
            std::weak_ptr<bool> alive = alive_;
            const uint64_t id = nav.id;
            performAfter(0, [this, alive, id, error] {
                auto a = alive.lock();
                if (a && *a && pending_ && pending_->id == id) fail(id, error);
            });
            return;
        }
        request.method = FetchRequest::Method::Post;
        request.formFields = std::move(*fields);
    }

    auto fetch = std::make_shared<Fetch>();
    // Registered before the thread starts, so headersArrived and fetchFinished can always look it
    // up by id.
    fetches_[nav.id] = fetch;
    std::weak_ptr<bool> alive = alive_;
    const uint64_t id = nav.id;
    // The thread uses the raw pointer; the map's shared_ptr keeps the Fetch alive until reapFetch
    // or the destructor has joined that thread.
    Fetch* raw = fetch.get();
    // The response is decided when its headers arrive, as a browser does: a
    // redirect goes back through the navigation decision, an ignored response
    // is never read, and a file that is not shown as text is not read either.
    request.onResponseHeaders = [this, alive, id, raw](const FetchResult& headers) {
        // Runs on the worker thread. A redirect that has a Location is not read, and fetchFinished
        // follows it. With no MIME type the body is read so that the type can be sniffed.
        // Otherwise the headers are posted to the main loop and the worker blocks until an answer
        // or a cancel.
        if (isRedirect(headers.status) && headers.header("Location")) return false;
        if (headers.mimeType().empty()) return true;  // sniffed from the body at the end
        auto copy = std::make_shared<FetchResult>(headers);
        dispatchMain([this, alive, id, copy] {
            auto a = alive.lock();
            if (a && *a) headersArrived(id, *copy);
        });
        return raw->waitForAnswer();
    };
    // perform blocks on this thread; its result goes back to the main loop, where fetchFinished
    // reaps and joins the thread.
    fetch->thread = std::thread([this, alive, id, raw, request = std::move(request)] {
        FetchResult result = HttpSync::perform(request, &raw->cancel);
        dispatchMain([this, alive, id, result = std::move(result)]() mutable {
            if (alive.lock() && *alive.lock()) fetchFinished(id, std::move(result));
        });
    });
}

void HeadlessWebEngine::headersArrived(uint64_t id, const FetchResult& headers) {
    // Missing when the fetch was already reaped.
    auto it = fetches_.find(id);
    if (it == fetches_.end()) return;
    std::shared_ptr<Fetch> fetch = it->second;
    // The navigation was stopped or replaced: the worker is told not to read the body.
    if (!pending_ || pending_->id != id) {
        fetch->answer(false);
        return;
    }
    const std::string mime = headers.mimeType();
    fetch->mimeType = mime;
    WebRequest request = pending_->request;
    // The policy sees the address the response came from.
    if (!headers.finalURL.empty()) request.url = headers.finalURL;
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<Fetch> weakFetch = fetch;
    // The body is read only when the response is used and shown as text; media and other files are
    // used without being read. A refusal cancels the load and reports the interruption on a later
    // turn.
    auto listener = std::make_shared<PolicyDecisionListener>(
        [this, alive, id, weakFetch, mime](PolicyDecisionListener::Decision d) {
            auto a = alive.lock();
            auto f = weakFetch.lock();
            if (!a || !*a || !f) return;
            const bool use = d == PolicyDecisionListener::Decision::Use;
            f->use = use;
            f->answer(use && isTextDocument(mime));
            if (!use && pending_ && pending_->id == id) {
                cancelFetches();
                // As a web engine reports a response it was told not to show:
                // later, with the refused request still current meanwhile
                // (the answer may come from inside a delegate call).
                dispatchMain([this, alive, id] {
                    auto a = alive.lock();
                    if (a && *a && pending_ && pending_->id == id)
                        fail(id, WebError{WebError::kWebKitDomain, WebError::kFrameLoadInterrupted,
                                          "Frame load interrupted"});
                });
            }
        });
    if (client_) client_->engineDecidePolicyForMIMEType(mime, request, true, std::move(listener));
    // Without a client the listener, released here, answers use.
}

void HeadlessWebEngine::redirect(uint64_t id, const FetchResult& result) {
    // Location is resolved against the address that answered, or against the requested one when
    // the fetch gave none.
    std::string base = result.finalURL.empty() ? pending_->request.url : result.finalURL;
    std::string location = *result.header("Location");
    std::string target = location;
    if (auto b = URL::parse(base))
        if (auto u = URL::parse(location, *b)) target = u->absoluteString();
    if (pending_->redirects >= kMaxRedirects) {
        fail(id, WebError{WebError::kNetworkDomain, WebError::kBadServerResponse, "too many redirects"});
        return;
    }
    Navigation next = *pending_;
    next.request.url = target;
    ++next.redirects;
    // A 303 always becomes a GET; a 301 or 302 does so only after a POST; 307 and 308 keep the
    // method and the body. A POST answered with 302 goes on as a GET with an empty body.
    if (result.status == 303 ||
        ((result.status == 301 || result.status == 302) && next.request.method == "POST")) {
        next.request.method = "GET";
        next.request.body.clear();
    }
    std::weak_ptr<bool> alive = alive_;
    // The decision may come late, so the id is checked again before anything changes.
    auto go = [this, alive, id, next](bool allowed) {
        auto a = alive.lock();
        if (!a || !*a || !pending_ || pending_->id != id) return;
        if (!allowed) {
            // Refused on the way: the load stops and the page shown stays, silently.
            cancelFetches();
            pending_.reset();
            return;
        }
        // The next hop keeps the same id. fetchFinished has already reaped the previous fetch, so
        // startFetch can register under that id again.
        pending_ = next;
        startFetch(*pending_);
    };
    // A redirect is a navigation of its own, as the engine on screen asks it.
    if (client_)
        client_->engineDecideNavigation(next.request, NavigationType::Other, go);
    else
        go(true);
}

void HeadlessWebEngine::deliverLater(uint64_t id, FetchResult result) {
    std::weak_ptr<bool> alive = alive_;
    // Shared: the timer's callback must be copyable.
    auto shared = std::make_shared<FetchResult>(std::move(result));
    // A zero delay still delivers on a later loop turn, after the caller has returned.
    performAfter(0, [this, alive, id, shared] {
        if (alive.lock() && *alive.lock()) fetchFinished(id, std::move(*shared));
    });
}

// The entry is erased before the join, so lookups by id no longer find a fetch that is ending.
void HeadlessWebEngine::reapFetch(uint64_t id) {
    auto it = fetches_.find(id);
    if (it == fetches_.end()) return;
    auto fetch = it->second;
    fetches_.erase(it);
    // Its thread has handed over its result and is ending: the join is short.
    if (fetch->thread.joinable()) fetch->thread.join();
}

// Flags only: the fetches stay in the map until their results come back and are reaped, or until
// the destructor.
void HeadlessWebEngine::cancelFetches() {
    for (auto& [id, fetch] : fetches_) fetch->cancel = true;
}

void HeadlessWebEngine::fetchFinished(uint64_t id, FetchResult result) {
    std::shared_ptr<Fetch> fetch;
    // Taken before reapFetch erases the entry, so its use and mimeType can still be read below.
    if (auto it = fetches_.find(id); it != fetches_.end()) fetch = it->second;
    reapFetch(id);
    if (!pending_ || pending_->id != id) return;  // stopped or replaced meanwhile
    // An HTTP error status that came with a real response, such as a 404 page, is shown like any
    // other page. Cancels end silently: they come from stopLoading, from a new navigation or from
    // a refused response.
    if (result.error && !(result.status > 0 && result.error->kind == FetchError::Kind::Status)) {
        if (result.error->kind == FetchError::Kind::Cancelled) return;
        fail(id, networkError(*result.error));
        return;
    }
    if (isRedirect(result.status) && result.header("Location")) {
        redirect(id, result);
        return;
    }
    std::string finalURL = result.finalURL.empty() ? pending_->request.url : result.finalURL;
    // use is set when the policy was asked at the headers; a refused response was already reported
    // from that listener.
    if (fetch && fetch->use) {
        // Decided at the headers: shown (ignored responses were reported then).
        if (*fetch->use) decided(id, true, fetch->mimeType, result.text(), finalURL);
        return;
    }
    std::string mime = result.mimeType();
    std::string text = result.text();
    // Sniffed from the raw body only when the server named no type.
    if (mime.empty()) mime = sniffMimeType(result.body);

    WebRequest request = pending_->request;
    request.url = finalURL;
    std::weak_ptr<bool> alive = alive_;
    auto listener =
        std::make_shared<PolicyDecisionListener>([this, alive, id, mime, text = std::move(text),
                                                  finalURL](PolicyDecisionListener::Decision d) mutable {
            auto a = alive.lock();
            if (!a || !*a) return;
            // The listener may be called later, so decided checks again that the load is still
            // pending.
            decided(id, d == PolicyDecisionListener::Decision::Use, mime, std::move(text), finalURL);
        });
    if (client_) client_->engineDecidePolicyForMIMEType(mime, request, true, std::move(listener));
    // Without a client the listener, released here, answers use.
}

void HeadlessWebEngine::decided(uint64_t id, bool use, std::string mimeType, std::string text,
                                std::string finalURL) {
    if (!pending_ || pending_->id != id) return;
    if (!use) {
        // As a web engine reports a response it was told not to show.
        fail(id,
             WebError{WebError::kWebKitDomain, WebError::kFrameLoadInterrupted, "Frame load interrupted"});
        return;
    }
    Navigation nav = *pending_;
    // A response that is not text still commits, as an empty shell document under its final
    // address.
    commit(nav, documentFor(mimeType, isTextDocument(mimeType) ? text : std::string()), finalURL);
}

void HeadlessWebEngine::fail(uint64_t id, const WebError& error) {
    std::weak_ptr<bool> alive = alive_;
    // The failed request stays current while the client hears of it.
    if (client_) client_->engineDidFailLoad(error);
    if (!alive.lock()) return;
    if (!pending_ || pending_->id != id) return;  // the client loads something else
    if (!WebErrorPage::isShownFor(error)) {
        pending_.reset();
        return;
    }
    // As the engine on screen does: the reason is shown as a page of its own
    // under the failed address, which a reload or a step back asks for again.
    Navigation nav = *pending_;
    // The error page is a load of its own, so the client hears a second start.
    if (client_) client_->engineDidStartLoad();
    if (!alive.lock() || !pending_ || pending_->id != id) return;
    // nav.move applies as it would for the real page: a failed Back still moves index_ to its
    // target.
    commit(nav, WebErrorPage::html(error, nav.request.url), nav.request.url);
}

// Push drops the forward entries: [A, B, C] at index 0 with D pushed gives [A, D] at index 1.
// Replace on an empty history appends at index 0. Jump moves index_ to target and refreshes that
// entry.
void HeadlessWebEngine::commit(const Navigation& nav, std::string html, std::string url) {
    HistoryItem item{nav.request, nav.html};
    // The final address after redirects is stored, so reload and back ask for it.
    item.request.url = url;
    switch (nav.move) {
        case HistoryMove::Push:
            if (index_ + 1 < static_cast<int>(history_.size())) history_.resize(index_ + 1);
            history_.push_back(item);
            index_ = static_cast<int>(history_.size()) - 1;
            break;
        case HistoryMove::Replace:
            if (index_ >= 0)
                history_[index_] = item;
            else {
                history_.push_back(item);
                index_ = 0;
            }
            break;
        case HistoryMove::Jump:
            index_ = nav.target;
            history_[index_] = item;
            break;
    }
    committed_ = item.request;
    // The script context refers to the document, so it is dropped before the document is replaced.
    script_.reset();
    document_ = std::make_unique<PageDocument>(std::move(html), url);
    script_ = std::make_unique<PageScriptContext>(*document_, [this] { return userAgent(); });
    // Cleared before the finish is reported, so isLoading() is already false inside the client's
    // callback.
    pending_.reset();
    if (client_) client_->engineDidFinishLoad();
}

std::string HeadlessWebEngine::evaluateScript(const std::string& script) {
    // Before any commit there is no context; an empty document is made so that scripts always have
    // one.
    if (!script_) {
        document_ = std::make_unique<PageDocument>("", committed_ ? committed_->url : "about:blank");
        script_ = std::make_unique<PageScriptContext>(*document_, [this] { return userAgent(); });
    }
    return script_->evaluate(script);
}

std::vector<std::string> HeadlessWebEngine::historyURLs() const {
    std::vector<std::string> out;
    for (const auto& item : history_) out.push_back(item.request.url);
    return out;
}

std::string HeadlessWebEngine::documentSource() const {
    return document_ ? document_->source() : "";
}

bool HeadlessWebEngine::requestVideoFullScreen() {
    if (!document_) return false;
    // The first element the lookup returns is used; currentTime keeps the default of
    // WebVideoState.
    auto videos = PageDocument::elementsByTagName(document_->documentElement(), "video");
    if (videos.empty()) return false;
    WebVideoState state;
    state.currentSrc = document_->resolvedAttribute(videos.front(), "src").value_or("");
    state.rate = 1.0;
    state.paused = false;
    video_ = state;
    if (client_) client_->engineVideoDidEnterFullScreen(state);
    return true;
}

void HeadlessWebEngine::advanceVideo(double seconds) {
    if (!video_ || video_->paused) return;
    // Scaled by the rate: at rate 1.5, advancing 2 seconds adds 3 to currentTime.
    video_->currentTime += seconds * video_->rate;
    reportVideo();
}

void HeadlessWebEngine::reportVideo() {
    if (video_ && client_) client_->engineVideoStateChanged(*video_);
}

void HeadlessWebEngine::videoSetRate(double rate) {
    // !(rate > 0) also rejects NaN as well as zero and negative rates.
    if (!video_ || !(rate > 0)) return;
    video_->rate = rate;
    reportVideo();
}

void HeadlessWebEngine::videoSetCurrentTime(double seconds) {
    if (!video_) return;
    // Negative times clamp to 0; there is no upper bound.
    video_->currentTime = std::max(0.0, seconds);
    reportVideo();
}

void HeadlessWebEngine::videoTogglePlay() {
    if (!video_) return;
    video_->paused = !video_->paused;
    reportVideo();
}

void HeadlessWebEngine::videoExitFullScreen() {
    if (!video_) return;
    // The state is dropped before the client hears, so fullScreenVideo() is already empty inside
    // its callback.
    video_.reset();
    if (client_) client_->engineVideoDidExitFullScreen();
}

}  // namespace tdl
