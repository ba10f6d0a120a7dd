/*
 * Adapts a WebKitGTK web view to the program's web engine interface. Every engine creates one
 * WebKitWebView on a single session shared by the process. WebKit's policy, load and error signals
 * are turned into client callbacks, and client calls (loads, history, scripts, user agent) are
 * turned into WebKit calls. Navigation decisions go from decidePolicy to decideNavigation. There
 * the form helper may claim the request first; then the engine's own error page and pre-approved
 * loads pass; any other decision is held until the client answers. The approved request then moves
 * through approved_, provisional_ and committed_ as loadChanged reports start, redirect and
 * commit. This way currentRequest keeps the method, body and headers that WebKit's bare URI would
 * lose. alive_ is a shared flag that deferred answers check through weak pointers, because the
 * engine may be gone after a client callback.
 */
#include "platform/gtk/WebKitEngine.h"

#include <gtk/gtk.h>
#include <strings.h>
#include <sys/stat.h>
#include <webkit/webkit.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gtk/WebKitCookieSync.h"
#include "platform/gtk/WebKitFormPost.h"
#include "platform/gtk/WebKitVideoBridge.h"
#include "platform/web/WebErrorPage.h"
#include "platform/web/WebView.h"

namespace tdl {

namespace {

// Maps WebKit's navigation kinds onto the program's own; any kind not listed here becomes Other.
NavigationType navigationTypeOf(WebKitNavigationType t) {
    switch (t) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
            return NavigationType::LinkClicked;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
            return NavigationType::FormSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
            return NavigationType::BackForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD:
            return NavigationType::Reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
            return NavigationType::FormResubmitted;
        default:
            return NavigationType::Other;
    }
}

// Copies the URI, method and every header of a WebKit request. A null request gives a
// default-constructed WebRequest, and a missing method is taken as GET.
WebRequest requestOf(WebKitURIRequest* r) {
    WebRequest out;
    if (!r) return out;
    const char* uri = webkit_uri_request_get_uri(r);
    out.url = uri ? uri : "";
    const char* method = webkit_uri_request_get_http_method(r);
    out.method = method ? method : "GET";
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(r)) {
        // A captureless lambda serves as the C callback, with out as its user data; a null header
        // value becomes an empty one.
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer data) {
                static_cast<WebRequest*>(data)->setHeader(name, value ? value : "");
            },
            &out);
    }
    return out;
}

// Starts from a network-domain unknown error that carries the GError's message, then narrows the
// code by GError domain. Codes not listed keep kUnknown, and a resolver error of any code counts
// as host-not-found. Example: G_IO_ERROR_HOST_UNREACHABLE gives kCannotConnectToHost in the
// network domain.
WebError errorOf(const GError* e) {
    WebError out{WebError::kNetworkDomain, WebError::kUnknown,
                 e && e->message ? e->message : "The load failed"};
    if (!e) return out;
    if (e->domain == WEBKIT_POLICY_ERROR) {
        out.domain = WebError::kWebKitDomain;
        out.code = e->code;  // the same numbers as the platform's frame-load errors
    } else if (e->domain == WEBKIT_NETWORK_ERROR) {
        switch (e->code) {
            case WEBKIT_NETWORK_ERROR_CANCELLED:
                out.code = WebError::kCancelled;
                break;
            case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
                out.code = WebError::kUnsupportedURL;
                break;
            case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
                out.code = WebError::kFileDoesNotExist;
                break;
            case WEBKIT_NETWORK_ERROR_TRANSPORT:
                out.code = WebError::kCannotConnectToHost;
                break;
            default:
                break;
        }
    } else if (e->domain == G_IO_ERROR) {
        switch (e->code) {
            case G_IO_ERROR_TIMED_OUT:
                out.code = WebError::kTimedOut;
                break;
            case G_IO_ERROR_CANCELLED:
                out.code = WebError::kCancelled;
                break;
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_NETWORK_UNREACHABLE:
                out.code = WebError::kCannotConnectToHost;
                break;
            default:
                break;
        }
    } else if (e->domain == G_RESOLVER_ERROR) {
        out.code = WebError::kCannotFindHost;
    }
    return out;
}

