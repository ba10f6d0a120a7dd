#include "browser/siteView.h"

#include "app/StringHelpers.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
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
#include "platform/web/WebView.h"

namespace tdl {

namespace {

std::shared_ptr<siteView>& instance() {
    static std::shared_ptr<siteView> screen;
    return screen;
}

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

std::shared_ptr<siteView> siteView::sharedInstance() {
    if (instance()) return instance();
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolForKey("firstLaunchDemo")) {
        instance() = std::make_shared<siteView>(homePage());
    } else {
        // The demo page once per installation; the home page where no demo page is configured.
        std::string demo = demoPage();
        instance() = std::make_shared<siteView>(demo.empty() ? homePage() : demo);
        defaults.setBool("firstLaunchDemo", true);
        defaults.synchronize();
    }
    return instance();
}

void siteView::resetSharedInstance() {
    instance().reset();
}

siteView::siteView(const std::string& url) {
    if (!trimmed(url).empty()) {
        std::string prefixed = ensureHasHTTPPrefix(trimmed(url));
        initialUrl_ = decodeFromPercentEscapeString(prefixed).value_or(prefixed);
    }
    theWeb_ = std::make_shared<WebView>();
    loadingPage_ = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::Gray);
}

siteView::~siteView() {
    if (theWeb_) {
        theWeb_->setDelegate({});
        theWeb_->stopLoading();
    }
}

std::string siteView::homePage() {
    std::string page = trimmed(UserDefaults::standard().stringForKey("TDL_HOME_PAGE").value_or(""));
    // An emptied setting means the default home page.
    if (page.empty()) page = trimmed(Config::value("DefaultHomePageURL"));
    if (page.empty()) return "";
    return ensureHasHTTPPrefix(page);
}

std::string siteView::demoPage() {
    std::string server = Config::value("MakerServerURL");
    if (server.empty()) return "";
    while (!server.empty() && server.back() == '/') server.pop_back();
    return server + "/TarskDL.php";
}

void siteView::loadAddress(const std::string& address) {
    if (address.empty()) return;
    // An address that does not parse loads nothing.
    if (!URL::parse(address)) {
        logLine("Not an address: %s", address.c_str());
        return;
    }
    theWeb_->loadRequest(WebRequest(address));
}

void siteView::goToHomePage() {
    loadAddress(homePage());
}

// ---------------------------------------------------------------------------
// Construction and appearance

void siteView::viewDidLoad() {
    ViewController::viewDidLoad();
    followLink_ = false;
    view()->setBackgroundPattern(Image::named("Default.png"));

    theWeb_->setFrame(view()->bounds());
    theWeb_->setAutoresizingMask(Autoresizing::FlexibleSize);
    theWeb_->setScalesPageToFit(true);
    theWeb_->setTag(kWebViewTag);
    theWeb_->setDelegate(std::static_pointer_cast<siteView>(shared_from_this()));
    view()->addSubview(theWeb_);
    currentScrollView_ = theWeb_->scrollView();

    loadingPage_->setHidesWhenStopped(true);
    view()->addSubview(loadingPage_);

    setupAddressBar();
}

