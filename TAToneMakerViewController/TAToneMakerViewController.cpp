/*
 * Runs the ringtone maker screen for one media item. loadView builds the fixed layout; viewDidLoad
 * loads the item's tracks into a player, waitForPlayer polls until that player is ready, and
 * initializeView then adds the trim control and the navigation items. The trim control's two
 * values give the stretch in whole seconds, which drives the duration label, the preview (played
 * from the stretch's start until the timer sees R) and the export. makeCustomTone exports the
 * stretch's audio as M4A, with an optional fade, to a temporary file; that file is renamed into
 * Documents as "author - title.m4r", and an alert then reports the outcome. left_ stops late load
 * callbacks from building a player or starting an export after Done.
 */
#include "TAToneMakerViewController/TAToneMakerViewController.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "TAToneMakerViewController/AVPlayerStatus.h"
#include "downloads/DlMan.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioMix.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

namespace tdl {

namespace {

// The fade: volumes from the start of the stretch and towards its end.
struct FadePoint {
    float volume;
    bool fromEnd;  // measured back from the end instead of on from the start
    // Seconds on from the stretch's start, or back from its end when fromEnd is set.
    double offset;
};
// For a stretch from 10 to 40, the volume rises from 10 to 15 and falls from 35 to 40. In a
// stretch under ten seconds the two ramps share seconds, and the falling points, which are set
// later, take them.
constexpr FadePoint kFadePoints[] = {
    {0.1f, false, 0}, {0.15f, false, 0.8}, {0.2f, false, 1}, {0.4f, false, 2}, {0.6f, false, 3},
    {0.8f, false, 4}, {1.0f, false, 5},    {0.8f, true, 5},  {0.6f, true, 4},  {0.4f, true, 3},
    {0.2f, true, 2},  {0.1f, true, 1},     {0.0f, true, 0},
};

// Gives the log text for an export status; the Failed entry holds a %s and is used as the format
// for the error's description.
const char* statusLine(AssetExportSession::Status status) {
    switch (status) {
        case AssetExportSession::Status::Unknown:
            return "AVAssetExportSessionStatusUnknown";
        case AssetExportSession::Status::Waiting:
            return "AVAssetExportSessionStatusWaiting";
        case AssetExportSession::Status::Exporting:
            return "AVAssetExportSessionStatusExporting";
        case AssetExportSession::Status::Completed:
            return "AVAssetExportSessionStatusCompleted";
        case AssetExportSession::Status::Failed:
            return "AVAssetExportSessionStatusFailed: %s";
        case AssetExportSession::Status::Cancelled:
            return "AVAssetExportSessionStatusCancelled";
    }
    // Reached only for a status value outside the six named ones.
    return "didn't get export status";
}

std::shared_ptr<Button> roundedButton(Rect frame, const std::string& title, int tag = 0) {
    // The tag is 0 unless one is given; the trim buttons read it.
    auto b = std::make_shared<Button>(frame, ButtonType::RoundedRect);
    b->setTitle(title);
    b->setTag(tag);
    return b;
}

// Cuts text to at most max bytes without splitting a UTF-8 character.
std::string cutUtf8(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    // Steps back over continuation bytes (10xxxxxx) so the cut falls before a character's first
    // byte: with "é" (C3 A9) and max 1, byte 1 is A9, so the result is empty.
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::shared_ptr<TAToneMakerViewController> TAToneMakerViewController::initWithMediaItem(
    std::shared_ptr<TAMediaItem> item) {
    auto screen = std::make_shared<TAToneMakerViewController>();
    // Only the item is stored; nothing is built until the view loads.
    screen->currentTone = std::move(item);
    return screen;
}

TAToneMakerViewController::~TAToneMakerViewController() {
    // The timer is held weakly, so it is stopped here only if it still exists.
    if (auto timer = playbackTimer.lock()) timer->invalidate();
    if (mediaPlayer) mediaPlayer->pause();
    mediaPlayer.reset();
}

// ---------------------------------------------------------------------------
// The interface

void TAToneMakerViewController::loadView() {
    ViewController::loadView();
    buildInterface(*view());
}

void TAToneMakerViewController::buildInterface(View& root) {
    // Handlers capture only a weak pointer, so the buttons do not keep the screen alive.
    std::weak_ptr<TAToneMakerViewController> weak =
        std::static_pointer_cast<TAToneMakerViewController>(shared_from_this());
    // Turns a member taking a Control& into a button handler that does nothing once the screen is
    // gone; onPointer does the same for members taking a Control*.
    auto on = [weak](void (TAToneMakerViewController::*op)(Control&)) {
        return [weak, op](Control& sender) {
            if (auto self = weak.lock()) ((*self).*op)(sender);
        };
    };
    auto onPointer = [weak](void (TAToneMakerViewController::*op)(Control*)) {
        return [weak, op](Control& sender) {
            if (auto self = weak.lock()) ((*self).*op)(&sender);
        };
    };
    const double width = root.bounds().width();
    root.setBackgroundColor(Color::white());

    toneAlbumArt = std::make_shared<ImageView>(Rect(10, 10, 90, 90));
    toneAlbumArt->setContentMode(ContentMode::ScaleAspectFit);
    root.addSubview(toneAlbumArt);
    toneTitle = std::make_shared<Label>(Rect(110, 12, width - 120, 22));
    toneTitle->setFont(Font::boldSystemFont(17));
    root.addSubview(toneTitle);
    toneArtist = std::make_shared<Label>(Rect(110, 36, width - 120, 20));
    toneArtist->setFont(Font::systemFont(14));
    toneArtist->setTextColor(Color::darkGray());
    root.addSubview(toneArtist);
    toneCroppedDuration = std::make_shared<Label>(Rect(110, 60, width - 120, 20));
    toneCroppedDuration->setFont(Font::systemFont(14));
    toneCroppedDuration->setText("Loading\u2026");
    root.addSubview(toneCroppedDuration);

    // Room above the control for its popovers.
    sliderContainerView = std::make_shared<View>(Rect(5, 146, 310, 28));
    root.addSubview(sliderContainerView);

    // Tag 0 adds a second; the other tag takes one away.
    leftEarlierButton = roundedButton(Rect(5, 182, 50, 30), "\u22121s", 1);
    leftEarlierButton->setAccessibilityLabel("Start earlier");
    leftLaterButton = roundedButton(Rect(59, 182, 50, 30), "+1s", 0);
    leftLaterButton->setAccessibilityLabel("Start later");
    rightEarlierButton = roundedButton(Rect(211, 182, 50, 30), "\u22121s", 1);
    rightEarlierButton->setAccessibilityLabel("End earlier");
    rightLaterButton = roundedButton(Rect(265, 182, 50, 30), "+1s", 0);
    rightLaterButton->setAccessibilityLabel("End later");
    // Both left buttons share one handler, which tells them apart by tag; the right pair works the
    // same way.
    for (auto& b : {leftEarlierButton, leftLaterButton})
        b->addTarget(this, on(&TAToneMakerViewController::toggleLeftTrimValue), ControlEvent::TouchUpInside);
    for (auto& b : {rightEarlierButton, rightLaterButton})
        b->addTarget(this, on(&TAToneMakerViewController::toggleRightTrimValue), ControlEvent::TouchUpInside);
    for (auto& b : {leftEarlierButton, leftLaterButton, rightEarlierButton, rightLaterButton})
        root.addSubview(b);

    playButton = roundedButton(Rect(110, 226, 100, 36), "Play");
    // Play and Stop share one frame, and only their alpha says which is shown. Both run
    // toggleTonePlayback, which chooses what to do by the player's state.
    stopButton = roundedButton(Rect(110, 226, 100, 36), "Stop");
    stopButton->setAlpha(0);
    for (auto& b : {playButton, stopButton}) {
        b->addTarget(this, onPointer(&TAToneMakerViewController::toggleTonePlayback),
                     ControlEvent::TouchUpInside);
        root.addSubview(b);
    }
    toneMakingActivityIndicator = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::Gray);
    // This is the centre of the Play/Stop frame: 110 + 100/2 and 226 + 36/2.
    toneMakingActivityIndicator->setCenter({160, 244});
    toneMakingActivityIndicator->setAlpha(0);
    root.addSubview(toneMakingActivityIndicator);

    auto fadeLabel = std::make_shared<Label>(Rect(10, 276, 200, 27));
    fadeLabel->setText("Fade in and out");
    root.addSubview(fadeLabel);
    fadeOn = std::make_shared<Switch>(Rect(width - 89, 276, 79, 27));
    root.addSubview(fadeOn);

    makeButton = roundedButton(Rect(10, 316, width - 20, 40), "Make Ringtone");
    makeButton->addTarget(this, onPointer(&TAToneMakerViewController::makeCustomTone),
                          ControlEvent::TouchUpInside);
    root.addSubview(makeButton);

    // A strip 50 high, kept on the bottom edge as the root resizes.
    bannerAdContainer = std::make_shared<View>(Rect(0, root.bounds().height() - 50, width, 50));
    bannerAdContainer->setAutoresizingMask(Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleWidth);
    bannerAdWebView = std::make_shared<WebView>(Rect(0, 0, width, 50));
    bannerAdWebView->setAutoresizingMask(Autoresizing::FlexibleWidth);
    bannerAdContainer->addSubview(bannerAdWebView);
    root.addSubview(bannerAdContainer);
}

// ---------------------------------------------------------------------------
// Loading

void TAToneMakerViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    std::weak_ptr<TAToneMakerViewController> weak =
        std::static_pointer_cast<TAToneMakerViewController>(shared_from_this());
    // Done is there from the start, so the screen can be left whatever the item does.
    navigationItem().setLeftBarButtonItem(
        BarButtonItem::withSystemItem(BarButtonSystemItem::Done, [weak](auto&) {
            if (auto self = weak.lock()) self->done();
        }));
    // With no item or no address, the failure text shows and nothing is loaded.
    if (!currentTone || !currentTone->assetURL()) return itemCannotBeLoaded();
    // A fresh asset is made from the address, rather than using the item's own asset.
    auto asset = URLAsset::assetWithURL(*currentTone->assetURL());
    asset->loadValuesAsynchronously({URLAsset::KeyTracks}, [weak, asset] {
        auto self = weak.lock();
        // Nothing is done once Done was pressed or the screen is gone.
        if (!self || self->left_) return;
        // The player is made here, on the main thread.
        self->mediaPlayer.reset();
        self->mediaPlayer = Player::playerWithPlayerItem(PlayerItem::playerItemWithAsset(asset));
        self->waitForPlayer(self->mediaPlayer, 0);
    });
}

void TAToneMakerViewController::waitForPlayer(std::shared_ptr<Player> player, double waited) {
    // A poll for a player that has since been replaced, or one after Done, stops here.
    if (left_ || player != mediaPlayer) return;
    // A player without an item counts as a failed item.
    auto itemStatus = player->currentItem() ? player->currentItem()->status() : PlayerItem::Status::Failed;
    if (player->status() == Player::Status::Failed || itemStatus == PlayerItem::Status::Failed ||
        waited >= kReadinessTimeout)
        return itemCannotBeLoaded();
    // Both the player and its item must be ready; initializeView then runs on a later turn of the
    // main loop.
    if (player->status() == Player::Status::ReadyToPlay && itemStatus == PlayerItem::Status::ReadyToPlay) {
        std::weak_ptr<TAToneMakerViewController> weak =
            std::static_pointer_cast<TAToneMakerViewController>(shared_from_this());
        dispatchMain([weak] {
            if (auto self = weak.lock()) self->initializeView();
        });
        return;
    }
    // waited adds up only the poll intervals, so the timeout comes after kReadinessTimeout / 0.05
    // polls, however long each poll is actually delayed.
    constexpr double kPoll = 0.05;
    std::weak_ptr<TAToneMakerViewController> weak =
        std::static_pointer_cast<TAToneMakerViewController>(shared_from_this());
    // The player is captured strongly, so the identity check above still has it to compare.
    performAfter(kPoll, [weak, player, waited] {
        if (auto self = weak.lock()) self->waitForPlayer(player, waited + kPoll);
    });
}

void TAToneMakerViewController::itemCannotBeLoaded() {
    // loadFailed_ is set here; the label is changed only when the interface exists.
    loadFailed_ = true;
    logLine("The ringtone maker cannot play %s", currentTone && currentTone->assetURL()
                                                     ? currentTone->assetURL()->absoluteString().c_str()
                                                     : "(no item)");
    if (toneCroppedDuration) toneCroppedDuration->setText("This item cannot be played.");
}

void TAToneMakerViewController::initializeMediaPlayer() {
    // Builds the player from the item's own asset, unlike viewDidLoad, and waits for it the same
    // way.
    if (!currentTone || !currentTone->mediaAsset()) return;
    mediaPlayer.reset();
    mediaPlayer = Player::playerWithPlayerItem(PlayerItem::playerItemWithAsset(currentTone->mediaAsset()));
    waitForPlayer(mediaPlayer, 0);
}

void TAToneMakerViewController::initializeView() {
    // Runs once: a second ready player finds the trim control already made.
    if (trimControl || !mediaPlayer) return;
    toneTitle->setText(currentToneTitle());
    toneArtist->setText(currentToneAuthor());
    std::weak_ptr<TAToneMakerViewController> weak =
        std::static_pointer_cast<TAToneMakerViewController>(shared_from_this());
    // The picture is set on a later turn of the loop.
    dispatchMain([weak] {
        if (auto self = weak.lock()) self->updateCurrentToneAlbumArt();
    });
    // The item's length in whole seconds sets both the label and the trim control's range, so 125
    // s shows "Duration: 02:05".
    int length = wholeSeconds(AVPlayerStatus::duration(*mediaPlayer));
    toneCroppedDuration->setText(durationText(length));

    trimControl = std::make_shared<WZTrimControl>(Rect(0, 0, 310, 28));
    // The screen is the delegate, so each change of the trim values reaches trimControlDidChange.
    trimControl->setDelegate(std::static_pointer_cast<TAToneMakerViewController>(shared_from_this()));
    trimControl->setLength(length);
    sliderContainerView->addSubview(trimControl);

    // The same Done item as in viewDidLoad, set again.
    navigationItem().setLeftBarButtonItem(
        BarButtonItem::withSystemItem(BarButtonSystemItem::Done, [weak](auto&) {
            if (auto self = weak.lock()) self->done();
        }));
    std::vector<std::shared_ptr<BarButtonItem>> shares;
    // Pairs an icon with the member its button calls.
    struct Share {
        const char* image;
        void (TAToneMakerViewController::*op)(Control*);
    };
    for (const Share& s : {Share{"twitter-icon.png", &TAToneMakerViewController::twitPost},
                           Share{"facebook.png", &TAToneMakerViewController::fbPost}}) {
        auto button = std::make_shared<Button>(Rect(0, 0, 30, 30));
        button->setImage(Image::named(s.image));
        button->addTarget(
            this,
            [weak, op = s.op](Control& sender) {
                if (auto self = weak.lock()) ((*self).*op)(&sender);
            },
            ControlEvent::TouchUpInside);
        shares.push_back(BarButtonItem::withCustomView(button));
    }
    navigationItem().setRightBarButtonItems(shares);

    // The maker's banner page; without a configured ad server there is no banner and no traffic.
    std::string adServer = Config::value("MakerAdServerURL");
    // Trailing slashes are dropped so that the path joins with exactly one.
    if (!adServer.empty()) {
        while (!adServer.empty() && adServer.back() == '/') adServer.pop_back();
        bannerAdWebView->loadRequest(WebRequest(adServer + "/get_banner_ad.php?id=TarskDL"));
    }
}

void TAToneMakerViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // The banner's entrance: nothing moves.
}

