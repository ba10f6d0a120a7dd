#pragma once
// One ad slot: a view that fetches an ad page from its slot address and shows
// it. Made with a delegate, the slot address and a frame; added to a view,
// loaded, paused and resumed. A tap on the ad opens its link in a modal page
// over the delegate's controller. An empty slot address means "not
// configured": load() fails on the next turn of the main loop and nothing is sent.
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace tdl {

class AdSlot;
class BackgroundFetch;
class Timer;
class ViewController;
class WebPageController;
class WebView;

class AdSlotDelegate {
  public:
    virtual ~AdSlotDelegate() = default;
    virtual void adSlotDidReceiveAd(AdSlot& slot) { (void)slot; }
    // The ad's view has finished drawing the ad (after adSlotDidReceiveAd).
    virtual void adSlotAdViewDidFinishLoading(AdSlot& slot) { (void)slot; }
    virtual void adSlotDidFailToReceiveAd(AdSlot& slot, const std::string& error) { (void)slot, (void)error; }
    // Around the modal page of a tapped ad.
    virtual void adSlotWillPresentModal(AdSlot& slot) { (void)slot; }
    virtual void adSlotDidDismissModal(AdSlot& slot) { (void)slot; }
    // A tap on the ad is about to open its page (before the presenting
    // controller is asked for); the delegate may clear the way for it.
    virtual void adSlotTouchThroughStarting(AdSlot& slot) { (void)slot; }
    // Where the modal page is presented from when the slot has no presenting
    // controller of its own; nullptr: the key window's root controller.
    virtual std::shared_ptr<ViewController> viewControllerForPresentingModal(AdSlot& slot) {
        (void)slot;
        return nullptr;
    }
};

class AdSlot : public View {
  public:
    static constexpr double kTimeout = 30;  // seconds

    AdSlot(std::weak_ptr<AdSlotDelegate> delegate, std::string slotAddress, Rect frame);
    ~AdSlot() override;
    const char* className() const override { return "AdSlot"; }

    void setDelegate(std::weak_ptr<AdSlotDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::string& slotAddress() const { return slotAddress_; }
    bool isConfigured() const { return !slotAddress_.empty(); }

    // Fetches an ad (a load under way is replaced). While paused, the load
    // waits for resume().
    void load();
    // Stops fetching and refreshing until resume().
    void pause();
    void resume();
    bool isPaused() const { return paused_; }
    bool isLoading() const;
    bool hasAd() const { return hasAd_; }
    // Seconds between fetches once an ad is shown; 0 (the default) never refreshes.
    void setRefreshInterval(double seconds) { refreshInterval_ = seconds; }

    std::shared_ptr<WebView> adView() const { return adView_; }
    // The controller the slot presents its ad pages from, when set (held weakly).
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    void setPresentingViewController(const std::shared_ptr<ViewController>& controller) {
        presenting_ = controller;
    }
    // The page of a tapped ad while it is shown.
    std::shared_ptr<WebPageController> modalPage() const { return modal_; }
    // A tap on the ad's link (the web view reports it; tests may call it).
    void adTapped(const std::string& link);

  private:
    class WebDelegate;
    void startFetch();
    void fail(const std::string& error);
    void received(const std::string& html);
    void adViewFinishedLoading();
    void scheduleRefresh();

    std::weak_ptr<AdSlotDelegate> delegate_;
    std::weak_ptr<ViewController> presenting_;
    std::string slotAddress_;
    std::shared_ptr<WebView> adView_;
    std::shared_ptr<WebDelegate> webDelegate_;
    std::shared_ptr<BackgroundFetch> fetch_;
    std::shared_ptr<Timer> timer_;
    std::shared_ptr<WebPageController> modal_;
    std::shared_ptr<bool> alive_;
    bool paused_ = false;
    bool loadWanted_ = false;
    bool hasAd_ = false;
    bool loggedNotConfigured_ = false;
    double refreshInterval_ = 0;
};

}  // namespace tdl