void siteView::setupAddressBar() {
    auto nav = navigationController();
    std::shared_ptr<NavigationBar> bar = nav ? nav->navigationBar() : nullptr;
    const double w = bar ? bar->frameWidth() : view()->frameWidth();

    headerView_ = std::make_shared<GradientView>(Rect(0, 0, w, 44));
    headerView_->setAutoresizingMask(Autoresizing::FlexibleWidth);
    headerView_->setColors(Color::whiteLevel(0.957), Color::whiteLevel(0.827));
    headerView_->setBottomBorderColor(Color::whiteLevel(0.369));

    std::weak_ptr<siteView> weak = std::static_pointer_cast<siteView>(shared_from_this());

    addressBar_ = std::make_shared<AddressBarField>(Rect(32, 6, w - 100, 31));
    addressBar_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    addressBar_->setPlaceholder("Enter Url");
    addressBar_->setKeyboardType(KeyboardType::URL);
    addressBar_->setKeyboardAppearance(KeyboardAppearance::Alert);
    addressBar_->setDelegate(std::static_pointer_cast<TextFieldDelegate>(weak.lock()));
    addressBar_->setReloadHandler([weak] {
        if (auto s = weak.lock()) s->theWeb_->reload();
    });
    auto star = std::make_shared<Button>(Rect(0, 0, 23, 23), ButtonType::Custom);
    star->setImage(Image::named("tools_bookmark_no.png"), ControlState::Normal);
    star->setImage(Image::named("tools_bookmark_yes.png"), ControlState::Highlighted);
    star->setContentHorizontalAlignment(ContentHorizontalAlignment::Right);
    star->setContentVerticalAlignment(ContentVerticalAlignment::Center);
    star->setAccessibilityLabel("Favorite");
    addressBar_->setLeftView(star);
    addressBar_->setLeftViewMode(TextFieldViewMode::UnlessEditing);
    headerView_->addSubview(addressBar_);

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
    forward->setEnabled(false);
    forward->addTarget(
        this,
        [weak] {
            if (auto s = weak.lock()) s->theWeb_->goForward();
        },
        ControlEvent::TouchUpInside);
    headerView_->addSubview(forward);

    if (bar) {
        bar->addSubview(headerView_);
        bar->setBackgroundColor(Color::whiteLevel(0.957));
    }
}

void siteView::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (!initialUrl_.empty()) {
        std::string address = initialUrl_;
        initialUrl_.clear();
        loadAddress(address);
        theWeb_->setHidden(true);
        loadingPage_->startAnimating();
    }
    if (auto nav = navigationController()) {
        nav->setNavigationBarHidden(false, false);
        nav->setToolbarHidden(true, false);
    }
    navigationItem().setTitle("TarskDL");
    Size s = loadingPage_->sizeThatFits({});
    Rect b = view()->bounds();
    loadingPage_->setFrame(Rect((b.width() - s.width) / 2, (b.height() - s.width) / 2, s.width, s.width));
    loadingPage_->setAutoresizingMask(Autoresizing::FlexibleAllMargins);
}

bool siteView::shouldAutorotateToInterfaceOrientation(InterfaceOrientation) const {
    return true;
}

unsigned siteView::supportedInterfaceOrientations() const {
    return InterfaceOrientationMask::All;
}

// ---------------------------------------------------------------------------
// Header

std::shared_ptr<Button> siteView::headerButton(int tag) const {
    if (!headerView_) return nullptr;
    return std::dynamic_pointer_cast<Button>(headerView_->viewWithTag(tag));
}

void siteView::toggleDrawer() {
    if (auto drawer = DrawerController::containing(*this)) drawer->toggleLeft(true);
}

void siteView::toggleBackButton() {
    if (auto back = headerButton(kBackButtonTag)) back->setEnabled(theWeb_->canGoBack());
    if (auto forward = headerButton(kForwardButtonTag)) forward->setEnabled(theWeb_->canGoForward());
}

void siteView::goBack() {
    theWeb_->goBack();
    toggleBackButton();
}

void siteView::removeObservers() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (const char* name :
         {"UIViewAnimationDidCommitNotification", "UIMoviePlayerControllerDidEnterFullscreenNotification",
          "UIMovieViewBufferingStatusDidChangeNotification", "AVPlayerItemTimeJumpedNotification"})
        center.removeObserver(this, name);
}

bool siteView::textFieldShouldReturn(TextField& field) {
    std::string text = trimmed(field.text());
    if (!text.empty()) loadAddress(ensureHasHTTPPrefix(text));
    field.resignFirstResponder();
    toggleBackButton();
    return true;
}

// ---------------------------------------------------------------------------
// Page loads

void siteView::webViewDidStartLoad(WebView&) {
    Application::shared().setNetworkActivityIndicatorVisible(true);
}

void siteView::webViewDidFinishLoad(WebView&) {
    Application::shared().setNetworkActivityIndicatorVisible(false);
    if (theWeb_->isHidden()) theWeb_->setHidden(false);
    if (loadingPage_->isAnimatingSpinner()) loadingPage_->stopAnimating();
    toggleBackButton();
}

}  // namespace tdl