std::string TAToneMakerViewController::currentToneTitle() const {
    return currentTone ? currentTone->title() : TAMediaItem::kNotAvailable;
}

std::string TAToneMakerViewController::currentToneAuthor() const {
    return currentTone ? currentTone->author() : TAMediaItem::kNotAvailable;
}

void TAToneMakerViewController::updateCurrentToneAlbumArt() {
    if (toneAlbumArt && currentTone) toneAlbumArt->setImage(currentTone->image());
}

// ---------------------------------------------------------------------------
// The stretch

int TAToneMakerViewController::wholeSeconds(double seconds) {
    // Infinite, NaN, zero and negative values give 0, so an unknown duration gives a zero length.
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    // kWholeSecondTolerance lets a value just under a whole second count as that second; otherwise
    // the fraction is cut off.
    return static_cast<int>(std::floor(seconds + kWholeSecondTolerance));
}

std::string TAToneMakerViewController::durationText(double seconds) {
    int n = wholeSeconds(seconds);
    char text[48];
    // Splits with n / 60 and n % 60, so 125 gives "Duration: 02:05", and an hour or more shows
    // minutes past 59, for example 3725 as "62:05".
    std::snprintf(text, sizeof text, "Duration: %02i:%02i", n / 60, n % 60);
    return text;
}