bool isWebAddress(const std::string& url) {
    return strncasecmp(url.c_str(), "http:", 5) == 0 || strncasecmp(url.c_str(), "https:", 6) == 0;
}

// One session for every web view of the process, kept in the app container.
WebKitNetworkSession* sharedSession() {
    // The immediately-run lambda builds the session once, on the first call. Every engine and the
    // download signal use that same session.
    static WebKitNetworkSession* session = [] {
        std::string data = AppContainer::home() + "/Library/WebKit";
        std::string cache = AppContainer::caches() + "/WebKit";
        // Cookies are secrets: only the user reads the folder that holds them.
        g_mkdir_with_parents(data.c_str(), 0700);
        // g_mkdir_with_parents sets the mode only on folders it creates, so chmod also tightens a
        // folder that already existed.
        chmod(data.c_str(), 0700);
        WebKitNetworkSession* made = webkit_network_session_new(data.c_str(), cache.c_str());
        // WebKit keeps its cookies beside its site data, and hands them to the HTTP client's store.
        WebKitCookieManager* cookies = webkit_network_session_get_cookie_manager(made);
        webkit_cookie_manager_set_persistent_storage(cookies, (data + "/cookies.sqlite").c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        // follow acts only on the first manager it is given, which matches this session being
        // built once.
        WebKitCookieSync::follow(cookies);
        return made;
    }();
    return session;
}

// Where the web-process module (platform/gtk/webprocess) is: beside the
// executable or one folder up (build trees put tests one level down).
std::string extensionsDirectory() {
    // When the environment variable is set and not empty it wins, without checking that the module
    // is there.
    if (const char* env = g_getenv("TARSKDL_WEBKIT_EXTENSIONS"); env && *env) return env;
    const std::string exe = AppContainer::executableDir();
    // Only the first folder in which stat finds the module file is used; finding none gives "",
    // which configureWebContext treats as no module.
    for (const std::string& dir : {exe + "/webkit-extensions", exe + "/../webkit-extensions"}) {
        struct stat st;
        if (stat((dir + "/tdl_webkit_extension.so").c_str(), &st) == 0) return dir;
    }
    return "";
}

// Called by the constructor before its view is created. The flag is set before the lookup, so a
// lookup that finds nothing is not tried again.
void configureWebContext() {
    static bool done = false;
    if (done) return;
    done = true;
    std::string dir = extensionsDirectory();
    if (dir.empty()) {
        logLine("web: the web-process module was not found; agents WebKit refuses go out as stand-ins");
        return;
    }
    webkit_web_context_set_web_process_extensions_directory(webkit_web_context_get_default(), dir.c_str());
}

// Token characters are letters, digits and the listed symbols; '/', '(', ')', space and tab are
// not among them.
bool isTokenChar(unsigned char c) {
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Parses one product ("token[/token]") or comment at agent[i]; false when it is neither.
bool parseItem(const std::string& agent, size_t& i) {
    // A comment runs to the parenthesis that closes the first one, counting nested pairs and
    // skipping the character after a backslash. It fails on reaching the end unclosed, on DEL, or
    // on a control character other than tab. Example: for "(a (b) c)" depth goes 1, 2, 1, 0, and i
    // ends just past the last ')'.
    if (agent[i] == '(') {
        int depth = 0;
        for (; i < agent.size(); ++i) {
            unsigned char c = agent[i];
            if (c == '\\') {
                if (++i >= agent.size()) return false;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (--depth == 0) {
                    ++i;
                    return true;
                }
            } else if (c < 0x20 && c != '\t') {
                return false;
            } else if (c == 0x7F) {
                return false;
            }
        }
        return false;
    }
    // A product is one or more token characters, optionally followed by '/' and one or more more.
    // It must end at the string's end or at a space or tab. "Foo/1.0" passes, "Foo/" fails on its
    // empty version, and "Foo;" fails at ';'.
    size_t start = i;
    while (i < agent.size() && isTokenChar(agent[i])) ++i;
    if (i == start) return false;
    if (i < agent.size() && agent[i] == '/') {
        size_t version = ++i;
        while (i < agent.size() && isTokenChar(agent[i])) ++i;
        if (i == version) return false;
    }
    return i == agent.size() || agent[i] == ' ' || agent[i] == '\t';
}

// The longest run of whole items at the start of agent that WebKit takes.
std::string validPrefix(const std::string& agent) {
    // end is the position just past the last whole item, so trailing blanks and a broken item are
    // left out. Example: for "Foo/1.0 (X11) [bad]", end goes to 7 and then to 13. '[' then fails
    // as a product, giving "Foo/1.0 (X11)".
    size_t i = 0, end = 0;
    while (i < agent.size()) {
        if (!parseItem(agent, i)) break;
        end = i;
        while (i < agent.size() && (agent[i] == ' ' || agent[i] == '\t')) ++i;
    }
    return agent.substr(0, end);
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == '>') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The engines alive, by their WebKit view (downloads name only the view).
std::map<WebKitWebView*, WebKitEngine*>& engines() {
    static std::map<WebKitWebView*, WebKitEngine*> all;
    return all;
}

// Links of the program's own scheme ("tarskdl://url:http://…") do not parse
// as URLs for WebKit (it reads "url:http" as a host and a bad port), so a
// click on one would go nowhere. The page hands such links over as they are
// written; the engine reports them as the link navigations they are.
constexpr const char* kSchemeLinkScript = R"JS((function () {
  document.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0) return;
    var n = e.target;
    while (n && !(n.tagName && n.tagName.toLowerCase() === 'a' && n.hasAttribute('href'))) n = n.parentNode;
    if (!n) return;
    var href = n.getAttribute('href').trim();
    if (href.indexOf('tarskdl:') !== 0) return;
    e.preventDefault();
    window.webkit.messageHandlers.tdlSchemeLink.postMessage(href);
  }, true);
})();)JS";

