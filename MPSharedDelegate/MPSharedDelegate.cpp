/*
 * Plays video through one shared coordinator. playURL builds a TAMPMoviePlayerViewController,
 * keeps a weak pointer to its player in temporaryMovieController and presents the screen. Once the
 * screen appears it calls back into addCustomOverlayForPlayer, which finds the player's overlay by
 * walking its view tree and adds the speed panel, a rewind button and the rectangle ad.
 * Notification handlers, registered when the singleton is made, follow the player's state
 * (resuming a saved position, reapplying the speed) and its finish (saving or clearing the
 * position, then tearing down). Animation-commit notifications track whether the overlay shows and
 * adopt a web view's full-screen player into temporaryAVPlayer, which speed, rewind and download
 * then use in place of the film player.
 */
#include "MPSharedDelegate/MPSharedDelegate.h"

#include <cmath>
#include <cstdlib>

#include "MPSharedDelegate/TAMPMoviePlayerViewController.h"
#include "TAAdManager/TAAdManager.h"
#include "TASliderView/PLVValueTrackingSlider.h"
#include "TASliderView/TASliderView.h"
#include "downloads/DlMan.h"
#include "downloads/DlManPlayback.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MPFullScreenVideoOverlay.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ModalPopup.h"
#include "platform/ui/NavigationController.h"
#include "platform/web/WebVideoFullScreenController.h"
#include "platform/web/WebVideoPlayer.h"