std::optional<TAToneMakerViewController::Stretch> TAToneMakerViewController::currentStretch() const {
    if (!trimControl) return std::nullopt;
    // Values beyond the item (drags can put them there) count as its ends.
    const double length = trimControl->length();
    const double l = std::clamp<double>(trimControl->leftValue(), 0, length);
    const double r = std::clamp<double>(trimControl->rightValue(), 0, length);
    int start = wholeSeconds(l);
    // End is start plus the whole seconds of the width, not the whole second of R. For example, L
    // 4.7 and R 12.3 give 4 to 11 (a width of 7.6), where R alone would give 12, as long as the
    // tolerance is below 0.4.
    return Stretch{start, start + wholeSeconds(r - l)};
}

void TAToneMakerViewController::trimControlDidChange(WZTrimControl&, float, float) {
    std::weak_ptr<TAToneMakerViewController> weak =
        std::static_pointer_cast<TAToneMakerViewController>(shared_from_this());
    // The label and the preview are updated on a later turn of the loop, not inside the control's
    // callback.
    dispatchMain([weak] {
        if (auto self = weak.lock()) self->updateCurrentDuration();
    });
}

void TAToneMakerViewController::updateCurrentDuration() {
    auto stretch = currentStretch();
    if (!stretch) return;
    toneCroppedDuration->setText(durationText(stretch->end - stretch->start));
    // Every change of the stretch stops the preview.
    if (mediaPlayer && AVPlayerStatus::isPlaying(*mediaPlayer)) {
        mediaPlayer->pause();
        cleanUpPlayerUI();
    }
}

