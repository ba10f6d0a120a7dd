#pragma once
// The in-app browser screen: one per process, reached through sharedInstance.
// It owns the page view theWeb, the header laid over the navigation bar
// (address field with the favourite star, tools button that toggles the side
// drawer, Cancel, back and forward), the pull-to-refresh header, the overlay
// menu with the download badge and the first-load spinner. As the page
// view's delegate it decides every navigation (siteViewNavigation.cpp: the
// special hosts, the custom scheme, the site rules of siteViewHostRules.cpp,
// the media-link test and the action sheet); it also carries the banner ads
// (siteViewAds.cpp) and the in-page video controls (siteViewInPageControls.cpp).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Singleton.h"
#include "platform/services/AdSlot.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebViewDelegate.h"

namespace tdl {

class ActivityIndicator;
class AddressBarField;
class Button;
class GradientView;
class HostRule;
class Label;
class MPMoviePlayerViewController;
class OverlayMenu;
class PLVValueTrackingSlider;
class PullToRefreshView;
class ScrollView;
class Slider;
class TAWebView;
class Timer;
class View;
struct BrowserHosts;
struct HostList;

class siteView : public ViewController,
                 public WebViewDelegate,
                 public TextFieldDelegate,
                 public AlertViewDelegate,
                 public ActionSheetDelegate,
                 public AdSlotDelegate {
  public:
    // Tags of the screen's views.
    static constexpr int kToolsButtonTag = 4444;
    static constexpr int kCancelButtonTag = 3333;
    static constexpr int kBackButtonTag = 7777;
    static constexpr int kForwardButtonTag = 9999;
    static constexpr int kWebViewTag = 999;
    static constexpr int kPullToRefreshTag = 998;
    static constexpr int kDownloadNoticeTag = 12345;
    static constexpr int kControlsPanelTag = 112233;
    static constexpr int kBannerSlotTag = 456765;
    // Seconds a site rule's page fetch may take.
    static constexpr double kRuleFetchTimeout = 22;
    // Seconds after which a closed top banner comes back.
    static constexpr double kBannerReopenInterval = 30;
    // Run in each ad's page: a high-resolution ("@2x") first image is drawn 320 points wide.
    static constexpr const char* kHighResolutionAdImageScript =
        "if(document.getElementsByTagName('img')[0].src.indexOf('@2x') != -1 && "
        "document.getElementsByTagName('img')[0].width != "
        "'320'){document.getElementsByTagName('img')[0].width = '320';};";

    static std::shared_ptr<siteView> sharedInstance();
    // Tests: the next sharedInstance() makes a fresh screen.
    static void resetSharedInstance();

    // The screen that loads url (given a scheme when it has none) at its first appearance.
    explicit siteView(const std::string& url);
    ~siteView() override;
    const char* className() const override { return "siteView"; }

    // The home page: the TDL_HOME_PAGE setting, else the configured default
    // home page, given a scheme; the shipped help page when neither is set.
    static std::string homePage();
    // The maker's demo page; the shipped help page when the maker's server is not configured.
    static std::string demoPage();
    // The help page shipped with the program (a file address).
    static std::string helpPage();

    void goToHomePage();
    // The page view (made with the screen).
    const std::shared_ptr<TAWebView>& theWeb() const { return theWeb_; }
    const std::shared_ptr<ActivityIndicator>& loadingPage() const { return loadingPage_; }
    // The address loaded at the next appearance; cleared once loaded.
    const std::string& initialUrl() const { return initialUrl_; }
    const std::shared_ptr<GradientView>& headerView() const { return headerView_; }
    const std::shared_ptr<AddressBarField>& addressBar() const { return addressBar_; }
    // The favourite star (the address field's left view).
    const std::shared_ptr<Button>& favouriteStar() const { return star_; }
    const std::shared_ptr<OverlayMenu>& overlayMenu() const { return overlayMenu_; }
    const std::shared_ptr<ScrollView>& currentScrollView() const { return currentScrollView_; }

    // Badge of the overlay's download button: every transfer of the download manager.
    void updateDownloadsCount();
    // Back and forward buttons follow the page view's history.
    void toggleBackButton();
    void goBack();
    // Asks for a name and adds the page shown to the favourites.
    void addToFavoritesPressed();
    // Stops observing the movie and animation notifications (the music player asks).
    void removeObservers();
    // The overlay menu's buttons.
    void overlayButtonTouched(int index);

    // --- media links (siteViewNavigation.cpp) ---
    // The media address the action sheet acts on ("" when none).
    const std::string& string() const { return string_; }
    void setString(std::string s) { string_ = std::move(s); }
    const std::string& trueVideoLink() const { return trueVideoLink_; }
    bool followLink() const { return followLink_; }
    const std::optional<std::string>& downloadURL() const { return downloadURL_; }
    const std::optional<std::string>& downloadMimeType() const { return downloadMimeType_; }
    // The action sheet: Download, Play, Go To Link and Open in Browser, or only
    // Download and Open in Browser for what cannot be played.
    void showMenuForVideo(bool playable);
    // The button that hands the address to the desktop's own web browser (no
    // particular browser program is named: which one opens is the desktop's choice).
    static constexpr const char* OpenInBrowserTitle = "Open in Browser";
    const std::shared_ptr<ActionSheet>& actionSheet() const { return sheet_; }
    void downloadButtonPressed();
    // Opens an address with the desktop: only web addresses and the store's
    // own scheme leave the program; false when refused.
    static bool openOutside(const std::string& address);

    // --- site rules (siteViewHostRules.cpp) ---
    // Both markers included; "" when either is missing.
    static std::string getSubstring(const std::string& source, const std::string& first,
                                    const std::string& second);

    // --- banner ads (siteViewAds.cpp) ---
    void setupAds();
    void closeAd();
    void reopenAd();
    const std::shared_ptr<View>& mainAdView() const { return mainAdView_; }
    const std::shared_ptr<AdSlot>& bannerAdView() const { return bannerAdView_; }
    const std::shared_ptr<Button>& adCloseButton() const { return adCloseButton_; }
    const std::shared_ptr<Timer>& adTimer() const { return adTimer_; }
    bool isShowingTopBanner() const { return Showing_; }
    bool adShown() const { return adShown_; }

    // --- in-page video controls (siteViewInPageControls.cpp) ---
    const std::shared_ptr<View>& controlsViewBg() const { return controlsViewBg_; }
    const std::shared_ptr<PLVValueTrackingSlider>& mySlider() const { return mySlider_; }
    const std::shared_ptr<Label>& currentValue() const { return currentValue_; }
    const std::shared_ptr<Button>& dlEmbedButton() const { return dlEmbedButton_; }
    void sliderTouched();
    void valueChanged(PLVValueTrackingSlider& sender);
    void downloadEmbededVideo(Button& sender);
    void removeDownloadNotice(Button& sender);
    // The remaining-time line of a speed label view: "%.2fx Duration: %02d:%02d:%02d".
    static std::string remainingTimeText(double speed, double duration, double position);
    // The player these two timing operations act on (nothing in the program sets one).
    void setTheMovieView(std::shared_ptr<MPMoviePlayerViewController> controller);
    void setLastPlaybackTime(double seconds) { lastPlaybackTime_ = seconds; }
    // The player starts from, or goes to, lastPlaybackTime.
    void seekMovieToLastPlaybackTime();
    // A repeating timer's work: speedView's subview tagged 12345 shows the
    // time left at speedView's value as speed, on grey. Nothing without a player.
    void updateTimeRemaining(Slider& speedView);

    // --- view controller ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const override;
    unsigned supportedInterfaceOrientations() const override;
    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation o, double duration) override;
    void arrangeViewsAfterRotation();
    bool canBecomeFirstResponder() const override;
    // Hands remote-control events to the music player.
    void remoteControlReceivedWithEvent(const Event& event) override;
    // Where remote-control events go: the music player installs itself here (none until then).
    static std::function<void(const Event&)>& musicPlayerRemoteControl();

