/*
 * Forwards a view's page operations to a WebEngine, given or made by the factory, and turns the
 * engine's reports into delegate calls through the nested EngineClient. When the engine reports a
 * video entering full screen it creates the full-screen controller, with the player's commands
 * wired back to this view's engine. The engine's client is set at construction and cleared in the
 * destructor before the engine is stopped. Reports and script calls lock a shared_ptr to the view,
 * so it outlives whatever a delegate does during them.
 */
#include "platform/web/WebView.h"

#include <deque>

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScrollView.h"
#include "platform/web/WebVideoFullScreenController.h"

namespace tdl {

// Turns engine reports into delegate calls, keeping the web view (and the
// delegate) alive for the length of each call. A delegate deciding a
// navigation may run the main loop (a synchronous script in a real engine),
// during which the engine can report again: such reports are held and
// delivered in order once the decision returns, so the delegate is never
// entered twice.
class WebView::EngineClient : public WebEngineClient {
  public:
    explicit EngineClient(WebView& owner) : owner_(owner) {}

    void engineDecideNavigation(const WebRequest& request, NavigationType type,
                                NavigationDecision decide) override {
        // With no delegate every navigation is allowed; the answer is passed to decide as soon as
        // the delegate returns.
        deliver([this, request, type, decide = std::move(decide)] {
            bool allowed = true;
            if (auto d = owner_.delegate()) allowed = d->shouldStartLoadWithRequest(owner_, request, type);
            decide(allowed);
        });
    }
    void engineDecidePolicyForMIMEType(const std::string& mimeType, const WebRequest& request, bool mainFrame,
                                       std::shared_ptr<PolicyDecisionListener> listener) override {
        // Mutable so that the listener can be moved into the owner's handler.
        deliver([this, mimeType, request, mainFrame, listener = std::move(listener)]() mutable {
            owner_.decidePolicyForMIMEType(mimeType, request, mainFrame, std::move(listener));
        });
    }
    void engineDidStartLoad() override {
        deliver([this] {
            if (auto d = owner_.delegate()) d->webViewDidStartLoad(owner_);
        });
    }
    void engineDidFinishLoad() override {
        deliver([this] {
            if (auto d = owner_.delegate()) d->webViewDidFinishLoad(owner_);
        });
    }
    void engineDidFailLoad(const WebError& error) override {
        deliver([this, error] {
            if (auto d = owner_.delegate()) d->didFailLoadWithError(owner_, error);
        });
    }
    void engineDownloadRequested(const WebRequest& request, const std::string& suggestedName) override {
        deliver([this, request, suggestedName] {
            if (auto d = owner_.delegate()) d->webViewDidRequestDownload(owner_, request, suggestedName);
        });
    }
    void engineVideoDidEnterFullScreen(const WebVideoState& state) override {
        // Video reports bypass the queue, as they do not call the delegate.
        auto protector = owner_.weak_from_this().lock();
        owner_.videoEnteredFullScreen(state);
    }
    void engineVideoStateChanged(const WebVideoState& state) override {
        // A state report outside full screen is dropped.
        if (owner_.videoFullScreen_) owner_.videoFullScreen_->player()->update(state);
    }
    void engineVideoDidExitFullScreen() override {
        auto protector = owner_.weak_from_this().lock();
        // Moving the controller out clears videoFullScreen_ before exit runs, so a report arriving
        // during exit finds no controller, while the local keeps it alive until exit returns.
        if (auto controller = std::move(owner_.videoFullScreen_)) controller->exit();
    }

  private:
    // Runs report now, or after the delegate call under way, in arrival order.
    void deliver(std::function<void()> report) {
        // A report arriving while busy_ is set, from inside a delegate call, perhaps through a
        // nested main loop, is only queued, and the outer loop runs it next: if a start report
        // arrives while the delegate decides navigation A, it reaches the delegate after A's
        // decide call returns.
        held_.push_back(std::move(report));
        if (busy_) return;
        // Holds the view for the whole drain, so a delegate releasing it does not destroy owner_
        // mid-loop.
        auto protector = owner_.weak_from_this().lock();
        busy_ = true;
        while (!held_.empty()) {
            auto next = std::move(held_.front());
            held_.pop_front();
            next();
        }
        busy_ = false;
    }

