/*
 * An ad view that fetches its slot's HTML with a DataRequest, shows it in a WebView that stays
 * hidden until then, and refreshes it on a timer. Link clicks in the ad reach adTapped through
 * WebDelegate, which presents the link in a WebPageController modal or opens it outside. The
 * shared alive_ flag is checked through weak pointers after delegate callbacks and in deferred
 * callbacks, so a slot destroyed meanwhile does no more work. pause stops the fetch and the timer,
 * and resume restarts what was wanted.
 */
#include "platform/services/AdSlot.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/BackgroundFetch.h"
#include "platform/net/DataRequest.h"
#include "platform/services/ServiceEndpoint.h"
#include "platform/services/WebPageController.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewDelegate.h"

namespace tdl {

class AdSlot::WebDelegate : public WebViewDelegate {
  public:
    explicit WebDelegate(AdSlot* slot) : slot_(slot) {}
    bool shouldStartLoadWithRequest(WebView&, const WebRequest& request, NavigationType type) override {
        // Only user link clicks are refused and passed on; loads the ad starts itself go ahead.
        if (type != NavigationType::LinkClicked) return true;
        if (slot_) slot_->adTapped(request.url);
        return false;
    }
    void webViewDidFinishLoad(WebView&) override {
        if (slot_) slot_->adViewFinishedLoading();
    }
    AdSlot* slot_;  // not owned; cleared by the slot's destructor
};

AdSlot::AdSlot(std::weak_ptr<AdSlotDelegate> delegate, std::string slotAddress, Rect frame)
    : View(frame),
      delegate_(std::move(delegate)),
      slotAddress_(std::move(slotAddress)),
      alive_(std::make_shared<bool>(true)) {
    adView_ = std::make_shared<WebView>(Rect(0, 0, frame.width(), frame.height()));
    adView_->setAutoresizingMask(Autoresizing::FlexibleSize);
    adView_->setHidden(true);
    // The engine's own agent: the browser's agent carries the device identifier.
    adView_->setCustomUserAgent("");
    webDelegate_ = std::make_shared<WebDelegate>(this);
    adView_->setDelegate(webDelegate_);
    addSubview(adView_);
}

AdSlot::~AdSlot() {
    // With the back pointer cleared, a web view that outlives the slot no longer calls into it.
    webDelegate_->slot_ = nullptr;
    if (fetch_) fetch_->cancel();
    if (timer_) timer_->invalidate();
}

bool AdSlot::isLoading() const {
    return fetch_ && !fetch_->isFinished() && !fetch_->isCancelled();
}

void AdSlot::load() {
    // loadWanted_ records the request, so a paused slot loads on resume.
    loadWanted_ = true;
    if (paused_) return;
    if (!isConfigured()) {
        // Reported later, as a failed request would be, so callers see one order of events.
        std::weak_ptr<bool> alive = alive_;
        performAfter(0, [this, alive] {
            if (alive.lock()) fail("ad slot not configured");
        });
        loadWanted_ = false;
        return;
    }
    startFetch();
}

void AdSlot::startFetch() {
    loadWanted_ = false;
    if (fetch_) fetch_->cancel();
    FetchRequest request(slotAddress_, kTimeout);
    request.userAgent = ServiceEndpoint::kUserAgent;
    fetch_ = DataRequest::start(
        std::move(request),
        [this](const FetchResult& result) {
            std::string html = result.text();
            // A body of nothing but whitespace counts as a failure, so the delegate never receives
            // an empty ad.
            if (html.find_first_not_of(" \t\r\n") == std::string::npos)
                fail("empty ad");
            else
                received(html);
        },
        [this](const FetchError& error) { fail(error.message); });
}

void AdSlot::received(const std::string& html) {
    hasAd_ = true;
    adView_->setHidden(false);
    adView_->loadHTMLString(html, slotAddress_);
    // The delegate may let go of the slot in its callback.
    std::weak_ptr<bool> alive = alive_;
    if (auto d = delegate_.lock()) d->adSlotDidReceiveAd(*this);
    if (alive.expired()) return;
    // Each ad received, like each failure, schedules the next refresh and replaces any pending
    // timer.
    scheduleRefresh();
}

void AdSlot::adViewFinishedLoading() {
    if (!hasAd_) return;
    if (auto d = delegate_.lock()) d->adSlotAdViewDidFinishLoading(*this);
}

void AdSlot::fail(const std::string& error) {
    if (isConfigured())
        logLine("Ad slot %s: no ad (%s)", slotAddress_.c_str(), error.c_str());
    else if (!loggedNotConfigured_)
        logLine("Ad slot: not configured, nothing is sent");
    // Once "not configured" has been logged, later failures skip that line; a configured slot logs
    // every failure.
    loggedNotConfigured_ = loggedNotConfigured_ || !isConfigured();
    std::weak_ptr<bool> alive = alive_;
    if (auto d = delegate_.lock()) d->adSlotDidFailToReceiveAd(*this, error);
    if (alive.expired()) return;
    scheduleRefresh();
}

void AdSlot::scheduleRefresh() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    // No timer is set while paused, while unconfigured, or for an interval of zero or less.
    if (refreshInterval_ <= 0 || paused_ || !isConfigured()) return;
    std::weak_ptr<bool> alive = alive_;
    timer_ = performAfter(refreshInterval_, [this, alive] {
        // paused_ is checked again, since a pause can come between scheduling and firing.
        if (alive.lock() && !paused_) startFetch();
    });
}

void AdSlot::pause() {
    if (paused_) return;
    paused_ = true;
    if (isLoading()) {
        fetch_->cancel();
        // A fetch cut short by the pause is marked as wanted, so it starts again on resume.
        loadWanted_ = true;
    }
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void AdSlot::resume() {
    if (!paused_) return;
    paused_ = false;
    if (loadWanted_)
        load();
    else
        scheduleRefresh();
}

void AdSlot::adTapped(const std::string& link) {
    if (modal_) return;
    auto d = delegate_.lock();
    std::weak_ptr<bool> stillHere = alive_;
    if (d) d->adSlotTouchThroughStarting(*this);
    if (stillHere.expired()) return;
    // The presenter is sought in order: the slot's own, then the delegate's, then the key window's
    // root controller; with none, the link opens outside.
    std::shared_ptr<ViewController> from = presentingViewController();
    if (!from && d) from = d->viewControllerForPresentingModal(*this);
    if (!from) {
        Window* w = Application::shared().keyWindow();
        if (w) from = w->rootViewController();
    }
    if (!from) {
        Application::shared().openURL(link);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    if (d) d->adSlotWillPresentModal(*this);
    if (alive.expired()) return;
    modal_ = std::make_shared<WebPageController>(link);
    modal_->onClose = [this, alive] {
        if (!alive.lock() || !modal_) return;
        // modal_ is moved out before dismissing, so a second close and any new taps see no modal.
        auto page = std::move(modal_);
        page->dismissViewControllerAnimated(true);
        if (auto del = delegate_.lock()) del->adSlotDidDismissModal(*this);
    };
    // Links inside the ad's own page open outside the program.
    modal_->onLinkClicked = [](const std::string& l) { Application::shared().openURL(l); };
    from->presentViewController(modal_, true);
    // When the presentation did not take, the modal is dropped and the link opens outside. The
    // delegate still gets the dismiss call that matches its will-present call.
    if (!modal_->presentingViewController()) {
        modal_.reset();
        Application::shared().openURL(link);
        if (d) d->adSlotDidDismissModal(*this);
    }
}

}  // namespace tdl
