/*
 * Builds and runs the browser screen, of which the holder makes one shared instance: at first
 * launch it opens the demo page, and afterwards the home page. The constructor turns the start
 * text into initialUrl_, which the next appearance loads once and then clears. viewDidLoad
 * assembles the page view, spinner, pull-to-refresh header, address header and overlay menu, and
 * every callback reaches the screen through a weak pointer, so no control keeps it alive. Header
 * buttons are found again by tag, and toggleBackButton keeps back and forward in step with the
 * page view's history after edits, back presses and finished loads.
 */
#include "browser/siteView.h"

#include "TABookmarksManager/TABookmarksManager.h"
#include "TABookmarksManager/XQAlertPrompt.h"
#include "TASliderView/PLVValueTrackingSlider.h"
#include "browser/TAWebView.h"
#include "downloads/DlMan.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AddressBarField.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/GradientView.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/OverlayMenu.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/ScrollView.h"
#include "platform/web/WebErrorPage.h"
#include "platform/web/WebView.h"

namespace tdl {

namespace {

std::string trimmed(const std::string& s) {
    // Returns the trimmed text as an owned std::string.
    return std::string(trimWhitespace(s));
}

}  // namespace

Singleton<siteView>& siteView::holder() {
    // Runs whenever the holder makes a screen; firstLaunchDemo is written and synchronised only on
    // the demo path, so the demo page is chosen only while that flag is unset.
    static Singleton<siteView> s({.make = [] {
        UserDefaults& defaults = UserDefaults::standard();
        if (defaults.boolForKey("firstLaunchDemo")) return std::make_shared<siteView>(homePage());
        // The demo page once per installation.
        auto screen = std::make_shared<siteView>(demoPage());
        defaults.setBool("firstLaunchDemo", true);
        defaults.synchronize();
        return screen;
    }});
    return s;
}

std::shared_ptr<siteView> siteView::sharedInstance() {
    return holder().get();
}

void siteView::resetSharedInstance() {
    holder().reset();
}

siteView::siteView(const std::string& url) {
    // rfind with position 0 is a prefix test, and lowering first makes "FILE:" count too.
    if (asciiLower(trimmed(url)).rfind("file:", 0) == 0) {
        // The shipped help page: a file address, already escaped as it must be.
        initialUrl_ = trimmed(url);
    } else if (!trimmed(url).empty()) {
        // Fallback order: the decoded text if it still parses, else the typed form with its blanks
        // escaped, else the prefixed text as it stands, which loadAddress will later refuse and
        // report.
        std::string prefixed = ensureHasHTTPPrefix(trimmed(url));
        // Decoded only where the result is still an address ("%20" would leave a space that none takes).
        auto decoded = decodeFromPercentEscapeString(prefixed);
        // Otherwise the address as a typed one is made (blanks escaped), where it is one.
        if (decoded && URL::parse(*decoded))
            initialUrl_ = *decoded;
        else if (auto typed = URL::parseTyped(prefixed))
            initialUrl_ = typed->absoluteString();
        else
            initialUrl_ = prefixed;
    }
    // Page view and spinner exist from construction, so theWeb() is never null; their frames and
    // subviews wait for viewDidLoad.
    theWeb_ = std::make_shared<TAWebView>();
    loadingPage_ = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::Gray);
}

siteView::~siteView() {
    if (theWeb_) {
        // The delegate is detached before stopLoading, so no callback from the stop or any later
        // one reaches a screen being destroyed.
        theWeb_->setDelegate({});
        theWeb_->stopLoading();
    }
    if (bannerAdView_) bannerAdView_->setDelegate({});
    if (adTimer_) adTimer_->invalidate();
}

std::shared_ptr<siteView> siteView::self() {
    // Valid only once a shared_ptr owns the screen, which is why the delegates and weak pointers
    // are wired in viewDidLoad and not in the constructor.
    return std::static_pointer_cast<siteView>(shared_from_this());
}