    WebView& owner_;
    std::deque<std::function<void()>> held_;
    bool busy_ = false;
};

WebView::WebView(Rect frame) : WebView(frame, makeWebEngine()) {}

WebView::WebView(Rect frame, std::unique_ptr<WebEngine> engine) : View(frame), engine_(std::move(engine)) {
    // A null engine passed in is replaced by one from the factory, so engine_ is never null after
    // construction.
    if (!engine_) engine_ = makeWebEngine();
    attachEngine();
    scrollView_ = std::make_shared<ScrollView>(Rect(0, 0, frame.width(), frame.height()));
    scrollView_->setAutoresizingMask(Autoresizing::FlexibleSize);
    scrollView_->setContentSize(frame.size);
    addSubview(scrollView_);
}

WebView::~WebView() {
    // Full screen is left first, so the web view is put back and the covered views shown again;
    // the client is then detached, so stopping reports to no one.
    if (auto controller = std::move(videoFullScreen_)) controller->exit();
    engine_->setClient(nullptr);
    engine_->stopLoading();
}

void WebView::attachEngine() {
    client_ = std::make_unique<EngineClient>(*this);
    engine_->setClient(client_.get());
    // A non-empty "UserAgent" default overrides the engine's agent for every new view.
    if (auto agent = UserDefaults::standard().stringForKey("UserAgent"); agent && !agent->empty())
        engine_->setCustomUserAgent(*agent);
}

void WebView::loadRequest(const WebRequest& request) {
    engine_->loadRequest(request);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    engine_->loadHTMLString(html, baseURL);
}

void WebView::reload() {
    engine_->reload();
}
void WebView::goBack() {
    engine_->goBack();
}
void WebView::goForward() {
    engine_->goForward();
}
void WebView::stopLoading() {
    engine_->stopLoading();
}
bool WebView::canGoBack() const {
    return engine_->canGoBack();
}
bool WebView::canGoForward() const {
    return engine_->canGoForward();
}
bool WebView::isLoading() const {
    return engine_->isLoading();
}
std::optional<WebRequest> WebView::request() const {
    return engine_->currentRequest();
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    // Evaluation runs in the page, and its reports can reach the delegate; the view is held for
    // the call.
    auto protector = weak_from_this().lock();
    return engine_->evaluateScript(script);
}

bool WebView::scalesPageToFit() const {
    return engine_->scalesPageToFit();
}
void WebView::setScalesPageToFit(bool scales) {
    engine_->setScalesPageToFit(scales);
    notifyChanged(ViewChange::Other);
}

void WebView::setCustomUserAgent(const std::string& agent) {
    engine_->setCustomUserAgent(agent);
}
std::string WebView::userAgent() const {
    return engine_->userAgent();
}

std::string WebView::defaultUserAgent() {
    // Builds a throwaway engine from the current factory just to read its default agent.
    return makeWebEngine()->defaultUserAgent();
}

void WebView::decidePolicyForMIMEType(const std::string& mimeType, const WebRequest& request, bool mainFrame,
                                      std::shared_ptr<PolicyDecisionListener> listener) {
    if (mimePolicyHandler) {
        auto handler = mimePolicyHandler;  // may be replaced from inside
        handler(*this, mimeType, request, mainFrame, std::move(listener));
    } else {
        // Without a handler every response is accepted with use().
        listener->use();
    }
}

std::shared_ptr<ScrollView> WebView::scrollView() {
    return scrollView_;
}

void WebView::videoEnteredFullScreen(const WebVideoState& state) {
    // A second enter report while in full screen only refreshes the player's state.
    if (videoFullScreen_) {
        videoFullScreen_->player()->update(state);
        return;
    }
    // The player's commands reach the element through this view's engine, while both exist.
    std::weak_ptr<View> weak = weak_from_this();
    // Each command locks the view and does nothing once it is gone; the weak capture keeps the
    // player, held by the controller the view holds, from forming a cycle with the view.
    auto withEngine = [weak](auto fn) {
        return [weak, fn](auto... args) {
            if (auto self = std::static_pointer_cast<WebView>(weak.lock())) fn(self->engine(), args...);
        };
    };
    WebVideoPlayer::Commands commands;
    commands.setRate = withEngine([](WebEngine& e, double rate) { e.videoSetRate(rate); });
    commands.setCurrentTime = withEngine([](WebEngine& e, double t) { e.videoSetCurrentTime(t); });
    commands.togglePlay = withEngine([](WebEngine& e) { e.videoTogglePlay(); });
    commands.pauseAndExitFullScreen = withEngine([](WebEngine& e) { e.videoExitFullScreen(); });
    auto player = std::make_shared<WebVideoPlayer>(std::move(commands));
    player->update(state);
    // shared_from_this requires the view to be owned by a shared_ptr already.
    videoFullScreen_ = std::make_shared<WebVideoFullScreenController>(
        std::static_pointer_cast<WebView>(shared_from_this()), std::move(player));
    videoFullScreen_->enter();
}

}  // namespace tdl
