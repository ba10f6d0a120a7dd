#pragma once
// A view that shows web pages, over a replaceable engine (WebEngine): loading,
// history, script evaluation, user agent, a navigation delegate and the
// response (MIME type) policy. Subclasses override the virtual operations to
// add to them (and decidePolicyForMIMEType to make the response decision).
// The decisions themselves live in the browser (its screen and web view);
// the engines are here (headless) and in platform/gtk (WebKit).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/web/PolicyDecisionListener.h"
#include "platform/web/WebEngine.h"
#include "platform/web/WebRequest.h"
#include "platform/web/WebViewDelegate.h"

namespace tdl {

class WebVideoFullScreenController;

class WebView : public View {
  public:
    // The engine comes from the installed factory (makeWebEngine). The agent
    // is the registered user default "UserAgent" when there is one, else the
    // engine's own.
    explicit WebView(Rect frame = {});
    // For tests and special hosts: a given engine.
    WebView(Rect frame, std::unique_ptr<WebEngine> engine);
    ~WebView() override;
    const char* className() const override { return "WebView"; }

    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

    virtual void loadRequest(const WebRequest& request);
    // baseURL: address the page's relative links resolve against ("" for none).
    void loadHTMLString(const std::string& html, const std::string& baseURL);
    virtual void reload();
    virtual void goBack();
    virtual void goForward();
    void stopLoading();
    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const;
    // The request being loaded, else the one of the page shown; nullopt before any load.
    std::optional<WebRequest> request() const;

    // Runs script in the page and gives its value as text ("" for errors and
    // for values that are not strings, numbers or booleans). Keeps the main
    // loop running while the engine works, so callbacks may arrive meanwhile.
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);

    bool scalesPageToFit() const;
    void setScalesPageToFit(bool scales);

    // "" restores the engine's own agent.
    void setCustomUserAgent(const std::string& agent);
    // The agent this view sends now.
    std::string userAgent() const;
    // The engine's own agent, without any registered or custom agent.
    static std::string defaultUserAgent();

    // The response policy: asked once per document response (main page or
    // frame) with its MIME type, before it is shown. Answer through the
    // listener, now or later. The default asks mimePolicyHandler when set and
    // otherwise uses every response.
    virtual void decidePolicyForMIMEType(const std::string& mimeType, const WebRequest& request,
                                         bool mainFrame, std::shared_ptr<PolicyDecisionListener> listener);
    std::function<void(WebView&, const std::string& mimeType, const WebRequest& request, bool mainFrame,
                       std::shared_ptr<PolicyDecisionListener> listener)>
        mimePolicyHandler;

    // The scroll view that holds the page: a direct subview as large as the web view.
    std::shared_ptr<ScrollView> scrollView();

    // The engine (for the GTK mirror, which shows the real engine's widget,
    // and for tests that drive the headless engine).
    WebEngine& engine() { return *engine_; }
    const WebEngine& engine() const { return *engine_; }

    // The full-screen controller of the page's <video> while one plays full screen.
    const std::shared_ptr<WebVideoFullScreenController>& videoFullScreenController() const {
        return videoFullScreen_;
    }

  private:
    class EngineClient;
    void attachEngine();
    void videoEnteredFullScreen(const WebVideoState& state);
    std::shared_ptr<WebVideoFullScreenController> videoFullScreen_;
    std::unique_ptr<WebEngine> engine_;
    std::unique_ptr<EngineClient> client_;
    std::weak_ptr<WebViewDelegate> delegate_;
    std::shared_ptr<ScrollView> scrollView_;
};

}  // namespace tdl
