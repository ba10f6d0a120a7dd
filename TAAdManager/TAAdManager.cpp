/*
 * Manages the single rectangle ad: a container holding the ad slot and a close button, built once
 * the shared instance exists. The coordinator attaches it to a player overlay with
 * addRectangleAdViewToView and prods it with attemptToShowRectangleAd. Closing the ad hides and
 * pauses it and starts a reshow timer, whose firing shows the overlay again and retries. All
 * knowledge of the player comes through the player() hooks and the application-centre hook, so
 * unset hooks read as no overlay and no presenter.
 */
#include "TAAdManager/TAAdManager.h"

#include "platform/foundation/Config.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"

namespace tdl {

namespace {

std::shared_ptr<ViewController> centerController() {
    auto& center = TAAdManager::applicationCenter();
    return center ? center() : nullptr;
}

bool overlayIsShowing() {
    auto& showing = TAAdManager::player().overlayIsShowing;
    // An unset hook reads as no overlay showing, which makes attemptToShowRectangleAd pause the
    // ad.
    return showing && showing();
}

}  // namespace

TAAdManager::Player& TAAdManager::player() {
    static Player hooks;
    return hooks;
}

std::function<std::shared_ptr<ViewController>()>& TAAdManager::applicationCenter() {
    static std::function<std::shared_ptr<ViewController>()> hook;
    return hook;
}

Singleton<TAAdManager>& TAAdManager::holder() {
    static Singleton<TAAdManager> s({
        // Built once reachable: building may reach the shared manager.
        .made = [](TAAdManager& manager) { manager.build(); },
        .retire = [](TAAdManager& manager) { manager.removeRectangleAdViewFromSuperView(); },
    });
    return s;
}

std::shared_ptr<TAAdManager> TAAdManager::sharedInstance() {
    return holder().get();
}

void TAAdManager::resetSharedInstance() {
    holder().reset();
}

TAAdManager::TimerFactory& TAAdManager::timerFactory() {
    // Empty unless a test installs a factory, in which case kickOffAdIntervalTimer uses it instead
    // of a scheduled timer. Never freed, so the reference outlives static destruction.
    static auto* factory = new TimerFactory();
    return *factory;
}

std::string TAAdManager::rectangleSlotAddress() {
    std::string server = Config::value("AdServerURL");
    std::string number = Config::value("RectangleAdSlotNumber");
    std::string key = Config::value("RectangleAdSlotKey");
    // Any missing config value gives an empty address. Trailing slashes are stripped so the join
    // leaves one slash: server "host/" with number 7 gives
    // "host/m2/slot7?section=slot7&ad_size=300x250&adkey=" followed by the key.
    if (server.empty() || number.empty() || key.empty()) return "";
    while (!server.empty() && server.back() == '/') server.pop_back();
    return server + "/m2/slot" + number + "?section=slot" + number + "&ad_size=300x250&adkey=" + key;
}

TAAdManager::TAAdManager() = default;

TAAdManager::~TAAdManager() {
    if (adIntervalTimer) adIntervalTimer->invalidate();
}

void TAAdManager::build() {
    std::weak_ptr<TAAdManager> weak = weak_from_this();
    removeRectangleAdButton = std::make_shared<Button>(Rect(135, 5, 30, 29));
    removeRectangleAdButton->setImage(Image::named("closebox.png"));
    removeRectangleAdButton->setAccessibilityLabel("Close ad");
    removeRectangleAdButton->addTarget(
        this,
        [weak] {
            if (auto self = weak.lock()) self->hideRectangleAdView();
        },
        ControlEvent::TouchUpInside);

    // The container is half the close button's height taller than the ad, and the ad starts that
    // far down. A 29-high button gives 14.5, so the container is 264.5 high and the button at y 5
    // overlaps the ad's top edge.
    double half = removeRectangleAdButton->frameHeight() / 2;
    rectangleAdView = std::make_shared<View>(Rect(0, 0, 300, 250 + half));
    rectangleAdView->setAutoresizesSubviews(true);
    rectangleAdView->setAutoresizingMask(Autoresizing::FlexibleLeftMargin |
                                         Autoresizing::FlexibleRightMargin |
                                         Autoresizing::FlexibleBottomMargin);
    // shared_from_this requires the manager to be owned by a shared_ptr, which is why build runs
    // from the singleton's made hook and not from the constructor.
    std::weak_ptr<AdSlotDelegate> delegate = std::static_pointer_cast<AdSlotDelegate>(shared_from_this());
    rectangleAd = std::make_shared<AdSlot>(delegate, rectangleSlotAddress(), Rect(0, half, 300, 250));
    rectangleAd->setDelegate(delegate);
    rectangleAdView->addSubview(rectangleAd);
    rectangleAdView->addSubview(removeRectangleAdButton);
}

bool TAAdManager::isShownOnOverlay() const {
    return rectangleAdView->superviewPointer() && !rectangleAdView->isHidden() && overlayIsShowing();
}

void TAAdManager::addRectangleAdViewToView(const std::shared_ptr<View>& view) {
    // Without a configured slot there is no ad to show: no empty box with a close button.
    if (!rectangleAd->isConfigured()) return;
    if (view) view->addSubview(rectangleAdView);
    // A fresh attachment forgets any fired reshow, shows the view at once and starts loading.
    adTimerChecked = false;
    showRectangleAdView();
    rectangleAd->load();
}

void TAAdManager::attemptToShowRectangleAd() {
    bool attached = rectangleAdView->superviewPointer() != nullptr;
    bool overlay = overlayIsShowing();
    // Visible on a showing overlay: the ad resumes. Attached but hidden: it reappears only after
    // the reshow timer has fired. Overlay not showing: it pauses. Attached and hidden before the
    // timer fires: nothing happens.
    if (attached && !rectangleAdView->isHidden() && overlay) {
        rectangleAd->resume();
    } else if (attached && overlay && adTimerChecked) {
        showRectangleAdView();
        adTimerChecked = false;
    } else if (!overlay) {
        pauseRectangleAdView();
    }
}

void TAAdManager::hideRectangleAdView() {
    rectangleAdView->setHidden(true);
    pauseRectangleAdView();
    adTimerChecked = false;
    // Closing hides the ad for kReshowInterval, after which checkRectangleAd can bring it back if
    // it is still attached.
    kickOffAdIntervalTimer();
}

void TAAdManager::showRectangleAdView() {
    rectangleAdView->setHidden(false);
    rectangleAd->resume();
    if (adIntervalTimer) adIntervalTimer->invalidate();
    adIntervalTimer.reset();
}

void TAAdManager::pauseRectangleAdView() {
    rectangleAd->pause();
}

void TAAdManager::removeRectangleAdViewFromSuperView() {
    // Also cancels a pending reshow, so a removed ad is not brought back.
    if (adIntervalTimer) adIntervalTimer->invalidate();
    adIntervalTimer.reset();
    if (rectangleAdView->superviewPointer()) {
        rectangleAdView->removeFromSuperview();
        pauseRectangleAdView();
    }
}

void TAAdManager::kickOffAdIntervalTimer() {
    if (adIntervalTimer) adIntervalTimer->invalidate();
    std::weak_ptr<TAAdManager> weak = weak_from_this();
    auto fire = [weak] {
        if (auto self = weak.lock()) self->checkRectangleAd();
    };
    if (auto& factory = timerFactory())
        adIntervalTimer = factory(kReshowInterval, fire);
    else
        adIntervalTimer = Timer::scheduled(kReshowInterval, false, [fire](Timer&) { fire(); });
}

void TAAdManager::checkRectangleAd() {
    // Showing the overlay through the hook first lets attemptToShowRectangleAd, when the
    // coordinator finds the overlay, see it as showing and redisplay the ad.
    adIntervalTimer.reset();
    adTimerChecked = true;
    if (player().showOverlay) player().showOverlay();
    attemptToShowRectangleAd();
}

void TAAdManager::pauseUnlessShowing() {
    // A loaded ad stays paused unless the container is attached, visible and on a showing overlay.
    if (!isShownOnOverlay()) pauseRectangleAdView();
}

void TAAdManager::adSlotDidReceiveAd(AdSlot&) {
    pauseUnlessShowing();
}

void TAAdManager::adSlotAdViewDidFinishLoading(AdSlot&) {
    pauseUnlessShowing();
}

void TAAdManager::adSlotWillPresentModal(AdSlot&) {
    // Before the ad opens its own screen, the film's position is saved and whatever the
    // application centre presents is dismissed without animation.
    if (player().savePlaybackPosition) player().savePlaybackPosition();
    if (auto center = centerController()) center->dismissViewControllerAnimated(false);
}

void TAAdManager::adSlotTouchThroughStarting(AdSlot& slot) {
    auto presenter = slot.presentingViewController();
    if (!presenter) return;
    auto& isPlayerScreen = player().isPlayerScreen;
    // Acts only when the ad was presented from the player screen or a navigation stack. That
    // presenter is dismissed, and the slot then presents from the application centre.
    bool playerOrStack = (isPlayerScreen && isPlayerScreen(*presenter)) ||
                         dynamic_cast<NavigationController*>(presenter.get());
    if (!playerOrStack) return;
    std::weak_ptr<AdSlot> weakSlot = std::static_pointer_cast<AdSlot>(slot.shared_from_this());
    presenter->dismissViewControllerAnimated(false, [weakSlot] {
        if (auto s = weakSlot.lock()) s->setPresentingViewController(centerController());
    });
}

std::shared_ptr<ViewController> TAAdManager::viewControllerForPresentingModal(AdSlot&) {
    return centerController();
}

}  // namespace tdl
