#pragma once
// The one object through which the program plays video: it presents the
// movie screen from the screen that asked, remembers where each video stopped
// (user defaults, under the md5 of its address) and resumes there, applies the
// speed chosen on the speed panel, decorates the player's overlay (speed
// panel, 30-second rewind, rectangle ad) and follows a page's own video while
// it plays full screen in a web view. Process-wide; main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Singleton.h"
#include "platform/foundation/URL.h"

namespace tdl {

class MPMoviePlayerController;
class PLVValueTrackingSlider;
class TAMPMoviePlayerViewController;
class TASliderView;
class View;
class ViewController;
class WebVideoPlayer;

class MPSharedDelegate : public std::enable_shared_from_this<MPSharedDelegate> {
  public:
    static constexpr int kRewindButtonTag = 34567890;
    static constexpr int kOverlayTag = 1003;
    static constexpr double kRewindSeconds = 30;

    static std::shared_ptr<MPSharedDelegate> sharedInstance();
    // Tests: the next sharedInstance() builds a fresh coordinator.
    static void resetSharedInstance();
    // The application's centre, which presents films from the browser; the program sets it at launch.
    static std::function<std::shared_ptr<ViewController>()>& applicationCenter();
    MPSharedDelegate();
    ~MPSharedDelegate();

    // --- the fields, as their owners and readers use them ---
    bool shouldShowRectangleAd = false;
    std::shared_ptr<TAMPMoviePlayerViewController> localMoviePlayerViewController;
    std::shared_ptr<TASliderView> sliderView;
    std::weak_ptr<View> rectangleAdView;
    std::weak_ptr<MPMoviePlayerController> temporaryMovieController;
    std::weak_ptr<PLVValueTrackingSlider> speedControlSlider;
    std::weak_ptr<WebVideoPlayer> temporaryAVPlayer;
    bool overlayShowing = false;

    // --- playback ---
    void playURL(const URL& url, const std::shared_ptr<ViewController>& from, bool withAd);
    // From the browser: with the ad, presented from the application's centre.
    void playURL(const URL& url);
    void playURL(const URL& url, const std::shared_ptr<ViewController>& from);

    // --- speed, positions, downloads ---
    void speedSliderValueChanged(PLVValueTrackingSlider& slider);
    void updateSpeedControlSliderTargets();
    void saveMoviePlaybackTime(MPMoviePlayerController& player);
    void saveMoviePlaybackBeforeAdTouchThroughIfPlayerExists();
    bool overlayIsShowing() const { return overlayShowing; }
    void downloadCurrentMediaItem();
    // True when the download manager took the address.
    bool addDownloadWithURL(const std::string& address);
    void showAction(const std::string& message);
    void showDownloadAddedMessage();
    // A film that could not be played: an alert with an "OK" button.
    static void showCannotBePlayedAlert();
    void showFailedToDownloadMessage();
    void moviePlayBackStateDidChange(const Notification& notification);
    void moviePlayBackDidFinish(const Notification& notification);

    // --- the overlay ---
    void addCustomOverlayForPlayer(const std::shared_ptr<ViewController>& player);
    std::shared_ptr<View> getOverlayViewForPlayer(const std::shared_ptr<ViewController>& player);
    std::shared_ptr<View> getControlsViewForOverlayView(const std::shared_ptr<View>& overlay);
    void addCustomOverlayViewsToOverlayView(const std::shared_ptr<View>& overlay);
    bool addRewindButton(const std::shared_ptr<View>& controls);
    void rewindThirty();
    // nullptr: the overlay of the current player screen.
    bool showOverlayView(std::shared_ptr<View> overlay);
    void receivedUIViewAnimationDidCommitNotification(const Notification& notification);
    void receivedPlayerNotification(const Notification& notification);

    // Tests: where the overlay's download button hands the address instead of the download manager.
    static std::function<bool(const std::string& address, const std::string& name)>& downloadHandler();

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<MPSharedDelegate>& holder();
    void registerForNotifications();
    void presentPlayer(const std::shared_ptr<ViewController>& from);
};

}  // namespace tdl
