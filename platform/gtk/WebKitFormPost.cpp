/*
 * Posts a form-encoded request from the program by building a hidden form in a separate script
 * world and submitting it, so WebKit loads it as a page's own POST. It also gathers the fields of
 * every form the page submits through a script message handler. submit() records the request as
 * pending_ and bumps generation_. claim() then sorts each form-submitted POST navigation as that
 * pending submission, a cancelled one, or the page's own form. alive_ and generation_ let late
 * callbacks and timers tell whether their object and submission still stand.
 */
#include "platform/gtk/WebKitFormPost.h"

#include <strings.h>
#include <webkit/webkit.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/net/FetchRequest.h"

namespace tdl {

namespace {

constexpr const char* kMessageHandler = "tdlFormData";

// Runs in our own script world with `action` and `body` as arguments: the page's
// scripts cannot see or change the functions it calls. Values are DOM
// properties; the body is parsed here, never spliced into source.
constexpr const char* kSubmitFunction = R"JS(
var parent = document.body || document.documentElement;
if (!parent) return false;
var form = document.createElement('form');
form.setAttribute('method', 'post');
form.setAttribute('enctype', 'application/x-www-form-urlencoded');
form.setAttribute('accept-charset', 'UTF-8');
form.setAttribute('target', '_self');
form.setAttribute('action', action);
form.noValidate = true;
form.style.display = 'none';
for (var pair of new URLSearchParams(body)) {
  // A textarea, not a hidden input: a hidden "_charset_" field would be rewritten.
  var field = document.createElement('textarea');
  field.name = pair[0];
  field.value = pair[1];
  form.appendChild(field);
}
parent.appendChild(form);
HTMLFormElement.prototype.submit.call(form);
form.remove();
return true;
)JS";

// Hands every form submission's fields (after the page's own formdata
// handlers) to the program, from our script world only.
constexpr const char* kWatchScript = R"JS((function () {
  function record(e) {
    var form = e.target;
    if (!(form instanceof HTMLFormElement) || !e.formData) return;
    var params = new URLSearchParams();
    for (var entry of e.formData)
      params.append(entry[0], typeof entry[1] === 'string' ? entry[1] : entry[1].name);
    window.webkit.messageHandlers.tdlFormData.postMessage(
      {action: form.action, enctype: form.enctype, body: params.toString()});
  }
  window.addEventListener('formdata', record, true);
  window.addEventListener('formdata', record, false);
})();)JS";

// Two spellings of one address (WebKit serialises what it loads).
bool sameAddress(const std::string& a, const std::string& b) {
    // Equal text needs no parsing; if either side fails to parse, only byte-equal addresses match.
    if (a == b) return true;
    auto ua = URL::parse(a), ub = URL::parse(b);
    return ua && ub && ua->absoluteString() == ub->absoluteString();
}

// Gives "" when the property is missing or not a string, and releases the reference that
// get_property returned.
std::string propertyText(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::string out;
    if (value && jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        if (text) out = text;
        g_free(text);
    }
    if (value) g_object_unref(value);
    return out;
}

// Travels through the asynchronous script call and is owned by its callback; alive and generation
// tell the callback whether the object still exists and whether a later submit() replaced this
// one.
struct SubmitCall {
    WebKitFormPost* self;
    std::weak_ptr<bool> alive;
    uint64_t generation;
    WebRequest request;
};

}  // namespace

struct WebKitFormPost::Signals {
    // Each message replaces the last captured submission, so only the most recent form's fields
    // are kept.
    static void message(WebKitUserContentManager*, JSCValue* value, gpointer data) {
        static_cast<WebKitFormPost*>(data)->captured(value);
    }

    // Reports only a failure: a form that was made arrives later as a navigation, through claim().
    static void submitted(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<SubmitCall> call(static_cast<SubmitCall*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // Any other result counts as not made, including a false return when the document has no
        // body or root element.
        const bool made = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        // The fallback covers the script returning false without a WebKit error.
        std::string reason = error && error->message ? error->message : "the page cannot hold a form";
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        auto alive = call->alive.lock();
        // The object was destroyed (expired or marked false), so nothing may be touched.
        if (made || !alive || !*alive) return;
        WebKitFormPost* self = call->self;
        // The submission was already claimed or cancelled away, or a newer submit() replaced it.
        if (!self->pending_ || self->generation_ != call->generation) return;
        self->pending_.reset();
        logLine("web: the form for %s was not submitted (%s)", call->request.url.c_str(), reason.c_str());
        if (self->onSubmitFailed)
            self->onSubmitFailed(call->request, WebError{WebError::kNetworkDomain, WebError::kUnknown,
                                                         "The form could not be submitted: " + reason});
    }
};

// Registered in kWorld, so only scripts in that world, such as kWatchScript, can post to the
// handler.
WebKitFormPost::WebKitFormPost(WebKitWebView* view) : view_(view) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    g_signal_connect(content, "script-message-received::tdlFormData", G_CALLBACK(Signals::message), this);
    webkit_user_content_manager_register_script_message_handler(content, kMessageHandler, kWorld);
}

// Marking alive_ false first makes pending script callbacks and cancel timers return without
// touching this object.
WebKitFormPost::~WebKitFormPost() {
    *alive_ = false;
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    g_signal_handlers_disconnect_by_data(content, this);
    webkit_user_content_manager_unregister_script_message_handler(content, kMessageHandler, kWorld);
}