std::string siteView::homePage() {
    // A missing setting and an emptied one are treated alike.
    std::string page = trimmed(UserDefaults::standard().stringForKey("TDL_HOME_PAGE").value_or(""));
    // An emptied setting means the default home page, and with none configured the help page.
    if (page.empty()) page = trimmed(Config::value("DefaultHomePageURL"));
    if (page.empty()) return helpPage();
    // Only a configured page gets a scheme here; the help page is already a file address.
    return ensureHasHTTPPrefix(page);
}

std::string siteView::demoPage() {
    std::string server = Config::value("MakerServerURL");
    // Without a configured server the help page stands in, as homePage does.
    if (server.empty()) return helpPage();
    while (!server.empty() && server.back() == '/') server.pop_back();
    return server + "/TarskDL.php";
}

std::string siteView::helpPage() {
    return URL::fileURLWithPath(AppContainer::resourcePath("help/index.html")).absoluteString();
}

bool siteView::loadAddress(const std::string& address) {
    // An empty text is refused without logging.
    if (address.empty()) return false;
    // A text that is no address, even with its blanks escaped, loads nothing.
    auto url = URL::parseTyped(address);
    if (!url) {
        logLine("Not an address: %s", address.c_str());
        return false;
    }
    // The absolute form is what loads, so escaped blanks reach the request; TAWebView's
    // loadRequest marks the load as the program's own.
    theWeb_->loadRequest(WebRequest(url->absoluteString()));
    return true;
}

void siteView::showNotAnAddress(const std::string& text) {
    if (addressBar_) addressBar_->setText(text);
    // The page saying why passes the navigation tests once (a blank page never would).
    followLink_ = true;
    // loadHTMLString is not overridden by TAWebView, so this page leaves its appRequestCall and
    // extraction flags as they were.
    theWeb_->loadHTMLString(
        WebErrorPage::html(WebError{WebError::kNetworkDomain, WebError::kBadURL, "Not an address."}, text),
        "");
}

void siteView::goToHomePage() {
    // An unusable home page only logs, and the current page stays.
    loadAddress(homePage());
}

// ---------------------------------------------------------------------------
// Construction and appearance

void siteView::viewDidLoad() {
    ViewController::viewDidLoad();
    // The pass is cleared, so the first navigation decision is an ordinary one.
    followLink_ = false;
    view()->setBackgroundPattern(Image::named("Default.png"));

    theWeb_->setFrame(view()->bounds());
    theWeb_->setAutoresizingMask(Autoresizing::FlexibleSize);
    theWeb_->setScalesPageToFit(true);
    // The tag lets the refresh handler find the page view again through the view tree.
    theWeb_->setTag(kWebViewTag);
    theWeb_->setDelegate(self());
    view()->addSubview(theWeb_);

    loadingPage_->setHidesWhenStopped(true);
    view()->addSubview(loadingPage_);

    // Every handler made below holds only this weak pointer and does nothing once the screen is
    // gone.
    std::weak_ptr<siteView> weak = self();
    currentScrollView_ = theWeb_->scrollView();
    refreshHeader_ = std::make_shared<PullToRefreshView>(currentScrollView_);
    refreshHeader_->setTag(kPullToRefreshTag);
    refreshHeader_->setRefreshHandler([weak] {
        auto s = weak.lock();
        if (!s || !s->isViewLoaded()) return;
        // The page view is looked up by tag instead of captured; reload is virtual, so TAWebView's
        // override runs and the reload counts as the program's own.
        if (auto web = std::dynamic_pointer_cast<WebView>(s->view()->viewWithTag(kWebViewTag))) web->reload();
    });
    // Added to the page's scroll view, so the header scrolls with the content.
    currentScrollView_->addSubview(refreshHeader_);

    // headerView_ is null until setupAddressBar runs, so the header must be built before the
    // navigation bar takes it.
    setupAddressBar();
    if (auto nav = navigationController()) {
        nav->navigationBar()->addSubview(headerView_);
        // The bar's colour is the gradient's top colour, 0.957.
        nav->navigationBar()->setBackgroundColor(Color::whiteLevel(0.957));
    }
    setupInPageControls();
    setupAds();

    overlayMenu_ = std::make_shared<OverlayMenu>(theWeb_, 2);
    // Indexes 0 to 3 match overlayButtonTouched's cases and the labels below; index 2 is the
    // button updateDownloadsCount badges.
    overlayMenu_->addButton(0, Image::named("194-note-2.png"));
    overlayMenu_->addButton(1, Image::named("28-star.png"));
    overlayMenu_->addButton(2, Image::named("265-download.png"));
    overlayMenu_->addButton(3, Image::named("53-house.png"));
    // Read out by screen readers, the pictures saying nothing to them.
    const char* const itemNames[] = {"Music Player", "Favorites", "Downloads", "Home"};
    for (int i = 0; i < 4; ++i) overlayMenu_->buttonAt(i)->setAccessibilityLabel(itemNames[i]);
    overlayMenu_->setButtonHandler([weak](int index) {
        if (auto s = weak.lock()) s->overlayButtonTouched(index);
    });
    // Added to the page view, so the menu floats over the page.
    theWeb_->addSubview(overlayMenu_);
}

