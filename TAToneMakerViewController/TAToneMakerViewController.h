#pragma once
// The ringtone maker: given one media item, it plays a chosen stretch of it
// for preview, lets the user choose the stretch in seconds with the trim
// control, optionally fades it in and out, and exports it as "author -
// title.m4r" (AAC in MPEG-4) into the Documents folder, after which the
// Downloads list is read again. Nothing in the program opens this screen; a
// caller creates it with initWithMediaItem and pushes or presents it.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "TAToneMakerViewController/TAMediaItem.h"
#include "TAToneMakerViewController/WZTrimControl.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AssetExportSession.h"
#include "platform/media/Player.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/ViewController.h"

namespace tdl {

class WebView;

class TAToneMakerViewController : public ViewController,
                                  public WZTrimControlDelegate,
                                  public AlertViewDelegate {
  public:
    static std::shared_ptr<TAToneMakerViewController> initWithMediaItem(std::shared_ptr<TAMediaItem> item);
    TAToneMakerViewController() = default;
    ~TAToneMakerViewController() override;
    const char* className() const override { return "TAToneMakerViewController"; }

    // How long the preview player may take to become ready before the
    // screen gives up on the item, in seconds.
    static constexpr double kReadinessTimeout = 10.0;
    // Seconds a value may fall short of a whole second and still count as it
    // (single-precision steps land a hair short).
    static constexpr double kWholeSecondTolerance = 1e-3;
    // Seconds before its duration at which a stopped player counts as at the item's end.
    static constexpr float kItemEndTolerance = 0.1f;
    // The longest ringtone file name, in bytes.
    static constexpr size_t kMaxNameBytes = 255;

    // --- the item and what plays and exports it ---
    std::shared_ptr<TAMediaItem> currentTone;
    std::shared_ptr<Player> mediaPlayer;
    std::shared_ptr<WZTrimControl> trimControl;
    std::shared_ptr<AssetExportSession> exporter;
    // The repeating preview timer (the run loop keeps it while it is valid).
    std::weak_ptr<Timer> playbackTimer;

    // --- the views of the interface ---
    std::shared_ptr<Label> toneTitle;
    std::shared_ptr<Label> toneArtist;
    std::shared_ptr<Label> toneCroppedDuration;
    std::shared_ptr<ImageView> toneAlbumArt;
    std::shared_ptr<Button> playButton;
    std::shared_ptr<Button> stopButton;
    std::shared_ptr<ActivityIndicator> toneMakingActivityIndicator;
    std::shared_ptr<Switch> fadeOn;
    std::shared_ptr<View> sliderContainerView;
    std::shared_ptr<WebView> bannerAdWebView;
    std::shared_ptr<View> bannerAdContainer;
    // The step buttons (tag 0 adds a second, another tag takes one away) and the make button.
    std::shared_ptr<Button> leftEarlierButton, leftLaterButton, rightEarlierButton, rightLaterButton;
    std::shared_ptr<Button> makeButton;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void initializeView();
    void trimControlDidChange(WZTrimControl& control, float leftValue, float rightValue) override;
    void updateCurrentDuration();
    void toggleTonePlayback(Control* sender);
    void checkCurrentPlayerProgress(Timer& timer);
    void cleanUpPlayerUI();
    void showPlayButton();
    void showStopButton();
    void startActivityIndicator();
    void postExportCleanup();
    void toggleLeftTrimValue(Control& sender);
    void toggleRightTrimValue(Control& sender);
    void makeCustomTone(Control* sender);
    static std::string makeNameReady(const std::string& text);
    static void deleteFile(const std::string& path);
    void moveFileWithParams(const std::map<std::string, URL>& params);
    void moveFile(const URL& exportURL, const URL& finalURL);
    void showFailedMessage();
    void showSupportAd() {}
    void twitPost(Control* sender);
    void fbPost(Control* sender);
    void done();
    std::string currentToneTitle() const;
    std::string currentToneAuthor() const;
    void updateCurrentToneAlbumArt();
    void initializeMediaPlayer();

    // "Duration: mm:ss" of whole seconds.
    static std::string durationText(double seconds);
    // Whole seconds of a value, truncated toward zero with the tolerance; never negative.
    static int wholeSeconds(double seconds);
    // The ringtone file name for an author and a title, cleaned and cut to 255 bytes.
    static std::string ringtoneName(const std::string& author, const std::string& title);

    // The stretch in whole seconds, inside the item: what the preview plays
    // and the export writes (nullopt before the controls exist).
    struct Stretch {
        int start;
        int end;
    };
    std::optional<Stretch> currentStretch() const;
    // True once the controls are built (the item was loaded).
    bool isReady() const { return trimControl != nullptr; }
    // True once the item could not be loaded or played.
    bool loadFailed() const { return loadFailed_; }

  private:
    void buildInterface(View& root);
    // Waits for the preview player (bounded), then builds the controls.
    void waitForPlayer(std::shared_ptr<Player> player, double startedAt);
    void itemCannotBeLoaded();
    // Steps 5 to 11 of an export, once the fresh asset's tracks are known.
    void startExport(std::shared_ptr<URLAsset> asset);
    void exportDidFinish(const std::shared_ptr<AssetExportSession>& session, const URL& exportURL);

    bool loadFailed_ = false;
    bool left_ = false;
};

}  // namespace tdl