// Only the top frame is watched, so forms inside subframes report no fields.
void WebKitFormPost::addScripts() {
    WebKitUserScript* script = webkit_user_script_new_for_world(
        kWatchScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        kWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view_), script);
    webkit_user_script_unref(script);
}

// A refusal returns the error and leaves every pending state as it was; std::nullopt means the
// result comes later, through claim() or onSubmitFailed.
std::optional<WebError> WebKitFormPost::submit(const WebRequest& request, bool preApproved) {
    auto url = URL::parse(request.url);
    if (!url || (url->scheme() != "http" && url->scheme() != "https"))
        return WebError{WebError::kNetworkDomain, WebError::kUnsupportedURL,
                        "Only http and https addresses can be posted to: " + request.url};
    auto fields = request.formFields();
    if (!fields)
        return WebError{
            WebError::kNetworkDomain, WebError::kUnsupportedRequestBody,
            "Only form-encoded bodies can be posted, not " + request.header("Content-Type").value_or("")};
    // Both names and values must be valid UTF-8, because they reach the script as GVariant
    // strings, which must be UTF-8.
    for (const auto& [name, value] : *fields) {
        if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr) ||
            !g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr))
            return WebError{WebError::kNetworkDomain, WebError::kUnsupportedRequestBody,
                            "A form posts UTF-8 text only; the body holds other bytes"};
    }

    // Any earlier pending submission is overwritten, and the generation bump makes its callback
    // and timer stale.
    pending_ = request;
    pending_->mainFrame = true;
    pending_->mainDocument = true;
    if (!pending_->header("Content-Type"))
        pending_->setHeader("Content-Type", "application/x-www-form-urlencoded");
    pendingCancelled_ = false;
    pendingApproved_ = preApproved;
    ++generation_;

    // Re-encoded: ASCII only, whatever bytes the body spelled its characters with.
    const std::string body = FetchRequest::formEncode(*fields);
    // Each dictionary key becomes a named argument, action and body, of kSubmitFunction.
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "action", g_variant_new_string(url->absoluteString().c_str()));
    g_variant_builder_add(&args, "{sv}", "body", g_variant_new_string(body.c_str()));
    // Ownership of the SubmitCall passes to Signals::submitted, which frees it.
    webkit_web_view_call_async_javascript_function(view_, kSubmitFunction, -1, g_variant_builder_end(&args),
                                                   kWorld, nullptr, nullptr, Signals::submitted,
                                                   new SubmitCall{this, alive_, generation_, *pending_});
    return std::nullopt;
}

// Does nothing when nothing is pending or the submission is already marked.
void WebKitFormPost::cancel() {
    if (!pending_ || pendingCancelled_) return;
    pendingCancelled_ = true;
    // WebKit may have dropped the submission itself (then no decision comes):
    // the mark must not refuse a later form of the page to the same address.
    std::weak_ptr<bool> alive = alive_;
    const uint64_t generation = generation_;
    // The mark is cleared only if the same submission is still pending and marked once
    // kCancelledLifetime has passed.
    performAfter(kCancelledLifetime, [this, alive, generation] {
        auto a = alive.lock();
        if (a && *a && pending_ && pendingCancelled_ && generation_ == generation) pending_.reset();
    });
}

// Requests other than a form-submitted POST pass as Page and leave captured_ untouched.
WebKitFormPost::Claim WebKitFormPost::claim(WebRequest& request, NavigationType& type) {
    const bool formPost =
        type == NavigationType::FormSubmitted && strcasecmp(request.method.c_str(), "POST") == 0;
    if (!formPost) return Claim::Page;
    // Every form submission reports its fields first: what was kept is for this one or for none.
    std::optional<Captured> page = std::move(captured_);
    captured_.reset();
    // On a match, the navigation takes the program's request with its method, headers and body,
    // and the pending entry is used up either way.
    if (pending_ && sameAddress(pending_->url, request.url)) {
        const bool cancelled = pendingCancelled_;
        WebRequest asked = std::move(*pending_);
        pending_.reset();
        if (cancelled) return Claim::Cancelled;
        request = std::move(asked);
        // A load the program started, as the engine's load call reports it.
        type = NavigationType::Other;
        // Whether this counts as approved comes from submit()'s preApproved argument.
        return pendingApproved_ ? Claim::ApprovedSubmission : Claim::Submission;
    }
    // For the page's own form, the captured enctype always becomes the Content-Type, but the
    // captured body replaces the request's only when the enctype is form-encoded; a multipart form
    // keeps its body.
    if (page && sameAddress(page->action, request.url)) {
        request.setHeader("Content-Type", page->enctype);
        // Only a form-encoded body can be told again as it went.
        if (strcasecmp(page->enctype.c_str(), "application/x-www-form-urlencoded") == 0)
            request.body = page->body;
    }
    return Claim::Page;
}

// Messages that are not objects are ignored; missing or non-string properties become empty
// strings.
void WebKitFormPost::captured(JSCValue* message) {
    if (!message || !jsc_value_is_object(message)) return;
    captured_ = Captured{propertyText(message, "action"), propertyText(message, "enctype"),
                         propertyText(message, "body")};
}

}  // namespace tdl