void TAToneMakerViewController::toggleLeftTrimValue(Control& sender) {
    if (!trimControl) return;
    if (sender.tag() == 0)
        trimControl->incrementLeftValue();
    else
        trimControl->decrementLeftValue();
}

void TAToneMakerViewController::toggleRightTrimValue(Control& sender) {
    if (!trimControl) return;
    if (sender.tag() == 0)
        trimControl->incrementRightValue();
    else
        trimControl->decrementRightValue();
}

// ---------------------------------------------------------------------------
// Preview

void TAToneMakerViewController::toggleTonePlayback(Control*) {
    // Does nothing until the player exists and the trim control has been built.
    if (!mediaPlayer || !trimControl) return;
    if (AVPlayerStatus::isPlaying(*mediaPlayer)) {
        mediaPlayer->pause();
        cleanUpPlayerUI();
        return;
    }
    // The trim control exists here, so the stretch does too.
    auto stretch = currentStretch();
    // Playback starts at the stretch's whole-second start, for example 4 for L 4.7.
    mediaPlayer->seekToTime(MediaTime::make(stretch->start, 1));
    mediaPlayer->play();
    // A running timer is stopped before a new one replaces it, so the earlier timer does not keep
    // firing.
    if (auto old = playbackTimer.lock()) old->invalidate();
    std::weak_ptr<TAToneMakerViewController> weak =
        std::static_pointer_cast<TAToneMakerViewController>(shared_from_this());
    // Fires every half second; a timer that outlives the screen stops itself.
    playbackTimer = Timer::scheduled(0.5, true, [weak](Timer& timer) {
        if (auto self = weak.lock())
            self->checkCurrentPlayerProgress(timer);
        else
            timer.invalidate();
    });
    dispatchMain([weak] {
        if (auto self = weak.lock()) self->showStopButton();
    });
}

