/*
 * Wraps the platform web view so that each navigation the program starts (load, reload, back,
 * forward) marks itself as the program's own, clears the one-shot response pass and ends any
 * extraction chain before calling the base class. The response policy always tells the delegate a
 * decision is coming. It shows the response when the pass is set or "use_mimes" is off. Otherwise
 * a response whose MIME type has an entry in the host list is held back and reported to the
 * delegate. The three agent setters all end in setCustomUserAgent on this view only.
 */
#include "browser/TAWebView.h"

#include <utility>

#include "browser/HostListStore.h"
#include "browser/UserAgent.h"
#include "platform/foundation/UserDefaults.h"

namespace tdl {

TAWebView::TAWebView(Rect frame) : WebView(frame) {}

void TAWebView::loadRequest(const WebRequest& request) {
    // The flags are set before the base call, so any navigation decision that the base load leads
    // to already sees this load as the program's own and outside an extraction.
    appRequestCall_ = true;
    passNextResponse_ = false;
    extractionChain_ = false;
    WebView::loadRequest(request);
}

void TAWebView::reload() {
    appRequestCall_ = true;
    passNextResponse_ = false;
    extractionChain_ = false;
    WebView::reload();
}

void TAWebView::goBack() {
    appRequestCall_ = true;
    passNextResponse_ = false;
    extractionChain_ = false;
    WebView::goBack();
}

void TAWebView::goForward() {
    appRequestCall_ = true;
    passNextResponse_ = false;
    extractionChain_ = false;
    WebView::goForward();
}

void TAWebView::loadRequestPastMediaTests(const WebRequest& request) {
    // loadRequest clears passNextResponse_, so the pass can only be set after it returns; setting
    // it first would be undone at once.
    loadRequest(request);
    passNextResponse_ = true;
}

void TAWebView::decidePolicyForMIMEType(const std::string& mimeType, const WebRequest& request, bool,
                                        std::shared_ptr<PolicyDecisionListener> listener) {
    auto owner = delegate();
    // The delegate hears of every response decision, including the passed ones, before any early
    // return.
    if (owner) owner->webViewWillDecideResponse(*this);
    // std::exchange reads and clears the pass in one step, so it covers exactly one response; with
    // "use_mimes" off every response is shown.
    if (std::exchange(passNextResponse_, false) || !UserDefaults::standard().boolForKey("use_mimes")) {
        listener->use();
        return;
    }
    auto playable = HostListStore::shared().hosts()->mimeTypeEntry(mimeType);
    // No entry for the MIME type means an ordinary page, which is shown.
    if (!playable) {
        listener->use();
        return;
    }
    // The load is refused first; the delegate then gets the address, the MIME type and the entry's
    // playable value, so it can offer the media.
    listener->ignore();
    if (owner) owner->webViewDidHoldBackResponse(*this, request.url, mimeType, *playable);
}

void TAWebView::setUserAgent(const std::string& agent) {
    setCustomUserAgent(agent);
}

void TAWebView::setDesktopAgent() {
    setUserAgent(
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_8_3) AppleWebKit/537.31 (KHTML, like Gecko) "
        "Chrome/26.0.1410.5 Safari/537.31 Vidmarsh");
}

void TAWebView::setDefaultAgent() {
    // The same composed agent that WebViewUserAgent::resetUserAgent registers, but set on this
    // view alone.
    setUserAgent(UserAgent::composedAgent(UserAgent::defaultUserAgent(), UserAgent::deviceIdentifier()));
}

}  // namespace tdl