namespace tdl {

namespace {

// The platform's names that the animation hook follows.
constexpr const char* kOverlayHideName = "overlayhide";
// Each name is matched as a case-insensitive substring of the committed animation's name in
// receivedUIViewAnimationDidCommitNotification.
constexpr const char* kOverlayShowName = MPFullScreenVideoOverlay::ShowAnimationName;
constexpr const char* kEnterFullScreenName = WebVideoFullScreenController::EnterFullScreenAnimationName;
constexpr const char* kExitFullScreenName = WebVideoFullScreenController::ExitFullScreenAnimationName;
// Matched against the end of the notifying delegate's class name to recognise a web full-screen
// controller.
constexpr const char* kFullScreenControllerEnding = WebVideoFullScreenController::ClassNameEnding;

// Systems before 6.0 revealed a web view's player differently; this one reports its own version.
bool systemBefore6() {
    // strtod stops at the second dot, so "5.1.1" reads as 5.1 (true) and "6.0" as 6.0 (false). A
    // string it cannot parse gives 0 and so counts as before 6.
    return std::strtod(Device::current().systemVersion().c_str(), nullptr) < 6.0;
}

// The user-defaults key for a film's stopped position is the md5 of its full address, so the same
// address reaches the same entry in both saveMoviePlaybackTime and moviePlayBackStateDidChange.
std::string resumeKey(const MPMoviePlayerController& player) {
    return md5(player.contentURL().absoluteString());
}

std::shared_ptr<MPMoviePlayerController> playerOf(const Notification& n) {
    // The pointer form of any_cast returns null instead of throwing, and it matches only this
    // exact type: a shared_ptr of any other type in the object yields null.
    if (auto* p = std::any_cast<std::shared_ptr<MPMoviePlayerController>>(&n.object)) return *p;
    return nullptr;
}

std::shared_ptr<Responder> delegateOf(const Notification& n) {
    if (auto* p = std::any_cast<std::shared_ptr<Responder>>(&n.object)) return *p;
    return nullptr;
}

// The speed panel, its download button adding the video playing to the downloads.
std::shared_ptr<TASliderView> makeSpeedPanel(Rect frame) {
    auto panel = std::make_shared<TASliderView>(frame);
    // The button goes through sharedInstance() instead of capturing a coordinator, so a tap
    // reaches whichever instance is current, including one built after resetSharedInstance.
    panel->onDownload = [] { MPSharedDelegate::sharedInstance()->downloadCurrentMediaItem(); };
    return panel;
}

}  // namespace

Singleton<MPSharedDelegate>& MPSharedDelegate::holder() {
    static Singleton<MPSharedDelegate> s({
        // Set up once reachable: its observers may reach the shared coordinator.
        .made =
            [](MPSharedDelegate& coordinator) {
                // This must follow construction: weak_from_this is still empty inside the
                // constructor, so observers registered there could never lock their coordinator.
                coordinator.registerForNotifications();
                // The file list plays its videos through the coordinator.
                DlManPlayback::playURL() = [](const std::string& url,
                                              const std::shared_ptr<ViewController>& from, bool withAd) {
                    // An address that URL::parse rejects is dropped without playing or reporting
                    // anything.
                    if (auto parsed = URL::parse(url))
                        MPSharedDelegate::sharedInstance()->playURL(*parsed, from, withAd);
                };
                // The rectangle ad follows the overlay of the film playing.
                TAAdManager::player() = {
                    .overlayIsShowing = [] { return MPSharedDelegate::sharedInstance()->overlayIsShowing(); },
                    .showOverlay = [] { MPSharedDelegate::sharedInstance()->showOverlayView(nullptr); },
                    .savePlaybackPosition =
                        [] {
                            MPSharedDelegate::sharedInstance()
                                ->saveMoviePlaybackBeforeAdTouchThroughIfPlayerExists();
                        },
                    .isPlayerScreen =
                        [](const ViewController& screen) {
                            // Lets the ad manager recognise the player screen without knowing this
                            // screen's type.
                            return dynamic_cast<const TAMPMoviePlayerViewController*>(&screen) != nullptr;
                        },
                };
            },
        .retire =
            [](MPSharedDelegate& coordinator) {
                NotificationCenter::defaultCenter().removeObserver(&coordinator);
            },
    });
    return s;
}

std::shared_ptr<MPSharedDelegate> MPSharedDelegate::sharedInstance() {
    return holder().get();
}

std::function<std::shared_ptr<ViewController>()>& MPSharedDelegate::applicationCenter() {
    // Empty until the program assigns it; until then playURL(url) has no presenter and
    // presentPlayer only logs.
    static std::function<std::shared_ptr<ViewController>()> hook;
    return hook;
}

void MPSharedDelegate::resetSharedInstance() {
    holder().reset();
}

std::function<bool(const std::string&, const std::string&)>& MPSharedDelegate::downloadHandler() {
    // Allocated and never freed, so the reference stays valid during static destruction. While a
    // test leaves it empty, addDownloadWithURL falls back to DlMan.
    static auto* handler = new std::function<bool(const std::string&, const std::string&)>();
    return *handler;
}

MPSharedDelegate::MPSharedDelegate() {
    overlayShowing = false;
    shouldShowRectangleAd = false;
    // This first panel has a fixed size. addCustomOverlayViewsToOverlayView replaces it with one
    // sized to the overlay whenever the panel is not already on that overlay.
    sliderView = makeSpeedPanel(Rect(0, 0, 300, 78));
    speedControlSlider = sliderView->speedControlSlider();
    // Only borrowed weakly; the ad manager owns the ad view.
    rectangleAdView = TAAdManager::sharedInstance()->rectangleAdView;
}

MPSharedDelegate::~MPSharedDelegate() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

void MPSharedDelegate::registerForNotifications() {
    auto& center = NotificationCenter::defaultCenter();
    std::weak_ptr<MPSharedDelegate> weak = weak_from_this();
    // Wraps a member handler in a closure that locks the weak pointer first. The notification
    // center therefore never keeps the coordinator alive, and a notification arriving after it is
    // freed does nothing.
    auto route = [weak](void (MPSharedDelegate::*handler)(const Notification&)) {
        return [weak, handler](const Notification& n) {
            if (auto self = weak.lock()) ((*self).*handler)(n);
        };
    };
    center.addObserver(this, ViewAnimationDidCommitNotification,
                       route(&MPSharedDelegate::receivedUIViewAnimationDidCommitNotification));
    // These player-internal names are observed only to feed receivedPlayerNotification, which acts
    // on them only before system 6.0.
    for (const char* name :
         {"MPAVControllerPlaybackStateChangedNotification",
          "UIMoviePlayerControllerDidEnterFullscreenNotification",
          "UIMovieViewBufferingStatusDidChangeNotification", "AVPlayerItemTimeJumpedNotification",
          "_UIMoviePlayerControllerDidBecomeActiveNotification",
          "_UIMoviePlayerControllerWillBecomeActiveNotification", "_videoViewPathWillChangeNotification",
          "_movieTypeAvailableNotification"})
        center.addObserver(this, name, route(&MPSharedDelegate::receivedPlayerNotification));
    center.addObserver(this, MPMoviePlayerPlaybackDidFinishNotification,
                       route(&MPSharedDelegate::moviePlayBackDidFinish));
    // All four share one handler, which filters on the sender and then reads the player's current
    // state, not the notification's name.
    for (const char* name :
         {MPMoviePlayerLoadStateDidChangeNotification, MPMoviePlayerPlaybackStateDidChangeNotification,
          MPMoviePlayerNowPlayingMovieDidChangeNotification, MPMoviePlayerDidExitFullscreenNotification})
        center.addObserver(this, name, route(&MPSharedDelegate::moviePlayBackStateDidChange));
}

// ------------------------------------------------------------------ playback

void MPSharedDelegate::playURL(const URL& url, const std::shared_ptr<ViewController>& from, bool withAd) {
    // Set before the shared path, which reads it while decorating the overlay.
    shouldShowRectangleAd = withAd;
    playURL(url, from);
}

void MPSharedDelegate::playURL(const URL& url) {
    // Browser playback shows the ad. The presenter is the application's centre, or null when that
    // hook is unset.
    shouldShowRectangleAd = true;
    auto& center = applicationCenter();
    playURL(url, center ? center() : nullptr);
}

void MPSharedDelegate::playURL(const URL& url, const std::shared_ptr<ViewController>& from) {
    // Clears the previous film's decorations first: the panel, the ad view if it is attached, and
    // the speed, which goes back to 1.0.
    if (sliderView) sliderView->removeFromSuperview();
    auto adView = rectangleAdView.lock();
    if (adView && adView->superviewPointer())
        TAAdManager::sharedInstance()->removeRectangleAdViewFromSuperView();
    if (auto slider = speedControlSlider.lock()) slider->setValue(1.0f);
    // A web full-screen video still playing (rate above 0) is ended, and the web player is
    // forgotten so that speed, rewind and download target the new film.
    if (auto web = temporaryAVPlayer.lock(); web && web->rate() > 0) web->endPlayback();
    temporaryAVPlayer.reset();
    Application::shared().beginReceivingRemoteControlEvents();
    // An error here changes nothing: the film plays with the default role.
    AudioSession::sharedInstance().setCategory(AVAudioSessionCategoryPlayback);

    // Replaces any earlier screen. The coordinator holds the screen strongly, while
    // temporaryMovieController, set below, watches its player only weakly.
    localMoviePlayerViewController = std::make_shared<TAMPMoviePlayerViewController>(url);
    auto player = localMoviePlayerViewController->moviePlayer();
    player->setMovieSourceType(MPMovieSourceType::File);
    player->setUseApplicationAudioSession(true);
    player->prepareToPlay();
    player->setShouldAutoplay(true);
    player->view()->setBackgroundColor(Color::clear());
    temporaryMovieController = player;
    presentPlayer(from);
}

void MPSharedDelegate::presentPlayer(const std::shared_ptr<ViewController>& from) {
    auto screen = localMoviePlayerViewController;
    // Without a presenter or a screen nothing is shown, and only the log line records it.
    if (!from || !screen) {
        logLine("MPSharedDelegate: no screen to present the player from");
        return;
    }
    auto below = from->presentingViewController();
    // On an iPad, when the asking screen is itself presented, it is dismissed first. The player is
    // then presented from the screen beneath once the dismissal completes, and the weak captures
    // skip this if either screen has been freed meanwhile.
    if (containsNoCase(Device::current().model(), "iPad") && below) {
        std::weak_ptr<ViewController> weakBelow = below;
        std::weak_ptr<TAMPMoviePlayerViewController> weakScreen = screen;
        from->dismissViewControllerAnimated(true, [weakBelow, weakScreen] {
            auto b = weakBelow.lock();
            auto s = weakScreen.lock();
            if (b && s) presentMoviePlayerViewControllerAnimated(*b, s);
        });
        return;
    }
    presentMoviePlayerViewControllerAnimated(*from, screen);
}

// ------------------------------------------------------------------ speed

void MPSharedDelegate::speedSliderValueChanged(PLVValueTrackingSlider& slider) {
    // The film player takes precedence over a web player. Its rate changes only while it is
    // playing, which is why moviePlayBackStateDidChange reapplies the value once playback starts;
    // a web player's rate is set at once.
    if (auto player = temporaryMovieController.lock()) {
        if (player->playbackState() == MPMoviePlaybackState::Playing)
            player->setCurrentPlaybackRate(slider.value());
    } else if (auto web = temporaryAVPlayer.lock()) {
        web->setRate(slider.value());
    }
    slider.positionAndUpdatePopupView();
}

void MPSharedDelegate::updateSpeedControlSliderTargets() {
    auto slider = speedControlSlider.lock();
    if (!slider) return;
    slider->removeTarget(nullptr, ControlEvent::TouchUpInside);
    std::weak_ptr<MPSharedDelegate> weak = weak_from_this();
    // The speed applies when the finger lifts inside the slider. The handler does nothing if the
    // coordinator is gone or the sender is not a tracking slider.
    slider->addTarget(
        this,
        [weak](Control& sender) {
            auto self = weak.lock();
            auto* s = dynamic_cast<PLVValueTrackingSlider*>(&sender);
            if (self && s) self->speedSliderValueChanged(*s);
        },
        ControlEvent::TouchUpInside);
}

void MPSharedDelegate::moviePlayBackStateDidChange(const Notification& notification) {
    auto player = temporaryMovieController.lock();
    // Only notifications sent by the current film's player count; those from earlier players
    // return at once.
    if (!player || notification.sender != player.get()) return;
    auto slider = speedControlSlider.lock();
    // Reapplying is needed only when the slider has moved off 1.0.
    bool speedChanged = slider && slider->value() != 1.0f;
    std::weak_ptr<PLVValueTrackingSlider> weakSlider = slider;
    std::weak_ptr<MPSharedDelegate> weak = weak_from_this();
    // The scheduled block holds only weak pointers, so it is skipped if the coordinator or the
    // slider is freed before it runs.
    auto reapplyAfter = [&](double seconds) {
        performAfter(seconds, [weak, weakSlider] {
            auto self = weak.lock();
            auto s = weakSlider.lock();
            if (self && s) self->speedSliderValueChanged(*s);
        });
    };
    if (player->playbackState() == MPMoviePlaybackState::Playing) {
        // Resume: a stored position is applied when playback starts and then removed, so it is
        // used once. A stored 0 is treated as no position.
        std::string key = resumeKey(*player);
        auto& defaults = UserDefaults::standard();
        float stored = defaults.floatForKey(key);
        if (stored != 0) {
            player->setCurrentPlaybackTime(stored);
            defaults.removeObject(key);
        }
        // Reapplied after a delay, 0.15 s when playing and 0.25 s once playable, because
        // speedSliderValueChanged sets the rate only while the state reads Playing.
        if (speedChanged) reapplyAfter(0.15);
    } else if (player->loadState() == MPMovieLoadState::Playable) {
        if (speedChanged) reapplyAfter(0.25);
    } else if (player->loadState() == MPMovieLoadState::PlaythroughOK) {
        overlayShowing = false;
    }
}

// ------------------------------------------------------------------ positions

void MPSharedDelegate::saveMoviePlaybackTime(MPMoviePlayerController& player) {
    // Only positions strictly inside the film are written. t = 0 (not started) or t equal to the
    // duration (at the end) writes nothing. The value is read back as a float in
    // moviePlayBackStateDidChange.
    float t = float(player.currentPlaybackTime());
    std::string key = resumeKey(player);
    // Compared in single precision: a film stopped at its very end must not
    // count as stopped before it because the duration has more digits.
    if (t > 0 && (float(player.duration()) - t) > 0) {
        auto& defaults = UserDefaults::standard();
        defaults.setDouble(key, double(t));
        defaults.synchronize();
    }
}

void MPSharedDelegate::saveMoviePlaybackBeforeAdTouchThroughIfPlayerExists() {
    // The screen's own player must report a positive duration, so a film not yet loaded leaves no
    // position; the save itself reads the weakly held player.
    if (!localMoviePlayerViewController) return;
    if (localMoviePlayerViewController->moviePlayer()->duration() <= 0) return;
    if (auto player = temporaryMovieController.lock()) saveMoviePlaybackTime(*player);
}

void MPSharedDelegate::moviePlayBackDidFinish(const Notification& notification) {
    // Keeps the coordinator alive until the handler returns, since the handler clears its own
    // fields. shared_from_this requires the instance to be owned by a shared_ptr.
    auto keep = shared_from_this();
    if (notification.name == MPMoviePlayerPlaybackDidFinishNotification) {
        auto player = playerOf(notification);
        auto* info = notification.userInfo.dict();
        // With a finish reason in userInfo, the position is saved, subject to
        // saveMoviePlaybackTime's bounds. Without one, the stored position is removed, so the next
        // play starts from the beginning.
        bool hasReason = info && info->count(MPMoviePlayerPlaybackDidFinishReasonUserInfoKey);
        if (player && hasReason)
            saveMoviePlaybackTime(*player);
        else if (player)
            UserDefaults::standard().removeObject(resumeKey(*player));
        auto reason =
            hasReason ? info->at(MPMoviePlayerPlaybackDidFinishReasonUserInfoKey).toInteger() : std::nullopt;
        if (reason == int(MPMovieFinishReason::PlaybackError)) {
            // Said once the player has gone, on the screen the user returns to.
            auto screen = localMoviePlayerViewController;
            // If the failing player is the current screen's and that screen is still presented,
            // the alert is deferred to afterDisappearing; otherwise it shows at once.
            if (screen && player == screen->moviePlayer() && screen->presentingViewController())
                screen->afterDisappearing = [] { showCannotBePlayedAlert(); };
            else
                showCannotBePlayedAlert();
        }
    }
    if (auto slider = speedControlSlider.lock()) slider->setValue(1.0f);
    if (localMoviePlayerViewController)
        localMoviePlayerViewController->moviePlayer()->setCurrentPlaybackTime(-1.0);
    // Dropping the screen and the weak player stops speed, rewind and download from targeting this
    // film. The flags return to their defaults: ad on, overlay hidden.
    localMoviePlayerViewController.reset();
    temporaryMovieController.reset();
    if (sliderView) sliderView->removeFromSuperview();
    TAAdManager::sharedInstance()->removeRectangleAdViewFromSuperView();
    shouldShowRectangleAd = true;
    overlayShowing = false;
}

// ------------------------------------------------------------------ downloads and notices

void MPSharedDelegate::downloadCurrentMediaItem() {
    // The web player's item takes precedence: a web player without an item URL stops here even if
    // a film player exists. Both addresses are normalised through URL::parse, and one it rejects
    // is dropped.
    std::optional<std::string> address;
    if (auto web = temporaryAVPlayer.lock()) {
        auto url = web->currentItemURL();
        if (!url) return;
        if (auto parsed = URL::parse(*url)) address = parsed->absoluteString();
    } else if (auto player = temporaryMovieController.lock()) {
        if (auto parsed = URL::parse(player->contentURL().absoluteString()))
            address = parsed->absoluteString();
    }
    if (!address) return;
    std::weak_ptr<MPSharedDelegate> weak = weak_from_this();
    // The notice follows the download manager's answer: an address it drops
    // (a film already on the device, no host) was not added.
    dispatchMain([weak, a = *address] {
        // Runs later on the main run loop, only while the coordinator lives, and shows the notice
        // only when addDownloadWithURL reports the address was taken.
        if (auto self = weak.lock(); self && self->addDownloadWithURL(a)) self->showDownloadAddedMessage();
    });
}

bool MPSharedDelegate::addDownloadWithURL(const std::string& address) {
    // A test handler, when set, replaces the download manager. Both receive the same fixed name
    // argument.
    if (auto& handler = downloadHandler()) return handler(address, "embeded");
    return DlMan::sharedInstance()->addDownload(address, "embeded");
}

void MPSharedDelegate::showAction(const std::string& message) {
    // Builds a transparent 280 by 120 view holding a bold white title and a message of up to three
    // lines, then shows it as a modal popup.
    auto content = std::make_shared<View>(Rect(0, 0, 280, 120));
    content->setBackgroundColor(Color::clear());
    auto title = std::make_shared<Label>(Rect(0, 20, 280, 20));
    title->setText("Notice!");
    title->setFont(Font::boldSystemFont(17));
    title->setTextColor(Color::white());
    title->setTextAlignment(TextAlignment::Center);
    title->setBackgroundColor(Color::clear());
    title->setShadowColor(Color::black());
    title->setShadowOffset(Size{0, 1});
    content->addSubview(title);
    Rect bounds = content->bounds();
    Rect inner(bounds.x() + 5, bounds.y() + 5, bounds.width() - 10, bounds.height() - 10);
    // The message sits inside the bounds inset by 5 and starts 5 below the title: the title's
    // bottom is 20 + 20 = 40, so top is 45, and the label gets x 5, width 270 and height 110 - 45
    // = 65.
    double top = title->frameBottom() + 5;
    auto text = std::make_shared<Label>(Rect(inner.x(), top, inner.width(), inner.height() - top));
    text->setText(message);
    text->setNumberOfLines(3);
    text->setTextColor(Color::white());
    text->setTextAlignment(TextAlignment::Center);
    text->setBackgroundColor(Color::clear());
    text->setShadowColor(Color::black());
    text->setShadowOffset(Size{0, 1});
    content->addSubview(text);
    ModalPopup::present(content, true);
}

void MPSharedDelegate::showDownloadAddedMessage() {
    showAction("Download Added!");
}

void MPSharedDelegate::showCannotBePlayedAlert() {
    // With an empty delegate, tapping OK only dismisses the alert.
    std::make_shared<AlertView>(AudioPlayer::kCannotBePlayedText, "", std::weak_ptr<AlertViewDelegate>(),
                                "OK")
        ->show();
}

void MPSharedDelegate::showFailedToDownloadMessage() {
    showAction("This host does not support downloading videos!");
}

// ------------------------------------------------------------------ the overlay

void MPSharedDelegate::addCustomOverlayForPlayer(const std::shared_ptr<ViewController>& player) {
    // Decorates at once, then shows the overlay half a second later through
    // showOverlayView(nullptr). That call looks the overlay up again from the current screen
    // instead of reusing this one.
    auto overlay = getOverlayViewForPlayer(player);
    addCustomOverlayViewsToOverlayView(overlay);
    std::weak_ptr<MPSharedDelegate> weak = weak_from_this();
    performAfter(0.5, [weak] {
        if (auto self = weak.lock()) self->showOverlayView(nullptr);
    });
}

std::shared_ptr<View> MPSharedDelegate::getOverlayViewForPlayer(
    const std::shared_ptr<ViewController>& player) {
    // A view tagged kOverlayTag is returned first. Otherwise the search goes three levels down by
    // class-name fragments (Swipable, then BackgroundView, then Overlay) and returns null when no
    // path matches.
    if (!player) return nullptr;
    auto root = player->view();
    if (auto tagged = root->viewWithTag(kOverlayTag)) return tagged;
    std::shared_ptr<View> found;
    for (auto& swipable : root->subviews()) {
        if (!swipable->classNameContains("Swipable", true)) continue;
        for (auto& background : swipable->subviews()) {
            if (!background->classNameContains("BackgroundView", true)) continue;
            for (auto& candidate : background->subviews()) {
                if (candidate->classNameContains("Overlay", true)) {
                    found = candidate;
                    // break leaves only the innermost loop, so a match under a later background or
                    // swipable view replaces this one: the last match wins.
                    break;
                }
            }
        }
    }
    return found;
}

std::shared_ptr<View> MPSharedDelegate::getControlsViewForOverlayView(const std::shared_ptr<View>& overlay) {
    if (!overlay) return nullptr;
    std::shared_ptr<View> candidate;
    for (auto& sub : overlay->subviews()) {
        // A transport-controls subview is returned at once. Failing that, the fallback is the
        // first child of the last image view that has children, or null.
        if (sub->classNameContains("TransportControls")) return sub;
        if (dynamic_cast<ImageView*>(sub.get()) && !sub->subviews().empty())
            candidate = sub->subviews().front();
    }
    return candidate;
}

void MPSharedDelegate::addCustomOverlayViewsToOverlayView(const std::shared_ptr<View>& overlay) {
    auto contains = [&](const std::shared_ptr<View>& v) {
        if (!overlay || !v) return false;
        for (auto& sub : overlay->subviews())
            if (sub == v) return true;
        return false;
    };
    // The bottom bar: the panel stands above it and is as wide as it (within limits).
    double top = 0, width = 314;
    if (overlay) {
        for (auto& sub : overlay->subviews()) {
            if (sub->frameY() > top) {
                if (sub->frameWidth() < 500 && sub->frameWidth() > width) width = sub->frameWidth();
                top = sub->frameY();
            }
        }
    }
    // When no bar sits below y 200, the panel goes against the overlay's bottom edge instead; with
    // no overlay, top is 0.
    if (top < 200) top = overlay ? overlay->frameHeight() : 0;

    // A panel already on this overlay is kept. Otherwise a new 70-high panel is centred
    // horizontally 80 points above top, and its slider becomes the one the speed handlers read.
    if (!contains(sliderView)) {
        double overlayWidth = overlay ? overlay->frameWidth() : 0;
        sliderView = makeSpeedPanel(Rect((overlayWidth - width) * 0.5, top - 80, width, 70));
        speedControlSlider = sliderView->speedControlSlider();
        if (overlay) overlay->addSubview(sliderView);
        sliderView->speedControlSlider()->positionAndUpdatePopupView();
        // The new slider needs its touch-up handler; without it, moving the slider would not
        // change the rate.
        updateSpeedControlSliderTargets();
    }
    // A film played from the device is already kept: no download is offered for it.
    auto movie = temporaryMovieController.lock();
    // Hidden only when the current film is a file and no web player is active; a web video keeps
    // the button.
    sliderView->downloadButton()->setHidden(movie && temporaryAVPlayer.expired() &&
                                            movie->contentURL().isFileURL());
    addRewindButton(getControlsViewForOverlayView(overlay));
    auto adView = rectangleAdView.lock();
    // The ad is placed once per overlay, centred horizontally at y 79. addRectangleAdViewToView
    // returns early when the ad slot is not configured.
    if (shouldShowRectangleAd && adView && !contains(adView)) {
        double overlayWidth = overlay ? overlay->frameWidth() : 0;
        adView->setFrameOrigin(Point{(overlayWidth - adView->frameWidth()) * 0.5, 79});
        // Without an overlay the ad is not placed anywhere, but still shown and loaded.
        TAAdManager::sharedInstance()->addRectangleAdViewToView(overlay);
    }
    // Set before asking the ad manager, which reads it through its overlayIsShowing hook to decide
    // between resuming and pausing.
    overlayShowing = true;
    if (shouldShowRectangleAd) TAAdManager::sharedInstance()->attemptToShowRectangleAd();
}

bool MPSharedDelegate::addRewindButton(const std::shared_ptr<View>& controls) {
    // Only a view whose description mentions TransportControls gets the button, and only once, as
    // recognised by kRewindButtonTag. The return value reports whether a button was added.
    if (!controls || !containsNoCase(controls->description(), "TransportControls")) return false;
    if (controls->viewWithTag(kRewindButtonTag)) return false;
    // Example: transport buttons at x 100 and 140, y 10 and 12, the top one 27 high, give a frame
    // at x 50, y 8, 27 wide and 31 high. With no transport buttons, the button sits 50 points left
    // of the right edge and 2 above the bottom.
    double left = controls->frameWidth(), top = controls->frameHeight(), size = 31;
    for (auto& sub : controls->subviews()) {
        if (!sub->classNameContains("TransportButton", true)) continue;
        left = std::min(left, sub->frameX());
        if (sub->frameY() <= top) size = sub->frameHeight() + 4;
        top = std::min(top, sub->frameY());
    }
    auto button = std::make_shared<Button>(Rect(std::max(left, 0.0) - 50, top - 2, size - 4, size));
    button->setImage(Image::named("prev30.png"));
    button->setAccessibilityLabel("Back 30 seconds");
    button->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleTopMargin);
    button->setTag(kRewindButtonTag);
    std::weak_ptr<MPSharedDelegate> weak = weak_from_this();
    button->addTarget(
        this,
        [weak] {
            if (auto self = weak.lock()) self->rewindThirty();
        },
        ControlEvent::TouchUpInside);
    controls->addSubview(button);
    return true;
}