void siteView::setupAddressBar() {
    auto nav = navigationController();
    std::shared_ptr<NavigationBar> bar = nav ? nav->navigationBar() : nullptr;
    // Without a navigation controller the width comes from the screen's own view.
    const double w = bar ? bar->frameWidth() : view()->frameWidth();

    // 44 points high, the same height arrangeViewsAfterRotation measures the bar against.
    headerView_ = std::make_shared<GradientView>(Rect(0, 0, w, 44));
    headerView_->setAutoresizingMask(Autoresizing::FlexibleWidth);
    headerView_->setColors(Color::whiteLevel(0.957), Color::whiteLevel(0.827));
    headerView_->setBottomBorderColor(Color::whiteLevel(0.369));

    std::weak_ptr<siteView> weak = self();

    // The field spans x 32 to w − 68: the tools button takes 0 to 32 on the left, and back starts
    // at w − 64, leaving a 4-point gap; textFieldShouldEndEditing restores these same numbers.
    addressBar_ = std::make_shared<AddressBarField>(Rect(32, 6, w - 100, 31));
    addressBar_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    addressBar_->setPlaceholder("Enter Url");
    addressBar_->setKeyboardType(KeyboardType::URL);
    addressBar_->setKeyboardAppearance(KeyboardAppearance::Alert);
    addressBar_->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self()));
    addressBar_->setReloadHandler([weak] {
        // The field's reload control goes through TAWebView's reload, so it counts as the
        // program's own load.
        if (auto s = weak.lock()) s->theWeb_->reload();
    });
    star_ = std::make_shared<Button>(Rect(0, 0, 23, 23), ButtonType::Custom);
    star_->setImage(Image::named("tools_bookmark_no.png"), ControlState::Normal);
    star_->setImage(Image::named("tools_bookmark_yes.png"), ControlState::Highlighted);
    star_->setContentHorizontalAlignment(ContentHorizontalAlignment::Right);
    star_->setContentVerticalAlignment(ContentVerticalAlignment::Center);
    star_->addTarget(
        this,
        [weak] {
            if (auto s = weak.lock()) s->addToFavoritesPressed();
        },
        ControlEvent::TouchUpInside);
    star_->setAccessibilityLabel("Favorite");
    addressBar_->setLeftView(star_);
    // The star shows only while the field is not being edited.
    addressBar_->setLeftViewMode(TextFieldViewMode::UnlessEditing);
    headerView_->addSubview(addressBar_);

    // Left-side controls keep their distance from the left edge and right-side ones from the right
    // edge as the header's width changes.
    const unsigned leftSide = Autoresizing::FlexibleRightMargin | Autoresizing::FlexibleTopMargin |
                              Autoresizing::FlexibleBottomMargin;
    const unsigned rightSide = Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleTopMargin |
                               Autoresizing::FlexibleBottomMargin;

    auto tools = std::make_shared<Button>(Rect(0, 5, 32, 32), ButtonType::Custom);
    tools->setTag(kToolsButtonTag);
    tools->setAutoresizingMask(leftSide);
    tools->setAccessibilityLabel("Tools");
    tools->setImage(Image::named("toolbar_light_tools.png"), ControlState::Normal);
    tools->setImage(Image::named("toolbar_light_tools_pressed.png"), ControlState::Highlighted);
    tools->addTarget(
        this,
        [weak] {
            if (auto s = weak.lock()) s->toggleDrawer();
        },
        ControlEvent::TouchUpInside);
    headerView_->addSubview(tools);

    // Cancel starts invisible at w − 55, over the place of back and forward, which the editing
    // animation fades out while Cancel fades in.
    auto cancel = std::make_shared<Button>(Rect(w - 55, 6, 50, 31), ButtonType::Custom);
    cancel->setTag(kCancelButtonTag);
    cancel->setAutoresizingMask(rightSide);
    cancel->setTitle("Cancel");
    cancel->setTitleColor(Color::gray());
    cancel->titleLabel()->setFont(Font::boldSystemFont(14));
    cancel->setAlpha(0);
    cancel->addTarget(
        this,
        [weak] {
            // Resigning the field ends editing, which is what restores the header.
            if (auto s = weak.lock()) s->addressBar_->resignFirstResponder();
        },
        ControlEvent::TouchUpInside);
    headerView_->addSubview(cancel);

    auto back = std::make_shared<Button>(Rect(w - 64, 5, 32, 32), ButtonType::Custom);
    back->setTag(kBackButtonTag);
    back->setAutoresizingMask(rightSide);
    back->setAccessibilityLabel("Back");
    back->setImage(Image::named("toolbar_light_back.png"), ControlState::Normal);
    back->setImage(Image::named("toolbar_light_back_pressed.png"), ControlState::Highlighted);
    back->setImage(Image::named("toolbar_light_back_disabled.png"), ControlState::Disabled);
    back->addTarget(
        this,
        [weak] {
            // Through siteView::goBack, so the buttons are updated right after.
            if (auto s = weak.lock()) s->goBack();
        },
        ControlEvent::TouchUpInside);
    headerView_->addSubview(back);

    auto forward = std::make_shared<Button>(Rect(w - 36, 5, 32, 32), ButtonType::Custom);
    forward->setTag(kForwardButtonTag);
    forward->setAutoresizingMask(rightSide);
    forward->setAccessibilityLabel("Forward");
    forward->setImage(Image::named("toolbar_light_forward.png"), ControlState::Normal);
    forward->setImage(Image::named("toolbar_light_forward_pressed.png"), ControlState::Highlighted);
    forward->setImage(Image::named("toolbar_light_forward_disabled.png"), ControlState::Disabled);
    // Forward starts disabled; back keeps its enabled state until the first toggleBackButton.
    forward->setEnabled(false);
    forward->addTarget(
        this,
        [weak] {
            // Straight to the page view; the buttons follow at the next finished load or edit.
            if (auto s = weak.lock()) s->theWeb_->goForward();
        },
        ControlEvent::TouchUpInside);
    headerView_->addSubview(forward);
}