    // What the browser asks of the program around it; the program sets these
    // at launch, and each is called only when set.
    struct ProgramHooks {
        // The overlay menu's buttons: the music player, the favourites, the transfers.
        std::function<void()> showMusicPlayer;
        std::function<void()> showBookmarks;
        std::function<void()> showDownloads;
        // A link in the program's own scheme: the favourite it describes is added (the page stays).
        std::function<void(const std::string& link)> addFavoriteFromLink;
    };
    static ProgramHooks& programHooks();

    // --- page view ---
    bool shouldStartLoadWithRequest(WebView& webView, const WebRequest& request,
                                    NavigationType type) override;
    void webViewDidStartLoad(WebView& webView) override;
    void webViewDidFinishLoad(WebView& webView) override;
    void didFailLoadWithError(WebView& webView, const WebError& error) override;
    // A download the page asked for by itself (a link with a download
    // attribute, an attachment answer) is only offered: the sheet names the
    // file and its site, and the download manager gets it when the user
    // chooses Download. Asked while a sheet is up, it is dropped (logged).
    void webViewDidRequestDownload(WebView& webView, const WebRequest& request,
                                   const std::string& suggestedName) override;
    // The response policy's part: forget the last MIME-caught media.
    void webViewWillDecideResponse(WebView& webView) override;
    // The response policy caught a response by its MIME type: offer it.
    void webViewDidHoldBackResponse(WebView& webView, const std::string& address, const std::string& mimeType,
                                    bool playable) override;