void MPSharedDelegate::rewindThirty() {
    if (auto player = temporaryMovieController.lock()) {
        // A film player rewinds only while playing, and a web player at any time. The new time is
        // not clamped, so near the start it goes below 0.
        if (player->playbackState() == MPMoviePlaybackState::Playing)
            player->setCurrentPlaybackTime(player->currentPlaybackTime() - kRewindSeconds);
    } else if (auto web = temporaryAVPlayer.lock()) {
        web->setCurrentTime(web->currentTime() - kRewindSeconds);
    }
}

bool MPSharedDelegate::showOverlayView(std::shared_ptr<View> overlay) {
    // A null overlay means the current screen's overlay. The result is false when there is no
    // screen or no overlay is found, and true once the overlay is shown.
    if (!overlay) {
        if (!localMoviePlayerViewController) return false;
        overlay = getOverlayViewForPlayer(localMoviePlayerViewController);
        if (!overlay) return false;
    }
    // Unhides the overlay and makes it opaque inside one animation block, bringing the status bar
    // back with it.
    View::beginAnimations();
    overlay->setHidden(false);
    overlay->setAlpha(1.0);
    Application::shared().setStatusBarHidden(false, StatusBarAnimation::Fade);
    View::commitAnimations();
    overlayShowing = true;
    return true;
}

