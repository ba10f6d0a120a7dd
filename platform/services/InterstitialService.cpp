/*
 * Shows a web interstitial or a more-apps page from a configured server. Every address carries the
 * location, the app id, and an HMAC-SHA1 of "location:appId" keyed by the signature secret. The
 * interstitial is presented modally from the frontmost controller and tracked only weakly. The
 * more-apps page is fetched ahead into moreAppsHtml_, then added to the key window as a subview
 * and owned until it is closed or clicked. Both pages report to an optional delegate.
 */
#include "platform/services/InterstitialService.h"

#include <glib.h>

#include "platform/foundation/Config.h"
#include "platform/foundation/Log.h"
#include "platform/net/BackgroundFetch.h"
#include "platform/net/DataRequest.h"
#include "platform/net/FetchRequest.h"
#include "platform/services/WebPageController.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace tdl {

namespace {

// Returns the hex digest, or an empty string when glib returns none.
std::string hmacSha1(const std::string& key, const std::string& text) {
    gchar* digest = g_compute_hmac_for_string(G_CHECKSUM_SHA1, reinterpret_cast<const guchar*>(key.data()),
                                              key.size(), text.c_str(), static_cast<gssize>(text.size()));
    std::string out = digest ? digest : "";
    g_free(digest);
    return out;
}

}  // namespace

Singleton<InterstitialService>& InterstitialService::holder() {
    static Singleton<InterstitialService> s;
    return s;
}

InterstitialService& InterstitialService::shared() {
    return *holder();
}

void InterstitialService::resetSharedInstance() {
    holder().reset();
}

InterstitialService::~InterstitialService() {
    // The fetch is cancelled and the page callbacks are cleared first, because all their lambdas
    // capture this.
    if (moreAppsFetch_) moreAppsFetch_->cancel();
    for (const auto& page : {interstitial_.lock(), moreApps_}) {
        if (!page) continue;
        page->onClose = nullptr;
        page->onLinkClicked = nullptr;
    }
    if (auto page = interstitial_.lock()) page->dismissViewControllerAnimated(false);
    if (moreApps_ && moreApps_->isViewLoaded()) moreApps_->view()->removeFromSuperview();
}

void InterstitialService::startSession() {
    if (started_) return;
    started_ = true;
    server_ = Config::value("ChartboostServerURL");
    // isConfigured also needs appId_ and signature_ to be non-empty; otherwise the missing
    // configuration is only logged.
    if (!isConfigured()) ServiceEndpoint{"Interstitial service", server_, appId_}.logNotConfigured();
}

bool InterstitialService::isConfigured() const {
    return !server_.empty() && !appId_.empty() && !signature_.empty();
}

// Returns an empty string when unconfigured. For location "main" the signed text is "main:"
// followed by the app id.
std::string InterstitialService::address(const std::string& path, const std::string& location) const {
    if (!isConfigured()) return "";
    ServiceEndpoint e{"", server_, appId_};
    FetchRequest::Fields query{{"location", location},
                               {"app_id", appId_},
                               {"signature", hmacSha1(signature_, location + ":" + appId_)}};
    return e.address(path) + "?" + FetchRequest::formEncode(query);
}

std::string InterstitialService::interstitialAddress(const std::string& location) const {
    return address("/interstitial", location);
}

bool InterstitialService::showInterstitial(const std::string& location) {
    if (!isConfigured()) return false;
    // One interstitial at a time: a live weak pointer means the page is still held by the
    // controller presenting it.
    if (interstitial_.lock()) return false;
    Window* window = Application::shared().keyWindow();
    if (!window || !window->rootViewController()) return false;
    // Present from the frontmost controller: a root that already presents refuses.
    std::shared_ptr<ViewController> from = window->rootViewController();
    // Walks down the presented chain to the frontmost controller; the self check stops a
    // controller that reports itself as presented from looping forever.
    while (auto presented = from->presentedViewController()) {
        if (presented == from) break;
        from = presented;
    }
    auto page = std::make_shared<WebPageController>(interstitialAddress(location));
    std::weak_ptr<WebPageController> weakPage = page;
    page->onClose = [this, weakPage, location] {
        if (auto p = weakPage.lock()) p->dismissViewControllerAnimated(true);
        if (delegate_) delegate_->didDismissInterstitial(location);
    };
    page->onLinkClicked = [this, weakPage, location](const std::string& link) {
        Application::shared().openURL(link);
        if (auto p = weakPage.lock()) p->dismissViewControllerAnimated(true);
        if (delegate_) delegate_->didDismissInterstitial(location);
    };
    from->presentViewController(page, true);
    // A page that failed to present is not tracked, so the next call can try again.
    if (!page->presentingViewController()) return false;
    interstitial_ = page;
    return true;
}

void InterstitialService::cacheMoreApps() {
    if (!isConfigured()) return;
    FetchRequest request(address("/more_apps", "more_apps"), 30);
    request.userAgent = ServiceEndpoint::kUserAgent;
    moreAppsFetch_ = DataRequest::start(
        std::move(request),
        [this](const FetchResult& result) {
            // An empty body still replaces any earlier cached page, and the delegate is told it
            // failed.
            moreAppsHtml_ = result.text();
            if (delegate_) {
                if (moreAppsHtml_.empty())
                    delegate_->didFailToLoadMoreApps();
                else
                    delegate_->didCacheMoreApps();
            }
        },
        [this](const FetchError& error) {
            logLine("Interstitial service: more-apps page not loaded (%s)", error.message.c_str());
            if (delegate_) delegate_->didFailToLoadMoreApps();
        });
}

bool InterstitialService::showMoreApps() {
    if (!isConfigured() || moreApps_) return false;
    if (delegate_ && !delegate_->shouldDisplayMoreApps()) return false;
    Window* window = Application::shared().keyWindow();
    if (!window) return false;
    // Built with the cached HTML, which is empty when cacheMoreApps has not finished or has
    // failed.
    moreApps_ = std::make_shared<WebPageController>(address("/more_apps", "more_apps"), moreAppsHtml_);
    moreApps_->onClose = [this] {
        if (delegate_) delegate_->didCloseMoreApps();
        moreAppsGone();
    };
    moreApps_->onLinkClicked = [this](const std::string& link) {
        Application::shared().openURL(link);
        // The delegate takes the page off the window.
        if (delegate_) delegate_->didClickMoreApps();
        moreAppsGone();
    };
    auto pageView = moreApps_->view();
    pageView->setFrame(window->bounds());
    window->addSubview(pageView);
    return true;
}

void InterstitialService::moreAppsGone() {
    // moreApps_ is moved out before the delegate is told, so the delegate can call showMoreApps
    // again; the old page is released at return.
    auto page = std::move(moreApps_);
    if (page && page->isViewLoaded() && page->view()->superview()) page->view()->removeFromSuperview();
    if (delegate_) delegate_->didDismissMoreApps();
}

}  // namespace tdl