// Runs `source` in each top frame as its document starts.
void addPageScript(WebKitUserContentManager* content, const char* source) {
    // Injected at document start into top frames only. The content manager keeps the script, so
    // the local reference is dropped right after adding it.
    WebKitUserScript* script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

// Whether the page is scrolled to its top, told to the engine whenever it
// changes: a pull down from there reloads the page (the window asks at the
// start of each drag, when a round trip to the page would come too late).
constexpr const char* kScrollTopScript = R"JS((function () {
  var top = true;
  function report() {
    var now = (window.scrollY || 0) <= 0;
    if (now === top) return;
    top = now;
    window.webkit.messageHandlers.tdlScrollTop.postMessage(now);
  }
  window.addEventListener('scroll', report, {passive: true, capture: true});
  window.addEventListener('load', report);
})();)JS";

}  // namespace

// True only for a non-empty agent that parses whole as products and comments; such an agent is
// handed to WebKit as it is. "Foo/1.0 (X11)" is true, while "Foo/1.0 " is false because its
// trailing space belongs to no item.
bool WebKitEngine::isProductList(const std::string& agent) {
    if (agent.empty()) return false;
    return validPrefix(agent).size() == agent.size();
}

// Static C callbacks for the GLib signals, each given the engine as user data; as a member struct
// they can reach the engine's private state.
struct WebKitEngine::Signals {
    // TRUE tells WebKit that the decision is handled, now or later; FALSE leaves other decision
    // kinds to WebKit's default handling.
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        switch (type) {
            case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
                return self->decideNavigation(decision,
                                              type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
            case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
                return self->decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
            default:
                return FALSE;
        }
    }

    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        std::weak_ptr<bool> alive = self->alive_;
        const char* uri = webkit_web_view_get_uri(view);
        switch (event) {
            case WEBKIT_LOAD_STARTED: {
                // Cleared at each start so that a later successful load's FINISHED reaches the
                // client.
                self->failed_ = false;
                WebRequest r(uri ? uri : "");
                // A navigation the page started (a form, a link) still shows the
                // page being left as the view's address here.
                const bool fromPage = self->committed_ && self->committed_->url == r.url;
                // The approved request, with its method, body and headers, replaces the bare URI
                // when the addresses match. It also does so when the view still shows the
                // committed page because the page itself started the load. An approval that
                // matches neither is dropped. Example: an approved form POST starts while uri
                // still equals committed_->url, so provisional_ keeps the POST and its body.
                if (self->approved_ && (self->approved_->url == r.url || fromPage)) r = *self->approved_;
                self->approved_.reset();
                self->provisional_ = r;
                if (self->client_) self->client_->engineDidStartLoad();
                break;
            }
            case WEBKIT_LOAD_REDIRECTED:
                // Only the URL follows a redirect; the method and headers stay those of the
                // approved request.
                if (self->provisional_ && uri) self->provisional_->url = uri;
                break;
            case WEBKIT_LOAD_COMMITTED: {
                self->errorPageURI_.reset();
                self->scrolledToTop_ = true;  // a new document starts at its top
                // An address on a port WebKit will not use (1, 25, ...) is answered
                // with an empty page and no failure: reported as the failure it is.
                if (uri && strcmp(uri, "about:blank") == 0 && self->provisional_ &&
                    isWebAddress(self->provisional_->url)) {
                    // failed_ is set first so that the FINISHED event which follows does not
                    // report success.
                    self->failed_ = true;
                    self->failLoad(WebError{WebError::kWebKitDomain, WebError::kCannotUseRestrictedPort,
                                            "Not allowed to use restricted network port"},
                                   self->provisional_->url);
                    break;
                }
                // Commits the provisional request under the address WebKit now shows. When no
                // provisional request is left, a plain request for that address is committed
                // instead.
                WebRequest r = self->provisional_.value_or(WebRequest(uri ? uri : ""));
                if (uri) r.url = uri;
                self->committed_ = r;
                self->provisional_.reset();
                break;
            }
            case WEBKIT_LOAD_FINISHED:
                self->provisional_.reset();
                // WebKit ends a failed load with "finished" as well; that one was reported as failed.
                if (!self->failed_ && self->client_) self->client_->engineDidFinishLoad();
                break;
        }
    }

    // Receives tarskdl: hrefs from kSchemeLinkScript; a message is dropped unless it is a string
    // and a client is set.
    static void schemeLinkMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        if (!self->client_ || !jsc_value_is_string(value)) return;
        char* href = jsc_value_to_string(value);
        WebRequest request(href ? href : "");
        g_free(href);
        // Nothing loads for such a link, whatever the answer.
        self->client_->engineDecideNavigation(request, NavigationType::LinkClicked, [](bool) {});
    }

    // Stored so that the window can read it without waiting at the start of a drag; each commit
    // sets it back to true.
    static void scrollTopMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
        static_cast<WebKitEngine*>(data)->scrolledToTop_ = jsc_value_to_boolean(value);
    }

    // A download the page asked for (a link with a download attribute):
    // WebKit stores nothing; the engine's owner gets the address and name.
    static void downloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
        // decideDestination is connected for each download without user data; the engine is found
        // later from the download's view.
        g_signal_connect(download, "decide-destination", G_CALLBACK(decideDestination), nullptr);
    }
    static gboolean decideDestination(WebKitDownload* download, const char* suggested, gpointer) {
        WebKitWebView* view = webkit_download_get_web_view(download);
        auto it = view ? engines().find(view) : engines().end();
        WebRequest request = requestOf(webkit_download_get_request(download));
        std::string name = suggested ? suggested : "";
        // The request and name are copied out before the cancel. The client is told only when the
        // view still maps to an engine that has a client; TRUE marks the destination as decided.
        webkit_download_cancel(download);
        if (it != engines().end() && it->second->client_)
            it->second->client_->engineDownloadRequested(request, name);
        return TRUE;
    }

    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                               gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        // Set even for a cancelled load, so the FINISHED that follows a stopped load reports
        // nothing.
        self->failed_ = true;
        WebError e = errorOf(error);
        // A stopped or replaced load is not a failure the page reports.
        if (e.code == WebError::kCancelled && e.domain == WebError::kNetworkDomain) {
            self->provisional_.reset();
            return TRUE;
        }
        self->failLoad(e, uri ? uri : "");
        return TRUE;
    }
};