void MPSharedDelegate::receivedUIViewAnimationDidCommitNotification(const Notification& notification) {
    auto keep = shared_from_this();
    const PlistValue::Dict* info = notification.userInfo.dict();
    // The name comes from userInfo["name"]. A missing or non-string entry leaves it empty, and
    // matches rejects an empty name.
    std::string name;
    if (info) {
        auto it = info->find("name");
        if (it != info->end())
            if (auto* text = it->second.string()) name = *text;
    }
    auto delegate = delegateOf(notification);
    auto matches = [&](std::string_view part) { return !name.empty() && containsNoCase(name, part); };

    bool handled = false;
    // Hide takes precedence over show. Before system 6.0 a show only sets the flag; on later
    // systems it decorates the film screen only while a film player is still alive.
    if (matches(kOverlayHideName)) {
        overlayShowing = false;
        TAAdManager::sharedInstance()->pauseRectangleAdView();
        handled = true;
    } else if (systemBefore6() && matches(kOverlayShowName)) {
        // Older systems handed out the web player's overlay here; this platform has no such accessor.
        overlayShowing = true;
        handled = true;
    } else if (!temporaryMovieController.expired() && matches(kOverlayShowName)) {
        overlayShowing = true;
        addCustomOverlayForPlayer(localMoviePlayerViewController);
        handled = true;
    }
    // An animation that no branch above handled, committed by a web full-screen controller, adopts
    // that controller's player and decorates its overlay with the ad enabled.
    if (!handled && delegate && endsWith(delegate->className(), kFullScreenControllerEnding)) {
        if (auto controller = std::dynamic_pointer_cast<WebVideoFullScreenController>(delegate)) {
            shouldShowRectangleAd = true;
            temporaryAVPlayer = controller->player();
            addCustomOverlayViewsToOverlayView(controller->overlayView());
        }
    }
    // This check runs regardless of the branches above. On entering full screen, the controller's
    // overlay is shown after 1 s and its idle timer is cancelled after 1.5 s; each step is skipped
    // if the controller is gone.
    if (matches(kEnterFullScreenName)) {
        if (auto controller = std::dynamic_pointer_cast<WebVideoFullScreenController>(delegate)) {
            std::weak_ptr<WebVideoFullScreenController> weakController = controller;
            performAfter(1.0, [weakController] {
                if (auto c = weakController.lock()) c->showOverlayAnimated();
            });
            performAfter(1.5, [weakController] {
                if (auto c = weakController.lock()) c->cancelOverlayIdleTimer();
            });
        }
    }
    // Leaving full screen removes the decorations, forgets the web player and restores the same
    // defaults as a finished film.
    if (matches(kExitFullScreenName)) {
        if (sliderView) sliderView->removeFromSuperview();
        TAAdManager::sharedInstance()->removeRectangleAdViewFromSuperView();
        temporaryAVPlayer.reset();
        shouldShowRectangleAd = true;
        overlayShowing = false;
    }
}

void MPSharedDelegate::receivedPlayerNotification(const Notification& notification) {
    // Acts only before system 6.0 and only while no web player is known. The first notification
    // carrying a WebVideoPlayer becomes temporaryAVPlayer until it is freed, full screen is exited
    // or a film is played.
    if (!systemBefore6() || !temporaryAVPlayer.expired()) return;
    if (auto* p = std::any_cast<std::shared_ptr<WebVideoPlayer>>(&notification.object))
        temporaryAVPlayer = *p;
}

}  // namespace tdl