void siteView::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (!initialUrl_.empty()) {
        std::string address = initialUrl_;
        // Cleared before loading, so a later appearance never loads the start address again, even
        // when this attempt fails.
        initialUrl_.clear();
        if (loadAddress(address)) {
            // The page stays hidden behind the spinner until webViewDidFinishLoad shows it.
            theWeb_->setHidden(true);
            loadingPage_->startAnimating();
        } else {
            // A start text that is no address shows the error page with the text in the field.
            showNotAnAddress(address);
        }
    }
    // While the top banner is showing, the bars are left as they are.
    if (auto nav = navigationController(); nav && !Showing_) {
        nav->setNavigationBarHidden(false, false);
        nav->setToolbarHidden(true, false);
    }
    navigationItem().setTitle("TarskDL");
    Size s = loadingPage_->sizeThatFits({});
    Rect b = view()->bounds();
    // A square of side s.width, centred: for bounds 320 by 480 and a 20-point spinner the frame is
    // (150, 230, 20, 20).
    loadingPage_->setFrame(Rect((b.width() - s.width) / 2, (b.height() - s.width) / 2, s.width, s.width));
    loadingPage_->setAutoresizingMask(Autoresizing::FlexibleAllMargins);
    // The download badge is refreshed at each appearance.
    updateDownloadsCount();
}