void TAToneMakerViewController::checkCurrentPlayerProgress(Timer& timer) {
    if (!mediaPlayer || !trimControl) return;
    // The time is read before the playing check so that both branches use it.
    const float now = AVPlayerStatus::currentPlaybackTime(*mediaPlayer);
    if (!AVPlayerStatus::isPlaying(*mediaPlayer)) {
        // A pause from elsewhere waits for play to resume. Only an item that
        // ran out before R ends the preview here: nothing would tick past R.
        const float length = AVPlayerStatus::duration(*mediaPlayer);
        if (now < length - kItemEndTolerance) return;
        timer.invalidate();
        cleanUpPlayerUI();
        return;
    }
    // Moves the control's playback mark to the current time.
    trimControl->setPlaybackTime(now);
    // R itself, not the whole second the export ends at.
    const float end = std::min(trimControl->rightValue(), static_cast<float>(trimControl->length()));
    // With R at 12.3, the preview stops at the first tick at or past 12.3, so up to half a second
    // late.
    if (now >= end) {
        timer.invalidate();
        mediaPlayer->pause();
        cleanUpPlayerUI();
    }
}

void TAToneMakerViewController::cleanUpPlayerUI() {
    std::weak_ptr<TAToneMakerViewController> weak =
        std::static_pointer_cast<TAToneMakerViewController>(shared_from_this());
    // The buttons and the control's mark change on a later turn, while the timer is stopped right
    // away.
    dispatchMain([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->trimControl) self->trimControl->endPlayback();
        self->showPlayButton();
    });
    if (auto timer = playbackTimer.lock()) timer->invalidate();
    playbackTimer.reset();
}