// The web context is set up before any view exists. g_object_ref_sink takes the floating widget,
// giving the engine the one reference that the destructor drops.
WebKitEngine::WebKitEngine() {
    configureWebContext();
    GtkWidget* w =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", sharedSession(), nullptr));
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(w));
    g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::decidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::loadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(Signals::loadFailed), this);
    video_ = std::make_unique<WebKitVideoBridge>(view_, *this);
    engines()[view_] = this;
    // The download signal serves every view, so it is connected once on the shared session and
    // carries no engine as data.
    static bool downloadsWatched = false;
    if (!downloadsWatched) {
        downloadsWatched = true;
        g_signal_connect(sharedSession(), "download-started", G_CALLBACK(Signals::downloadStarted), nullptr);
    }
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    g_signal_connect(content, "script-message-received::tdlSchemeLink",
                     G_CALLBACK(Signals::schemeLinkMessage), this);
    // The name must match window.webkit.messageHandlers.tdlSchemeLink, to which the page script
    // posts.
    webkit_user_content_manager_register_script_message_handler(content, "tdlSchemeLink", nullptr);
    addPageScript(content, kSchemeLinkScript);
    g_signal_connect(content, "script-message-received::tdlScrollTop", G_CALLBACK(Signals::scrollTopMessage),
                     this);
    webkit_user_content_manager_register_script_message_handler(content, "tdlScrollTop", nullptr);
    addPageScript(content, kScrollTopScript);
    // The form helper adds its scripts to the same content manager; a failed submission is
    // reported as a load that started and failed.
    forms_ = std::make_unique<WebKitFormPost>(view_);
    forms_->addScripts();
    forms_->onSubmitFailed = [this](const WebRequest& request, const WebError& error) {
        reportUnsentLoad(request, error);
    };
}

