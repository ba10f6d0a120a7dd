#pragma once
// Form POSTs in a WebKit view, whose load call carries no body. A POST the
// program asks for is sent by a form built in a script world of our own in
// the page shown (names and values set as DOM properties, never written into
// script or markup) and submitted there; its navigation is matched back to the
// request, so that the engine's client decides it as the load it asked for.
// The page's own form submissions are watched as well: WebKit's navigation
// decisions do not carry their bodies, which the client may need to post again.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/web/NavigationType.h"
#include "platform/web/WebError.h"
#include "platform/web/WebRequest.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _JSCValue JSCValue;

namespace tdl {

class WebKitFormPost {
  public:
    // The script world the forms are built and watched in.
    static constexpr const char* kWorld = "tdl-forms";

    // view is not owned and outlives this object.
    explicit WebKitFormPost(WebKitWebView* view);
    ~WebKitFormPost();
    WebKitFormPost(const WebKitFormPost&) = delete;
    WebKitFormPost& operator=(const WebKitFormPost&) = delete;

    // Adds the watching script to the view's user content (again after all
    // scripts were removed).
    void addScripts();

    // Starts posting request (method POST) from the page shown. An error when
    // it cannot go as a form: an address that is not absolute http(s), a body
    // that is not form-encoded, or fields that are not UTF-8 text.
    // preApproved: the client already allowed it (a page's form that asked
    // for a new window): its navigation is not asked about again.
    std::optional<WebError> submit(const WebRequest& request, bool preApproved = false);
    // Called when a started submission could not be made in the page.
    std::function<void(const WebRequest& request, const WebError& error)> onSubmitFailed;

    // Seconds a cancelled submission's navigation is waited for, to be refused.
    static constexpr double kCancelledLifetime = 2;
    // The submission not yet decided will not load (stopped, or replaced by another load).
    void cancel();

    enum class Claim {
        // Not ours: decide it as WebKit gave it (a page's own form POST gets its body here).
        Page,
        // Our submission: request and type are now the ones asked for.
        Submission,
        // Our submission the client allowed already: load it without asking.
        ApprovedSubmission,
        // A cancelled submission: refuse it without asking.
        Cancelled,
    };
    // For every navigation decision WebKit asks, before the client hears of it.
    Claim claim(WebRequest& request, NavigationType& type);

  private:
    struct Signals;
    struct Captured {
        std::string action;
        std::string enctype;
        std::string body;
    };
    void captured(JSCValue* message);

    WebKitWebView* view_;
    std::optional<WebRequest> pending_;
    bool pendingCancelled_ = false;
    bool pendingApproved_ = false;
    uint64_t generation_ = 0;
    // The last form the page submitted, until the next form POST is decided.
    std::optional<Captured> captured_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tdl