    // --- address field ---
    bool textFieldShouldBeginEditing(TextField& field) override;
    bool textFieldShouldEndEditing(TextField& field) override;
    void textFieldDidEndEditing(TextField& field) override;
    bool textFieldShouldReturn(TextField& field) override;

    // --- favourites prompt ---
    void didPresentAlertView(AlertView& alert) override;
    void alertViewWillDismissWithButtonIndex(AlertView& alert, int buttonIndex) override;

    // --- action sheet ---
    void actionSheetClickedButtonAtIndex(ActionSheet& sheet, int buttonIndex) override;

    // --- ad slot ---
    void adSlotDidReceiveAd(AdSlot& slot) override;
    // Every ad, once its page has loaded: the high-resolution image fix.
    void adSlotAdViewDidFinishLoading(AdSlot& slot) override;
    void adSlotWillPresentModal(AdSlot& slot) override;
    std::shared_ptr<ViewController> viewControllerForPresentingModal(AdSlot& slot) override;

  private:
    struct PageDownload {
        std::string address;
        std::string suggestedName;
    };
    // The one shared instance and how it is made and reset.
    static Singleton<siteView>& holder();
    enum class RuleOutcome { NotApplied, PageCheckFailed, LoadStarted };

    void setupAddressBar();
    void setupInPageControls();
    std::shared_ptr<Button> headerButton(int tag) const;
    void toggleDrawer();
    // Loads an address the way a typed one is (blanks escaped); false, and
    // nothing loaded, when the text is no address even so.
    bool loadAddress(const std::string& address);
    // In place of a start page that is no address: the failed-load page with
    // the reason, the text in the address field.
    void showNotAnAddress(const std::string& text);
    bool subFrameAllowed(const WebRequest& request) const;
    std::optional<bool> decideMainFrame(const WebRequest& request, NavigationType type);
    bool extensionTest(const std::string& address, const std::optional<std::string>& withoutHost,
                       const BrowserHosts& hosts);
    // The action sheet offered outside an extraction: Go To Link then opens the media itself.
    void offerMedia(const std::string& address, bool playable);
    // The sheet with the buttons for what is offered, under title; it
    // replaces a sheet still up, and with it the page download that one offered.
    void showOptions(bool playable, const std::string& title);
    void storePageDownload(const PageDownload& download);
    RuleOutcome applyHostRule(const std::string& address, const HostRule& rule, const WebRequest& request);
    bool embedVideoHostStep(const std::string& address);
    void loadExtracted(const std::string& address);
    void lectureRecordingCheck();
    void partnerRetry();
    std::shared_ptr<siteView> self();

    std::shared_ptr<TAWebView> theWeb_;
    std::shared_ptr<ActivityIndicator> loadingPage_;
    std::string initialUrl_;
    std::shared_ptr<AddressBarField> addressBar_;
    std::shared_ptr<Button> star_;
    std::shared_ptr<GradientView> headerView_;
    std::shared_ptr<ScrollView> currentScrollView_;
    std::shared_ptr<PullToRefreshView> refreshHeader_;
    std::shared_ptr<OverlayMenu> overlayMenu_;
    std::shared_ptr<ActionSheet> sheet_;

    std::string string_;
    std::string trueVideoLink_;
    bool followLink_ = false;
    std::optional<std::string> downloadURL_;
    std::optional<std::string> downloadMimeType_;
    // The download a page asked for, while the sheet offering it is up.
    std::optional<PageDownload> pageDownload_;

    std::shared_ptr<View> mainAdView_;
    std::shared_ptr<AdSlot> bannerAdView_;
    std::shared_ptr<Button> adCloseButton_;
    std::shared_ptr<Timer> adTimer_;
    bool Showing_ = false;
    bool adShown_ = false;
    // The banner's time came while the address was being edited: it comes
    // back once editing ends.
    bool reopenWaitsForEditing_ = false;
    bool bottomBanner_ = false;

    std::shared_ptr<View> controlsViewBg_;
    std::shared_ptr<PLVValueTrackingSlider> mySlider_;
    std::shared_ptr<Label> currentValue_;
    std::shared_ptr<Button> dlEmbedButton_;
    int lastState_ = 0;
    std::shared_ptr<MPMoviePlayerViewController> theMovieView_;
    double lastPlaybackTime_ = 0;  // seconds
};

}  // namespace tdl