// alive_ goes false first, so pending answers and deferred reports do nothing. The helpers go
// before the view they use, and handlers are disconnected before stop_loading, so no signal from
// the stop reaches this engine.
WebKitEngine::~WebKitEngine() {
    *alive_ = false;
    video_.reset();
    forms_.reset();
    engines().erase(view_);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
    g_signal_handlers_disconnect_by_data(view_, this);
    webkit_web_view_stop_loading(view_);
    if (gtk_widget_get_parent(GTK_WIDGET(view_))) gtk_widget_unparent(GTK_WIDGET(view_));
    g_object_unref(view_);
}

// The video calls forward to the bridge, which exists from construction until destruction.
void WebKitEngine::videoSetRate(double rate) {
    video_->setRate(rate);
}

void WebKitEngine::videoSetCurrentTime(double seconds) {
    video_->setCurrentTime(seconds);
}

void WebKitEngine::videoTogglePlay() {
    video_->togglePlay();
}

void WebKitEngine::videoExitFullScreen() {
    video_->exitFullScreen();
}

// nullptr when the web view runs some other engine.
WebKitEngine* WebKitEngine::of(WebView& webView) {
    return dynamic_cast<WebKitEngine*>(&webView.engine());
}

GtkWidget* WebKitEngine::widget() const {
    return GTK_WIDGET(view_);
}