void TAToneMakerViewController::showPlayButton() {
    playButton->setAlpha(1);
    stopButton->setAlpha(0);
    toneMakingActivityIndicator->stopAnimating();
    toneMakingActivityIndicator->setAlpha(0);
}

void TAToneMakerViewController::showStopButton() {
    playButton->setAlpha(0);
    stopButton->setAlpha(1);
    toneMakingActivityIndicator->stopAnimating();
    toneMakingActivityIndicator->setAlpha(0);
}

void TAToneMakerViewController::startActivityIndicator() {
    playButton->setAlpha(0);
    stopButton->setAlpha(0);
    toneMakingActivityIndicator->setAlpha(1);
    toneMakingActivityIndicator->startAnimating();
}

// Also run by Done: it brings back Play and turns user interaction on again in the key window.
void TAToneMakerViewController::postExportCleanup() {
    cleanUpPlayerUI();
    playButton->setAlpha(1);
    stopButton->setAlpha(0);
    toneMakingActivityIndicator->stopAnimating();
    toneMakingActivityIndicator->setAlpha(0);
    if (Window* key = Application::shared().keyWindow()) key->setUserInteractionEnabled(true);
}

// ---------------------------------------------------------------------------
// Export

void TAToneMakerViewController::makeCustomTone(Control*) {
    // Export needs both the item and the trim control.
    if (!currentTone || !trimControl) return;
    if (mediaPlayer) mediaPlayer->pause();
    // A running preview is stopped before the export starts.
    cleanUpPlayerUI();
    std::weak_ptr<TAToneMakerViewController> weak =
        std::static_pointer_cast<TAToneMakerViewController>(shared_from_this());
    dispatchMain([weak] {
        if (auto self = weak.lock()) self->startActivityIndicator();
    });
    // Without an address, the indicator keeps turning until Done.
    if (!currentTone->assetURL()) return;
    // A fresh asset: its tracks are read before the export is set up.
    auto asset = URLAsset::assetWithURL(*currentTone->assetURL());
    // A strong capture keeps the screen until the tracks are loaded, while left_ still stops an
    // export after Done.
    auto self = std::static_pointer_cast<TAToneMakerViewController>(shared_from_this());
    asset->loadValuesAsynchronously({URLAsset::KeyTracks}, [self, asset] {
        if (!self->left_) self->startExport(asset);
    });
}

