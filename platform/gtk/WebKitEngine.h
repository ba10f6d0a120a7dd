#pragma once
// The web engine on screen: a WebKitGTK 6 web view behind the WebEngine
// interface. Navigation and response decisions come from WebKit's
// decide-policy signal; scripts run through WebKit and the caller waits,
// with the main loop running, for the answer. The GTK mirror shows widget()
// at the WebView's frame (it finds the engine with WebKitEngine::of).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/web/WebEngine.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _WebKitResponsePolicyDecision WebKitResponsePolicyDecision;

namespace tdl {

class WebView;
class WebKitFormPost;
class WebKitVideoBridge;

class WebKitEngine : public WebEngine {
  public:
    // Seconds a synchronous script evaluation may wait for WebKit.
    static constexpr double kScriptTimeout = 20;

    // True when agent reads as HTTP products and comments, the only agents
    // WebKit's setting takes. Others travel as a stand-in (see the .cpp).
    static bool isProductList(const std::string& agent);

    // GTK must be initialised.
    WebKitEngine();
    ~WebKitEngine() override;

    // The WebKit engine of a web view, or nullptr when it has another engine.
    static WebKitEngine* of(WebView& webView);

    // The widget to place on screen (owned by the engine; the mirror parents it).
    GtkWidget* widget() const;
    WebKitWebView* webKitView() const { return view_; }
    // Whether the page shown is scrolled to its top (as its script last said).
    bool isScrolledToTop() const { return scrolledToTop_; }

    void loadRequest(const WebRequest& request) override;
    void loadHTMLString(const std::string& html, const std::string& baseURL) override;
    void reload() override;
    void goBack() override;
    void goForward() override;
    void stopLoading() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    bool isLoading() const override;
    std::optional<WebRequest> currentRequest() const override;
    std::string evaluateScript(const std::string& script) override;
    void setCustomUserAgent(const std::string& agent) override;
    std::string userAgent() const override;
    std::string defaultUserAgent() const override;
    // The page's full-screen <video> (WebKitVideoBridge).
    void videoSetRate(double rate) override;
    void videoSetCurrentTime(double seconds) override;
    void videoTogglePlay() override;
    void videoExitFullScreen() override;

  private:
    struct Signals;
    friend struct Signals;
    // Signal handlers' answers (gboolean): true when the decision was taken here.
    int decideNavigation(WebKitPolicyDecision* decision, bool newWindow);
    int decideResponse(WebKitResponsePolicyDecision* decision);
    // Reports a failed main-frame load, then shows why under its address
    // unless the client asked for another load meanwhile.
    void failLoad(const WebError& error, std::string uri);
    // A load that could not start: reported as started and failed, after the caller's turn.
    void reportUnsentLoad(const WebRequest& request, const WebError& error);
    WebKitWebView* view_ = nullptr;
    std::optional<WebRequest> provisional_;
    std::optional<WebRequest> committed_;
    // The last navigation the client allowed, to give the load its method and headers.
    std::optional<WebRequest> approved_;
    // A new-window navigation the client already allowed, loaded here instead.
    std::optional<std::string> preApprovedURI_;
    bool failed_ = false;
    bool scrolledToTop_ = true;
    // Loads the client asked for (load, reload, back, forward, stop): a failure
    // during which one was asked shows no error page over it.
    uint64_t loadsAsked_ = 0;
    // The failed address whose error page is being loaded, until it commits.
    std::optional<std::string> errorPageURI_;
    // The agent asked for ("" for WebKit's own); WebKit may hold a stand-in for it.
    std::string agent_;
    std::unique_ptr<WebKitVideoBridge> video_;
    std::unique_ptr<WebKitFormPost> forms_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Makes new web views use WebKit. Initialises GTK when needed; false (and
// nothing changed) when there is no display to run on.
bool installWebKitEngineFactory();

}  // namespace tdl