// The checks run in order: the form helper's claim, restoring a resubmitted body, the engine's
// error page, a pre-approved address, and last the client.
int WebKitEngine::decideNavigation(WebKitPolicyDecision* decision, bool newWindow) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebRequest request = requestOf(webkit_navigation_action_get_request(action));
    NavigationType type = navigationTypeOf(webkit_navigation_action_get_navigation_type(action));
    // Cancelled is ignored. ApprovedSubmission proceeds and is recorded in approved_ so that its
    // load start keeps the full request. Any other claim falls through.
    switch (forms_->claim(request, type)) {
        case WebKitFormPost::Claim::Cancelled:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WebKitFormPost::Claim::ApprovedSubmission:
            approved_ = request;
            webkit_policy_decision_use(decision);
            return TRUE;
        default:
            break;
    }
    // A posted page reloaded: WebKit sends the body again; its decision is told it too.
    if (type == NavigationType::FormResubmitted && request.body.empty() && committed_ &&
        committed_->url == request.url && strcasecmp(committed_->method.c_str(), "POST") == 0) {
        // Copies the committed POST's body and Content-Type into the request, so that the client
        // sees what WebKit will send again. Example: reloading a POST to /search with body q=x
        // hands q=x to the client.
        request.body = committed_->body;
        if (auto contentType = committed_->header("Content-Type"))
            request.setHeader("Content-Type", *contentType);
    }

    // The page that says why the address did not load is not a navigation to decide.
    if (!newWindow && errorPageURI_ && *errorPageURI_ == request.url) {
        // The alternate HTML is loaded under the failed address, so its navigation carries that
        // address. It passes once, and then the marker is cleared.
        errorPageURI_.reset();
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (!newWindow && preApprovedURI_ && *preApprovedURI_ == request.url) {
        // The marker was set by a new-window answer below that loads the same address here; this
        // second decision is not sent to the client again.
        preApprovedURI_.reset();
        approved_ = request;
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // The answer may come after the engine is gone. It then ignores the decision, and every path
    // releases the extra reference taken on it.
    std::weak_ptr<bool> alive = alive_;
    // Held until the client answers, which may be after this handler returns.
    auto* held = WEBKIT_POLICY_DECISION(g_object_ref(decision));
    auto answer = [this, alive, held, newWindow, request](bool allowed) {
        if (!alive.lock() || !*alive.lock()) {
            webkit_policy_decision_ignore(held);
        } else if (!allowed) {
            webkit_policy_decision_ignore(held);
        } else if (newWindow) {
            // One view, no windows: the page opens here, without asking twice.
            webkit_policy_decision_ignore(held);
            if (strcasecmp(request.method.c_str(), "POST") == 0) {
                // A form's POST stays a POST, with the fields the page gave it.
                if (auto error = forms_->submit(request, true)) reportUnsentLoad(request, *error);
            } else {
                // A non-POST page opens by a fresh load in this view, marked so that the decision
                // it raises passes without asking again.
                preApprovedURI_ = request.url;
                webkit_web_view_load_uri(view_, request.url.c_str());
            }
        } else {
            // Recorded so that the load start event keeps the request's method, body and headers.
            approved_ = request;
            webkit_policy_decision_use(held);
        }
        g_object_unref(held);
    };
    // Without a client every navigation is allowed at once.
    if (client_)
        client_->engineDecideNavigation(request, type, answer);
    else
        answer(true);
    return TRUE;
}

int WebKitEngine::decideResponse(WebKitResponsePolicyDecision* decision) {
    WebRequest request = requestOf(webkit_response_policy_decision_get_request(decision));
    bool mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(decision);
    request.mainDocument = true;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    const char* mime = response ? webkit_uri_response_get_mime_type(response) : nullptr;
    // Without a client, FALSE leaves the response to WebKit. Otherwise the listener's closure
    // holds the decision: Use proceeds, and any other decision ignores it.
    if (!client_) return FALSE;
    // The decision stays referenced until the listener answers (now or later).
    auto* held = WEBKIT_POLICY_DECISION(g_object_ref(decision));
    auto listener = std::make_shared<PolicyDecisionListener>([held](PolicyDecisionListener::Decision d) {
        if (d == PolicyDecisionListener::Decision::Use)
            webkit_policy_decision_use(held);
        else
            webkit_policy_decision_ignore(held);
        g_object_unref(held);
    });
    client_->engineDecidePolicyForMIMEType(mime ? mime : "", request, mainFrame, std::move(listener));
    return TRUE;
}

void WebKitEngine::loadRequest(const WebRequest& request) {
    // Each load the client asks for bumps loadsAsked_ and cancels a pending form submission;
    // failLoad compares this counter.
    ++loadsAsked_;
    forms_->cancel();
    if (strcasecmp(request.method.c_str(), "POST") == 0) {
        // WebKit's load call has no body: the page shown submits it as a form.
        if (auto error = forms_->submit(request)) reportUnsentLoad(request, *error);
        return;
    }
    WebKitURIRequest* r = webkit_uri_request_new(request.url.c_str());
    // The request's headers replace any of the same name already on WebKit's request.
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(r)) {
        for (const auto& [name, value] : request.headers)
            soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    webkit_web_view_load_request(view_, r);
    g_object_unref(r);
}

// The client hears of the failure first. If the engine was destroyed during that call, nothing
// more happens. The error page is shown only if no load was asked for meanwhile: with loadsAsked_
// at 3 before the call, a loadRequest from the client makes it 4, and the page is skipped.
void WebKitEngine::failLoad(const WebError& error, std::string uri) {
    std::weak_ptr<bool> alive = alive_;
    const uint64_t loads = loadsAsked_;
    if (client_) client_->engineDidFailLoad(error);
    if (!alive.lock()) return;
    provisional_.reset();
    // WebKit's own page would say only the reason: ours names the address
    // too. Not over a load the client started while hearing of this one.
    if (loadsAsked_ == loads && !uri.empty() && WebErrorPage::isShownFor(error)) {
        // Lets decideNavigation pass the error page's own navigation without asking the client.
        errorPageURI_ = uri;
        webkit_web_view_load_alternate_html(view_, WebErrorPage::html(error, uri).c_str(), uri.c_str(),
                                            nullptr);
    }
}

// Logs the request, then through performAfter with no delay reports a start and a failure, the
// same sequence as a load that really failed. Each step checks again that the engine lives and has
// a client, since either callback may remove them.
void WebKitEngine::reportUnsentLoad(const WebRequest& request, const WebError& error) {
    logLine("web: %s %s not loaded: %s", request.method.c_str(), request.url.c_str(),
            error.description.c_str());
    std::weak_ptr<bool> alive = alive_;
    performAfter(0, [this, alive, request, error] {
        auto a = alive.lock();
        if (!a || !*a || !client_) return;
        // Set so that currentRequest shows the unsent request while the client handles the start
        // and the failure.
        provisional_ = request;
        client_->engineDidStartLoad();
        if (!alive.lock() || !client_) return;
        client_->engineDidFailLoad(error);
        if (alive.lock()) provisional_.reset();
    });
}

void WebKitEngine::loadHTMLString(const std::string& html, const std::string& baseURL) {
    ++loadsAsked_;
    forms_->cancel();
    // An empty base URL is passed to WebKit as null.
    webkit_web_view_load_html(view_, html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
}

// Reloads and history moves count as new loads too, so a pending form submission is dropped and an
// error page for an older failure is not shown over them.
void WebKitEngine::reload() {
    ++loadsAsked_;
    forms_->cancel();
    webkit_web_view_reload(view_);
}
void WebKitEngine::goBack() {
    ++loadsAsked_;
    forms_->cancel();
    webkit_web_view_go_back(view_);
}
void WebKitEngine::goForward() {
    ++loadsAsked_;
    forms_->cancel();
    webkit_web_view_go_forward(view_);
}

void WebKitEngine::stopLoading() {
    ++loadsAsked_;
    forms_->cancel();
    webkit_web_view_stop_loading(view_);
    // Cleared at once, so currentRequest falls back to the committed page.
    provisional_.reset();
}

bool WebKitEngine::canGoBack() const {
    return webkit_web_view_can_go_back(view_);
}
bool WebKitEngine::canGoForward() const {
    return webkit_web_view_can_go_forward(view_);
}
bool WebKitEngine::isLoading() const {
    return webkit_web_view_is_loading(view_);
}

std::optional<WebRequest> WebKitEngine::currentRequest() const {
    // A load under way wins over the committed page; with neither, the result is nullopt.
    if (provisional_) return provisional_;
    return committed_;
}

namespace {
// Shared by the waiting caller and the callback; the callback holds its own reference, so the
// state outlives a wait that gave up.
struct Evaluation {
    bool done = false;
    std::string result;
};

void evaluationDone(GObject* source, GAsyncResult* res, gpointer data) {
    // Owned by this callback: the caller may have stopped waiting.
    std::unique_ptr<std::shared_ptr<Evaluation>> holder(static_cast<std::shared_ptr<Evaluation>*>(data));
    Evaluation& ev = **holder;
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
    if (value) {
        // Only string, number and boolean results are kept as text. Other results and errors leave
        // result empty but still mark the evaluation done.
        if (jsc_value_is_string(value) || jsc_value_is_number(value) || jsc_value_is_boolean(value)) {
            char* text = jsc_value_to_string(value);
            if (text) ev.result = text;
            g_free(text);
        }
        g_object_unref(value);
    }
    if (error) g_error_free(error);
    ev.done = true;
}

// Sets the flag, and G_SOURCE_REMOVE removes the timer after it fires once.
gboolean wake(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
}
}  // namespace

// Blocks by running the default main context until the callback arrives or kScriptTimeout passes;
// other sources run meanwhile, so handlers may re-enter the engine. With a timeout of 5 s the
// timer is 5000 ms.
std::string WebKitEngine::evaluateScript(const std::string& script) {
    auto ev = std::make_shared<Evaluation>();
    GCancellable* cancellable = g_cancellable_new();
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, cancellable, evaluationDone,
                                        new std::shared_ptr<Evaluation>(ev));
    bool timedOut = false;
    guint timer = g_timeout_add(static_cast<guint>(kScriptTimeout * 1000), wake, &timedOut);
    while (!ev->done && !timedOut) g_main_context_iteration(nullptr, TRUE);
    // Removed only when it has not fired, because a timer that fired has already removed itself.
    if (!timedOut) g_source_remove(timer);
    if (!ev->done) {
        logLine("web: script evaluation timed out after %.0f s", kScriptTimeout);
        // The cancel lets the pending callback finish with an error and free its holder; the
        // caller gets "" either way.
        g_cancellable_cancel(cancellable);
    }
    g_object_unref(cancellable);
    return ev->done ? ev->result : std::string();
}

void WebKitEngine::setCustomUserAgent(const std::string& agent) {
    agent_ = agent;
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    // Every script is removed and added back, so an earlier agent's override script does not stay;
    // the order is the constructor's.
    webkit_user_content_manager_remove_all_scripts(content);
    addPageScript(content, kSchemeLinkScript);
    addPageScript(content, kScrollTopScript);
    forms_->addScripts();
    if (agent.empty()) {
        // Null restores WebKit's own default agent.
        webkit_settings_set_user_agent(settings, nullptr);
        return;
    }
    if (isProductList(agent)) {
        webkit_settings_set_user_agent(settings, agent.c_str());
        return;
    }
    // WebKit refuses this agent: it gets a stand-in that carries the agent in
    // a comment, which the web-process module turns back into the agent on
    // every request; pages read the agent through a script of our own.
    std::string prefix = validPrefix(agent);
    // When no leading part of the agent is valid, WebKit's default agent begins the string.
    if (prefix.empty()) prefix = defaultUserAgent();
    std::string standIn = prefix + " (tdlua ";
    static const char* hex = "0123456789abcdef";
    // Each byte is written as two lowercase hex digits, high nibble first, so the comment holds
    // only token characters. Example: "A;b" has no valid prefix and gives the default agent
    // followed by " (tdlua 413b62)".
    for (unsigned char c : agent) {
        standIn += hex[c >> 4];
        standIn += hex[c & 0xF];
    }
    standIn += ")";
    webkit_settings_set_user_agent(settings, standIn.c_str());
    // Overrides navigator.userAgent and appVersion in every frame; appVersion drops a leading
    // "Mozilla/". The try keeps a page on which redefining throws from stopping the script with an
    // error.
    std::string source =
        "(function () { var ua = " + jsonString(agent) +
        "; try { Object.defineProperty(Navigator.prototype, 'userAgent', "
        "{ get: function () { return ua; }, configurable: true }); "
        "Object.defineProperty(Navigator.prototype, 'appVersion', "
        "{ get: function () { return ua.replace(/^Mozilla\\//, ''); }, configurable: true }); "
        "} catch (e) {} })();";
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

std::string WebKitEngine::userAgent() const {
    // Gives the agent as it was asked for, not the encoded one set on WebKit; with none set,
    // WebKit's current setting.
    if (!agent_.empty()) return agent_;
    const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(view_));
    return agent ? agent : "";
}

std::string WebKitEngine::defaultUserAgent() const {
    // A fresh settings object gives WebKit's default agent, untouched by this view's custom one.
    WebKitSettings* fresh = webkit_settings_new();
    const char* agent = webkit_settings_get_user_agent(fresh);
    std::string out = agent ? agent : "";
    g_object_unref(fresh);
    return out;
}

// Returns false, leaving the factory unchanged, when GTK cannot start or there is no display;
// otherwise every new engine is a WebKitEngine.
bool installWebKitEngineFactory() {
    if (!gtk_is_initialized() && !gtk_init_check()) return false;
    if (!gdk_display_get_default()) return false;
    setWebEngineFactory([] { return std::make_unique<WebKitEngine>(); });
    return true;
}

}  // namespace tdl
