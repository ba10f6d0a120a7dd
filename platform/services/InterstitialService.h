#pragma once
// Interstitial and more-apps service client. Configured by the application
// identifier and signature and the service's server ("ChartboostServerURL");
// without all three it logs that once and shows and sends nothing. An
// interstitial is the server's page for a location ("app_load") shown full
// window over the key window's root controller; the more-apps page is fetched
// ahead into memory and shown over the whole window on request.
#include <memory>
#include <string>

#include "platform/foundation/Singleton.h"
#include "platform/services/ServiceEndpoint.h"

namespace tdl {

class View;
class ViewController;
class WebPageController;

// Callbacks around the more-apps page and the interstitial; all optional.
class InterstitialServiceDelegate {
  public:
    virtual ~InterstitialServiceDelegate() = default;
    virtual bool shouldDisplayMoreApps() { return true; }
    virtual void didFailToLoadMoreApps() {}
    virtual void didCacheMoreApps() {}
    // After the page went away, however it went.
    virtual void didDismissMoreApps() {}
    // The page's Close button.
    virtual void didCloseMoreApps() {}
    // A link on the page was tapped (opened outside the program).
    virtual void didClickMoreApps() {}
    virtual void didDismissInterstitial(const std::string& location) { (void)location; }
};

class InterstitialService {
  public:
    static InterstitialService& shared();
    static void resetSharedInstance();
    // Takes its pages off the screen; their buttons no longer reach it.
    ~InterstitialService();

    // Not owned; the delegate clears itself before it goes away.
    void setDelegate(InterstitialServiceDelegate* delegate) { delegate_ = delegate; }
    InterstitialServiceDelegate* delegate() const { return delegate_; }
    void setAppId(std::string appId) { appId_ = std::move(appId); }
    const std::string& appId() const { return appId_; }
    void setAppSignature(std::string signature) { signature_ = std::move(signature); }

    // Reads the server from the configuration; logs once when not configured.
    void startSession();
    bool isConfigured() const;

    // Shows the interstitial for location; false when it could not (not
    // configured, no key window with a root controller, one already shown).
    bool showInterstitial(const std::string& location);
    // The page address of a location ("" when not configured). The signature
    // never travels: a keyed digest of location and identifier stands for it.
    std::string interstitialAddress(const std::string& location) const;
    std::shared_ptr<WebPageController> shownInterstitial() const { return interstitial_.lock(); }

    // Fetches the more-apps page into memory (didCacheMoreApps / didFailToLoadMoreApps).
    void cacheMoreApps();
    bool hasCachedMoreApps() const { return !moreAppsHtml_.empty(); }
    // Adds the more-apps page on top of the key window; false when not shown.
    bool showMoreApps();
    std::shared_ptr<WebPageController> shownMoreApps() const { return moreApps_; }

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<InterstitialService>& holder();
    std::string address(const std::string& path, const std::string& location) const;
    void moreAppsGone();

    InterstitialServiceDelegate* delegate_ = nullptr;
    std::string appId_;
    std::string signature_;
    std::string server_;
    bool started_ = false;
    std::weak_ptr<WebPageController> interstitial_;
    std::shared_ptr<WebPageController> moreApps_;
    std::string moreAppsHtml_;
    std::shared_ptr<BackgroundFetch> moreAppsFetch_;
};

}  // namespace tdl