void TAToneMakerViewController::startExport(std::shared_ptr<URLAsset> asset) {
    // The sound is what a ringtone is made of: a video's first track is its picture.
    auto audio = asset->tracksWithMediaType(AssetTrack::MediaTypeAudio);
    if (audio.empty()) return;  // nothing to export; the indicator turns until Done
    const AssetTrack track = audio.front();

    // A new session replaces the earlier one here; an earlier export still running is held only by
    // its own callback's capture.
    exporter.reset();
    exporter = AssetExportSession::exportSessionWithAsset(asset, AssetExportSession::PresetAppleM4A);
    exporter->setOutputFileType(AssetExportSession::FileTypeAppleM4A);

    // A temporary file of this export's own.
    std::string pattern = AppContainer::tmp() + "/exported-XXXXXX.m4a";
    // mkstemps replaces the six X's and keeps the 4-byte ".m4a" suffix, creating the file so that
    // the name is this export's own.
    int fd = mkstemps(pattern.data(), 4);
    if (fd >= 0) close(fd);
    const URL exportURL = URL::fileURLWithPath(pattern);
    exporter->setOutputURL(exportURL);

    // The trim control exists here, since makeCustomTone checked it.
    Stretch stretch = *currentStretch();
    // Start and length are in whole seconds, so a stretch from 4 to 11 exports 7 seconds from
    // second 4.
    exporter->setTimeRange(
        {MediaTime::make(stretch.start, 1), MediaTime::make(stretch.end - stretch.start, 1)});

    if (fadeOn->isOn()) {
        auto params = AudioMixInputParameters::audioMixInputParametersWithTrack(track);
        for (const FadePoint& p : kFadePoints) {
            // For a stretch from 4 to 11, {0.15, false, 0.8} lands at 4.8 and the fall's {0.8,
            // true, 5} lands at 6.
            double at = p.fromEnd ? stretch.end - p.offset : stretch.start + p.offset;
            // Whole seconds: a point that lands on the second of another replaces it.
            // So the 0.15 meant for L + 0.8 lands on L and replaces the 0.1 there:
            // the first second plays at 0.15, not at the tenth a ringtone is said
            // to start with; the points in whole seconds are kept as they are.
            params->setVolume(p.volume, MediaTime::make(static_cast<int64_t>(std::floor(at)), 1));
        }
        auto mix = AudioMix::audioMix();
        mix->setInputParameters({params});
        exporter->setAudioMix(mix);
    }

    // The reserved name is freed as a file before the export writes to it.
    deleteFile(pattern);
    auto self = std::static_pointer_cast<TAToneMakerViewController>(shared_from_this());
    auto session = exporter;
    // The strong capture of the screen keeps it alive until the export reports back, even after
    // Done.
    session->exportAsynchronously([self, session, exportURL] { self->exportDidFinish(session, exportURL); });
}

void TAToneMakerViewController::exportDidFinish(const std::shared_ptr<AssetExportSession>& session,
                                                const URL& exportURL) {
    // Each export reads its own outcome (a second export may have replaced `exporter`).
    auto status = session->status();
    if (status == AssetExportSession::Status::Failed) {
        auto error = session->error();
        // statusLine's Failed text is the format here, taking the error's description or "(null)".
        logLine(statusLine(status), error ? error->description().c_str() : "(null)");
    } else {
        logLine("%s", statusLine(status));
    }
    std::weak_ptr<TAToneMakerViewController> weak =
        std::static_pointer_cast<TAToneMakerViewController>(shared_from_this());
    if (status == AssetExportSession::Status::Completed) {
        // The name comes from the item's author and title, so "N/A" stands in for either one that
        // is missing.
        std::string name = ringtoneName(currentTone->author(), currentTone->title());
        std::string finalPath = AppContainer::documents() + "/" + name;
        logLine("The final name is %s", finalPath.c_str());
        std::map<std::string, URL> params = {{"exportURL", exportURL},
                                             {"finalURL", URL::fileURLWithPath(finalPath)}};
        auto self = std::static_pointer_cast<TAToneMakerViewController>(shared_from_this());
        // The move is queued before the cleanup and the alert below.
        dispatchMain([self, params] { self->moveFileWithParams(params); });
    }
    // The alert comes even after the screen has gone.
    auto self = std::static_pointer_cast<TAToneMakerViewController>(shared_from_this());
    dispatchMain([self] { self->postExportCleanup(); });
    dispatchMain([self, status] {
        if (status == AssetExportSession::Status::Completed)
            self->showSupportAd();
        else
            self->showFailedMessage();
    });
}