void siteView::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    becomeFirstResponder();
    // The in-page panel is taken away at appearance; nothing in the program puts it back.
    if (controlsViewBg_ && controlsViewBg_->superview() && lastState_ == 0)
        controlsViewBg_->removeFromSuperview();
    // The toolbar is hidden again after appearing.
    if (auto nav = navigationController()) nav->setToolbarHidden(true, false);
    // The banner runs only while the screen is shown; viewWillDisappear pauses it.
    if (bannerAdView_) bannerAdView_->resume();
}

void siteView::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    if (bannerAdView_) bannerAdView_->pause();
}

bool siteView::shouldAutorotateToInterfaceOrientation(InterfaceOrientation) const {
    // Every orientation is accepted.
    return true;
}

unsigned siteView::supportedInterfaceOrientations() const {
    return InterfaceOrientationMask::All;
}

void siteView::willAnimateRotationToInterfaceOrientation(InterfaceOrientation o, double duration) {
    ViewController::willAnimateRotationToInterfaceOrientation(o, duration);
    // The base class runs first, then the frames are rearranged.
    arrangeViewsAfterRotation();
}

void siteView::arrangeViewsAfterRotation() {
    auto nav = navigationController();
    if (!nav) return;
    // d is how much shorter the bar is than 44: a 32-point bar gives d = 12, so the page moves to
    // y 12 and loses 12 points of height; with a 44-point bar d is 0, the page moves to y 0 and
    // its old y is added back to its height.
    const double d = 44 - nav->navigationBar()->frameHeight();
    Rect f = theWeb_->frame();
    double h = f.height();
    if (d != 0)
        h -= d;
    else
        h += f.y();
    theWeb_->setFrame(Rect(f.x(), d, f.width(), h));
    // The bottom banner stays below the page; the top banner keeps its place at the top.
    if (adShown_ && mainAdView_ && bottomBanner_) mainAdView_->setFrameY(d + h);
}

bool siteView::canBecomeFirstResponder() const {
    std::weak_ptr<siteView> weak =
        std::static_pointer_cast<siteView>(const_cast<siteView*>(this)->weak_from_this().lock());
    // The badge refresh is queued on the main queue through a weak pointer, so it does nothing if
    // the screen is gone by then.
    dispatchMain([weak] {
        if (auto s = weak.lock()) s->updateDownloadsCount();
    });
    // The answer is always yes.
    return true;
}

std::function<void(const Event&)>& siteView::musicPlayerRemoteControl() {
    // One handler per process, empty until the music player installs one.
    static std::function<void(const Event&)> handler;
    return handler;
}

siteView::ProgramHooks& siteView::programHooks() {
    static ProgramHooks hooks;
    return hooks;
}

void siteView::remoteControlReceivedWithEvent(const Event& event) {
    if (auto& handler = musicPlayerRemoteControl()) {
        // The handler is copied before the call, so a handler that replaces or clears itself while
        // running stays alive until it returns.
        auto call = handler;
        call(event);
    }
}

