#pragma once
// The in-app browser screen: one per process, reached through sharedInstance.
// It owns the page view theWeb, the header laid over the navigation bar
// (address field, favourite star, tools button that toggles the side drawer,
// back and forward) and the first-load spinner, and loads the home page (the
// maker's demo page on the very first launch).
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebViewDelegate.h"

namespace tdl {

class ActivityIndicator;
class AddressBarField;
class Button;
class GradientView;
class ScrollView;
class WebView;

class siteView : public ViewController, public WebViewDelegate, public TextFieldDelegate {
  public:
    // Tags of the screen's views.
    static constexpr int kToolsButtonTag = 4444;
    static constexpr int kCancelButtonTag = 3333;
    static constexpr int kBackButtonTag = 7777;
    static constexpr int kForwardButtonTag = 9999;
    static constexpr int kWebViewTag = 999;

    static std::shared_ptr<siteView> sharedInstance();
    // Tests: the next sharedInstance() makes a fresh screen.
    static void resetSharedInstance();

    // The screen that loads url (given a scheme when it has none) at its first appearance.
    explicit siteView(const std::string& url);
    ~siteView() override;
    const char* className() const override { return "siteView"; }

    // The home page: the TDL_HOME_PAGE setting, else the configured default
    // home page, given a scheme; "" when neither is set.
    static std::string homePage();
    // The maker's demo page ("" when the maker's server is not configured).
    static std::string demoPage();

    void goToHomePage();
    // The page view (made with the screen).
    const std::shared_ptr<WebView>& theWeb() const { return theWeb_; }
    const std::shared_ptr<ActivityIndicator>& loadingPage() const { return loadingPage_; }
    // The address loaded at the next appearance; cleared once loaded.
    const std::string& initialUrl() const { return initialUrl_; }
    const std::shared_ptr<GradientView>& headerView() const { return headerView_; }
    const std::shared_ptr<AddressBarField>& addressBar() const { return addressBar_; }

    // Back and forward buttons follow the page view's history.
    void toggleBackButton();
    void goBack();
    // Stops observing the movie and animation notifications (the music player asks).
    void removeObservers();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const override;
    unsigned supportedInterfaceOrientations() const override;

    // --- page view ---
    void webViewDidStartLoad(WebView& webView) override;
    void webViewDidFinishLoad(WebView& webView) override;

    // --- address field ---
    bool textFieldShouldReturn(TextField& field) override;

  private:
    void setupAddressBar();
    std::shared_ptr<Button> headerButton(int tag) const;
    void toggleDrawer();
    void loadAddress(const std::string& address);

    std::shared_ptr<WebView> theWeb_;
    std::shared_ptr<ActivityIndicator> loadingPage_;
    std::string initialUrl_;
    std::shared_ptr<AddressBarField> addressBar_;
    std::shared_ptr<GradientView> headerView_;
    std::shared_ptr<ScrollView> currentScrollView_;
    bool followLink_ = false;
};

}  // namespace tdl