// Replaces punctuation that could upset a file name with underscores, and & with "and", so "AC/DC
// & Co." becomes "AC_DC and Co_".
std::string TAToneMakerViewController::makeNameReady(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '.':
            case ',':
            case '\'':
            case '?':
            case '!':
            case '/':
            case ';':
            case '*':
            case '`':
            case ':':
                out += '_';
                break;
            case '&':
                out += "and";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string TAToneMakerViewController::ringtoneName(const std::string& author, const std::string& title) {
    std::string stem = makeNameReady(author) + " - " + makeNameReady(title);
    const std::string suffix = ".m4r";
    // The stem is cut on a character boundary to leave room for ".m4r", so the whole name stays
    // within kMaxNameBytes.
    return cutUtf8(stem, kMaxNameBytes - suffix.size()) + suffix;
}

void TAToneMakerViewController::deleteFile(const std::string& path) {
    std::error_code ec;
    // The error_code overloads report failures there instead of throwing, and a missing file is
    // simply left alone.
    if (std::filesystem::exists(path, ec)) std::filesystem::remove(path, ec);
}

void TAToneMakerViewController::moveFileWithParams(const std::map<std::string, URL>& params) {
    auto from = params.find("exportURL");
    auto to = params.find("finalURL");
    // Both addresses must be present, or nothing moves.
    if (from == params.end() || to == params.end()) return;
    moveFile(from->second, to->second);
}

void TAToneMakerViewController::moveFile(const URL& exportURL, const URL& finalURL) {
    const std::string from = exportURL.path();
    const std::string to = finalURL.path();
    // One rename puts the new ringtone over an old one of the same name: the
    // old one is never lost, whether the move succeeds or not.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        // Another file system: a copy beside the target first, renamed over it.
        std::error_code ec;
        // A ".part" file sits beside the target, so that the final rename stays on one file
        // system.
        std::string beside = to + ".part";
        bool ok =
            std::filesystem::copy_file(from, beside, std::filesystem::copy_options::overwrite_existing, ec) &&
            ::rename(beside.c_str(), to.c_str()) == 0;
        if (!ok) {
            logLine("The ringtone could not be stored as %s", to.c_str());
            std::filesystem::remove(beside, ec);
        }
        // The temporary export is removed after the fallback, whether the fallback worked or not.
        std::filesystem::remove(from, ec);
    }
    // The Downloads list shows the new file when it shows the Documents folder.
    DlMan::sharedInstance()->reloadMyData();
}

void TAToneMakerViewController::showFailedMessage() {
    // The screen is the alert's delegate.
    auto alert = std::make_shared<AlertView>(
        "Oops!",
        "It seems there was an error making your tone. Please make sure you have fully downloaded this tone "
        "from "
        "iCloud if you use iTunes Match. ",
        std::static_pointer_cast<TAToneMakerViewController>(shared_from_this()), "Ok");
    alert->show();
}

// ---------------------------------------------------------------------------
// Sharing: the records are built and sent nowhere.

void TAToneMakerViewController::twitPost(Control*) {
    // Built from the labels as shown, so missing values read "N/A".
    std::string message = "I just made a '" + toneTitle->text() + " by " + toneArtist->text() +
                          "' ringtone for FREE! with #TarskTones";
    struct Record {
        std::string artist, title, message;
        std::shared_ptr<Image> toneImage;
    } record{toneArtist->text(), toneTitle->text(), message, toneAlbumArt->image()};
    (void)record;
}

void TAToneMakerViewController::fbPost(Control*) {
    std::string message = "I just made a '" + toneTitle->text() + " by " + toneArtist->text() +
                          "' ringtone for FREE! with #TarskTones";
    // The picture address comes from configuration, not from the item.
    std::map<std::string, std::string> record = {{"artist", toneArtist->text()},
                                                 {"title", toneTitle->text()},
                                                 {"message", message},
                                                 {"imgURL", Config::value("RingtonePictureURL")}};
    (void)record;
}

// ---------------------------------------------------------------------------
// Leaving

void TAToneMakerViewController::done() {
    // Set first, so pending track loads end without building a player or starting an export.
    left_ = true;
    if (exporter) exporter->cancelExport();
    postExportCleanup();
    if (auto timer = playbackTimer.lock()) timer->invalidate();
    playbackTimer.reset();
    // Holds the screen while it is popped or dismissed, so it lives until this method returns.
    auto keep = shared_from_this();
    // Popped when it was pushed on a stack, else dismissed.
    auto nav = navigationController();
    // The screen is popped only when it is the top of a stack deeper than one.
    if (nav && nav->viewControllers().size() > 1 && nav->topViewController() == keep) {
        nav->popViewControllerAnimated(true);
        return;
    }
    dismissViewControllerAnimated(true);
}

}  // namespace tdl