// ---------------------------------------------------------------------------
// Header

std::shared_ptr<Button> siteView::headerButton(int tag) const {
    // Null before setupAddressBar has made the header; every caller checks the result.
    if (!headerView_) return nullptr;
    return std::dynamic_pointer_cast<Button>(headerView_->viewWithTag(tag));
}

void siteView::toggleDrawer() {
    // Does nothing when no drawer controller contains the screen.
    if (auto drawer = DrawerController::containing(*this)) drawer->toggleLeft(true);
}

void siteView::toggleBackButton() {
    // Either button is skipped when it cannot be found by its tag.
    if (auto back = headerButton(kBackButtonTag)) back->setEnabled(theWeb_->canGoBack());
    if (auto forward = headerButton(kForwardButtonTag)) forward->setEnabled(theWeb_->canGoForward());
}

void siteView::goBack() {
    // TAWebView's goBack marks the load as the program's own; the buttons are read from the
    // history straight away.
    theWeb_->goBack();
    toggleBackButton();
}

void siteView::updateDownloadsCount() {
    if (!overlayMenu_) return;
    // The badge is the size of the download manager's contentArray; before viewDidLoad there is no
    // menu to badge.
    overlayMenu_->setBadge(2, static_cast<int>(DlMan::sharedInstance()->contentArray().size()));
}

void siteView::removeObservers() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (const char* name :
         {"UIViewAnimationDidCommitNotification", "UIMoviePlayerControllerDidEnterFullscreenNotification",
          "UIMovieViewBufferingStatusDidChangeNotification", "AVPlayerItemTimeJumpedNotification"})
        center.removeObserver(this, name);
}

