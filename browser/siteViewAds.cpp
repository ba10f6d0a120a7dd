// siteView: the banner ad, at the top in place of the navigation bar (with a
// close box; a closed banner comes back 30 seconds later) or at the bottom
// below the page, as the host list asks.
#include "browser/HostListStore.h"
#include "browser/TAWebView.h"
#include "browser/siteView.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/ui/AddressBarField.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/web/WebView.h"

namespace tdl {

namespace {

bool isTabletModel() {
    return asciiLower(Device::current().model()).find("ipad") != std::string::npos;
}

}  // namespace

void siteView::setupAds() {
    const bool tablet = isTabletModel();
    const std::shared_ptr<const HostList> held = HostListStore::shared().hosts();
    const HostList& list = *held;
    const double H = theWeb_->frameHeight();
    const std::string address = Config::value(tablet ? "BannerSlotURLTablet" : "BannerSlotURLPhone");
    const Rect slotFrame = tablet ? Rect(0, 0, 728, 90) : Rect(0, 0, 320, 50);
    std::weak_ptr<siteView> weak = self();

    // Both asked for: the top banner only.
    if (list.showAdInBrowser) {
        bottomBanner_ = false;
        mainAdView_ = std::make_shared<View>(tablet ? Rect(0, 0, 768, 90) : Rect(0, 0, 320, 50));
        // Kept at the top when the screen changes size (no flexible top margin).
        if (!tablet) mainAdView_->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
        mainAdView_->setBackgroundColor(Color::clear());
        bannerAdView_ =
            std::make_shared<AdSlot>(std::static_pointer_cast<AdSlotDelegate>(self()), address, slotFrame);
        mainAdView_->addSubview(bannerAdView_);
        adCloseButton_ = std::make_shared<Button>(tablet ? Rect(728, 30, 30, 30) : Rect(290, 7.5, 40, 40),
                                                  ButtonType::Custom);
        if (auto box = Image::named("closebox.png"))
            adCloseButton_->setBackgroundImage(tablet ? box : box->stretchableImage(35, 35));
        adCloseButton_->addTarget(
            this,
            [weak] {
                if (auto s = weak.lock()) s->closeAd();
            },
            ControlEvent::TouchUpInside);
        mainAdView_->addSubview(adCloseButton_);
        bannerAdView_->setTag(kBannerSlotTag);
        mainAdView_->setHidden(true);
        view()->addSubview(mainAdView_);
    } else if (list.showBottomAd) {
        bottomBanner_ = true;
        mainAdView_ = std::make_shared<View>(tablet ? Rect(0, H, 728, 90) : Rect(0, H, 320, 50));
        mainAdView_->setBackgroundColor(Color::clear());
        bannerAdView_ =
            std::make_shared<AdSlot>(std::static_pointer_cast<AdSlotDelegate>(self()), address, slotFrame);
        mainAdView_->addSubview(bannerAdView_);
        bannerAdView_->setTag(kBannerSlotTag);
        mainAdView_->setAutoresizingMask(Autoresizing::FlexibleAllMargins);
        view()->addSubview(mainAdView_);
    } else {
        return;
    }
    bannerAdView_->load();
}

void siteView::adSlotDidReceiveAd(AdSlot& slot) {
    auto keep = self();
    if (adShown_ || !mainAdView_) return;
    if (bottomBanner_) {
        View::beginAnimations("animateAdBannerOn");
        Rect f = theWeb_->frame();
        theWeb_->setFrame(Rect(f.x(), f.y(), f.width(), f.height() - mainAdView_->frameHeight()));
        mainAdView_->setFrameY(theWeb_->frameY() + theWeb_->frameHeight());
        View::commitAnimations();
        adShown_ = true;
    } else if (slot.tag() == kBannerSlotTag && addressBar_ && addressBar_->isEditing()) {
        // Shown once the user has finished typing the address.
        adShown_ = true;
        reopenWaitsForEditing_ = true;
    } else if (slot.tag() == kBannerSlotTag) {
        if (auto nav = navigationController()) nav->setNavigationBarHidden(true, true);
        mainAdView_->setHidden(false);
        view()->bringSubviewToFront(mainAdView_);
        slot.resume();
        Showing_ = true;
        adShown_ = true;
    }
}

// The fix needs the ad's document: the slot reports an ad as soon as it has
// arrived, before its page is drawn, so the script runs when the page has loaded.
void siteView::adSlotAdViewDidFinishLoading(AdSlot& slot) {
    auto keep = self();
    if (auto page = slot.adView()) page->stringByEvaluatingJavaScriptFromString(kHighResolutionAdImageScript);
}

void siteView::closeAd() {
    auto keep = self();
    if (!mainAdView_) return;
    view()->sendSubviewToBack(mainAdView_);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(false, true);
    if (bannerAdView_) bannerAdView_->pause();
    Showing_ = false;
    if (adTimer_) adTimer_->invalidate();
    std::weak_ptr<siteView> weak = self();
    adTimer_ = Timer::scheduled(kBannerReopenInterval, true, [weak](Timer&) {
        if (auto s = weak.lock()) s->reopenAd();
    });
}

void siteView::reopenAd() {
    auto keep = self();
    // The banner takes the bar's place, field and all: the user's typing is not cut off.
    reopenWaitsForEditing_ = !Showing_ && mainAdView_ && addressBar_ && addressBar_->isEditing();
    if (!Showing_ && mainAdView_ && !reopenWaitsForEditing_) {
        if (auto nav = navigationController()) nav->setNavigationBarHidden(true, true);
        mainAdView_->setHidden(false);
        view()->bringSubviewToFront(mainAdView_);
        if (bannerAdView_) bannerAdView_->resume();
        Showing_ = true;
    }
    if (adTimer_) adTimer_->invalidate();
    adTimer_.reset();
}

void siteView::adSlotWillPresentModal(AdSlot&) {
    if (presentedViewController()) dismissViewControllerAnimated(false);
}

std::shared_ptr<ViewController> siteView::viewControllerForPresentingModal(AdSlot&) {
    return self();
}

}  // namespace tdl
