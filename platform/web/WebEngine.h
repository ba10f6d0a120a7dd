#pragma once
// The page engine behind a WebView: a small interface with a headless
// implementation (HeadlessWebEngine, here) and a WebKitGTK one (in
// platform/gtk). The engine reports to one client, the WebView that owns it.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/web/NavigationType.h"
#include "platform/web/PolicyDecisionListener.h"
#include "platform/web/WebError.h"
#include "platform/web/WebRequest.h"
#include "platform/web/WebVideoPlayer.h"

namespace tdl {

// What an engine asks and tells its owner. Called on the main thread only.
class WebEngineClient {
  public:
    virtual ~WebEngineClient() = default;
    // Before every navigation of a document (request.mainFrame tells whether
    // of the page or of a frame in it), redirects included; decide(false)
    // refuses it (nothing else is reported for a refused navigation). The
    // answer may come later than the call: the engine waits for it.
    using NavigationDecision = std::function<void(bool allowed)>;
    virtual void engineDecideNavigation(const WebRequest& request, NavigationType type,
                                        NavigationDecision decide) = 0;
    // Once per document response (main page or frame), before it is shown.
    // The listener may be kept and answered later.
    virtual void engineDecidePolicyForMIMEType(const std::string& mimeType, const WebRequest& request,
                                               bool mainFrame,
                                               std::shared_ptr<PolicyDecisionListener> listener) = 0;
    virtual void engineDidStartLoad() = 0;
    virtual void engineDidFinishLoad() = 0;
    virtual void engineDidFailLoad(const WebError& error) = 0;
    // The page asked for a download of its own (a link with a download
    // attribute): the engine stored nothing; the owner may fetch it.
    virtual void engineDownloadRequested(const WebRequest& request, const std::string& suggestedName) {
        (void)request, (void)suggestedName;
    }
    // A <video> element of the page (any frame) went full screen, reported
    // its state (rate, time, source) while there, and left full screen.
    virtual void engineVideoDidEnterFullScreen(const WebVideoState& state) { (void)state; }
    virtual void engineVideoStateChanged(const WebVideoState& state) { (void)state; }
    virtual void engineVideoDidExitFullScreen() {}
};

class WebEngine {
  public:
    virtual ~WebEngine() = default;

    // Not owned; the owner clears it before it goes away.
    void setClient(WebEngineClient* client) { client_ = client; }
    WebEngineClient* client() const { return client_; }

    virtual void loadRequest(const WebRequest& request) = 0;
    // baseURL resolves the page's relative links; empty means "about:blank".
    virtual void loadHTMLString(const std::string& html, const std::string& baseURL) = 0;
    virtual void reload() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void stopLoading() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual bool isLoading() const = 0;
    // The request of the document being loaded or, when none is, of the
    // document shown; nullopt before the first load.
    virtual std::optional<WebRequest> currentRequest() const = 0;

    // Runs a script in the page and answers its value as text: strings,
    // numbers and booleans converted, anything else (and any error) "".
    // Synchronous for the caller.
    virtual std::string evaluateScript(const std::string& script) = 0;

    // An empty agent means the engine's own.
    virtual void setCustomUserAgent(const std::string& agent) = 0;
    virtual std::string userAgent() const = 0;
    // The engine's own agent, whatever custom agent is set.
    virtual std::string defaultUserAgent() const = 0;

    virtual void setScalesPageToFit(bool scales) { scalesPageToFit_ = scales; }

    // The <video> element in full screen (nothing happens when there is none):
    // playbackRate with the pitch kept, currentTime, play/pause, and leaving
    // full screen (paused).
    virtual void videoSetRate(double rate) { (void)rate; }
    virtual void videoSetCurrentTime(double seconds) { (void)seconds; }
    virtual void videoTogglePlay() {}
    virtual void videoExitFullScreen() {}
    bool scalesPageToFit() const { return scalesPageToFit_; }

  protected:
    WebEngineClient* client_ = nullptr;
    bool scalesPageToFit_ = false;
};

using WebEngineFactory = std::function<std::unique_ptr<WebEngine>()>;

// The factory every new WebView uses. Headless by default; the GTK layer
// replaces it when the program runs with a display. nullptr restores the
// headless one.
void setWebEngineFactory(WebEngineFactory factory);
std::unique_ptr<WebEngine> makeWebEngine();

}  // namespace tdl
