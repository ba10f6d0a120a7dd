#pragma once
// The one 300 x 250 rectangle ad, shown on the video player's overlay: its
// container with the close box, the ad slot, its pausing while the overlay is
// hidden, and its return 600 seconds after the user closed it. The ad's own
// pages are presented from the application's centre. Process-wide; main thread.
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Singleton.h"
#include "platform/services/AdSlot.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace tdl {

class Timer;

class TAAdManager : public AdSlotDelegate, public std::enable_shared_from_this<TAAdManager> {
  public:
    static constexpr double kReshowInterval = 600;  // seconds

    static std::shared_ptr<TAAdManager> sharedInstance();
    // Tests: the next sharedInstance() builds a fresh manager.
    static void resetSharedInstance();
    // The slot's address from the configuration ("" when not configured: no ad, no traffic).
    static std::string rectangleSlotAddress();
    // How the re-show timer is made (tests drive it with their own clock).
    using TimerFactory = std::function<std::shared_ptr<Timer>(double seconds, std::function<void()> fire)>;
    static TimerFactory& timerFactory();

    // What the ad needs of the film player it decorates: the video coordinator
    // fills these when it is made. Unset, the overlay counts as hidden.
    struct Player {
        std::function<bool()> overlayIsShowing;
        // Shows the current player's overlay.
        std::function<void()> showOverlay;
        // Stores where the film playing stopped, before the ad's page replaces it.
        std::function<void()> savePlaybackPosition;
        // Whether a screen is the film player's.
        std::function<bool(const ViewController& screen)> isPlayerScreen;
    };
    static Player& player();
    // The application's centre, which presents the ad's pages; the program sets it at launch.
    static std::function<std::shared_ptr<ViewController>()>& applicationCenter();

    TAAdManager();
    ~TAAdManager() override;

    std::shared_ptr<View> rectangleAdView;
    std::shared_ptr<AdSlot> rectangleAd;
    std::shared_ptr<Button> removeRectangleAdButton;
    std::shared_ptr<Timer> adIntervalTimer;
    bool adTimerChecked = false;

    void addRectangleAdViewToView(const std::shared_ptr<View>& view);
    void attemptToShowRectangleAd();
    void hideRectangleAdView();
    void showRectangleAdView();
    void pauseRectangleAdView();
    void removeRectangleAdViewFromSuperView();
    void kickOffAdIntervalTimer();
    void checkRectangleAd();

    // AdSlotDelegate
    void adSlotDidReceiveAd(AdSlot& slot) override;
    void adSlotAdViewDidFinishLoading(AdSlot& slot) override;
    void adSlotWillPresentModal(AdSlot& slot) override;
    void adSlotTouchThroughStarting(AdSlot& slot) override;
    std::shared_ptr<ViewController> viewControllerForPresentingModal(AdSlot& slot) override;

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<TAAdManager>& holder();
    void build();
    void pauseUnlessShowing();
    bool isShownOnOverlay() const;
};

}  // namespace tdl