void siteView::overlayButtonTouched(int index) {
    logLine("Button touched with index: %d", index);
    const ProgramHooks& hooks = programHooks();
    // Home is handled here; the other buttons go to program hooks, so an unset hook makes its
    // button do nothing, and indexes outside 0 to 3 are ignored.
    switch (index) {
        case 0:
            if (hooks.showMusicPlayer) hooks.showMusicPlayer();
            break;
        case 1:
            if (hooks.showBookmarks) hooks.showBookmarks();
            break;
        case 2:
            if (hooks.showDownloads) hooks.showDownloads();
            break;
        case 3:
            goToHomePage();
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// Address field

bool siteView::textFieldShouldBeginEditing(TextField&) {
    auto nav = navigationController();
    const double barWidth = nav ? nav->navigationBar()->frameWidth() : view()->frameWidth();
    // Start of editing: tools, back and forward fade out, the field moves to x 10 and widens up to
    // Cancel plus 20 points, and Cancel fades in; a 320-point bar and the 50-point Cancel give a
    // field 250 wide.
    View::beginAnimations("toolsOff");
    for (int tag : {kToolsButtonTag, kBackButtonTag, kForwardButtonTag})
        if (auto b = headerButton(tag)) b->setAlpha(0);
    auto cancel = headerButton(kCancelButtonTag);
    Rect f = addressBar_->frame();
    addressBar_->setFrame(
        Rect(10, f.y(), barWidth - ((cancel ? cancel->frameWidth() : 50) + 20), f.height()));
    if (cancel) cancel->setAlpha(1);
    View::commitAnimations();
    return true;
}

bool siteView::textFieldShouldEndEditing(TextField&) {
    auto nav = navigationController();
    const double barWidth = nav ? nav->navigationBar()->frameWidth() : view()->frameWidth();
    View::beginAnimations("animateAdBannerOff");
    // The frame setupAddressBar gave the field, (32, 6, width − 100, 31); the two must change
    // together.
    addressBar_->setFrame(Rect(32, 6, barWidth - 100, 31));
    if (auto cancel = headerButton(kCancelButtonTag)) cancel->setAlpha(0);
    for (int tag : {kToolsButtonTag, kBackButtonTag, kForwardButtonTag})
        if (auto b = headerButton(tag)) b->setAlpha(1);
    View::commitAnimations();
    // The history is read again, so back and forward come back with the right enabled state.
    toggleBackButton();
    return true;
}

void siteView::textFieldDidEndEditing(TextField& field) {
    toggleBackButton();
    // A banner whose time came during editing comes back now, and only when the address field's
    // editing ends.
    if (reopenWaitsForEditing_ && &field == addressBar_.get()) reopenAd();
}

bool siteView::textFieldShouldReturn(TextField& field) {
    std::string text = trimmed(field.text());
    // A blank text loads nothing but still ends editing; a scheme is added first, and loadAddress
    // then escapes blanks or refuses the text with a log line.
    if (!text.empty()) loadAddress(ensureHasHTTPPrefix(text));
    field.resignFirstResponder();
    toggleBackButton();
    return true;
}

// ---------------------------------------------------------------------------
// Favourites

void siteView::addToFavoritesPressed() {
    auto prompt = XQAlertPrompt::create("Add To Favorites",
                                        std::static_pointer_cast<AlertViewDelegate>(self()), "Cancel", "Add");
    prompt->show();
}

void siteView::didPresentAlertView(AlertView& alert) {
    auto* prompt = dynamic_cast<XQAlertPrompt*>(&alert);
    // Only the favourites prompt is handled here; any other alert is left alone.
    if (!prompt) return;
    // Laid out first: the layout moves the field into its table row, which would end its editing.
    prompt->setNeedsLayout();
    prompt->layoutIfNeeded();
    prompt->tableView()->layoutIfNeeded();
    // Focus comes only after the layout has settled, so it is not lost when the field is moved.
    prompt->plainTextField()->becomeFirstResponder();
}

void siteView::alertViewWillDismissWithButtonIndex(AlertView& alert, int buttonIndex) {
    auto* prompt = dynamic_cast<XQAlertPrompt*>(&alert);
    // Cancel, or any alert that is not the prompt, saves nothing.
    if (!prompt || buttonIndex == alert.cancelButtonIndex()) return;
    auto request = theWeb_->request();
    // With no request shown, nothing is saved; the name is taken as typed, empty included.
    if (!request) return;
    FavouriteSite site;
    site.name = prompt->plainTextField()->text();
    site.url = request->url;
    TABookmarksManager::sharedInstance().addSiteToBookmarks(site);
}

// ---------------------------------------------------------------------------
// Page loads

void siteView::webViewDidStartLoad(WebView&) {
    // The network indicator turns on at every load start, main frame or not.
    Application::shared().setNetworkActivityIndicatorVisible(true);
}

void siteView::webViewDidFinishLoad(WebView&) {
    // keep holds the screen alive for the rest of the callback, even if something it calls drops
    // every other reference.
    auto keep = self();
    // The refresh header is looked for only while the view is loaded.
    if (isViewLoaded())
        if (auto header =
                std::dynamic_pointer_cast<PullToRefreshView>(view()->viewWithTag(kPullToRefreshTag)))
            header->finishedLoading();
    Application::shared().setNetworkActivityIndicatorVisible(false);
    // The first finished load reveals the page view that viewWillAppear hid.
    if (theWeb_->isHidden()) theWeb_->setHidden(false);
    if (loadingPage_->isAnimatingSpinner()) loadingPage_->stopAnimating();
    // The lecture-recording check runs before the buttons are updated, on every finished load.
    lectureRecordingCheck();
    toggleBackButton();
}

void siteView::didFailLoadWithError(WebView&, const WebError&) {
    // keep holds the screen alive while partnerRetry runs, which it does for every failure,
    // whatever the error.
    auto keep = self();
    partnerRetry();
}

}  // namespace tdl
