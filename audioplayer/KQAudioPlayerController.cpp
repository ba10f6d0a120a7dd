/*
 * Plays a playlist of audio files through one audio player and drives a player screen for it. The
 * controller keeps the playlist, the selected index and a player for the selected entry. Screen
 * buttons, table taps, remote-control events, the download manager's hooks and the player's
 * delegate calls all go through setSelectedIndex, play or next; these replace or drive player_ and
 * then call refresh. refresh updates the built labels, buttons, list and now-playing info, and
 * restarts a 0.01 s timer that moves the times while the screen is shown. Views are built only in
 * viewDidLoad and showOverlayView, and every refresh checks a view for null before touching it.
 */
#include "audioplayer/KQAudioPlayerController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "audioplayer/KQAudioFile.h"
#include "audioplayer/KQAudioPlayerTableViewCell.h"
#include "downloads/DlManPlayback.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/media/VolumeView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/Font.h"
#include "platform/ui/GradientView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Toolbar.h"

namespace tdl {

namespace {

// Looks an image up in the player's resource bundle; the stretching callers check the result for
// null first.
std::shared_ptr<Image> playerImage(const std::string& name) {
    return Image::named("KQAudioPlayer.bundle/" + name);
}

// Prints the minutes, then the seconds padded to two digits, after the prefix; for example 125
// with prefix "-" gives "-2:05" and 0 gives "0:00".
std::string minutesAndSeconds(int seconds, const char* prefix = "") {
    char text[32];
    std::snprintf(text, sizeof text, "%s%d:%02d", prefix, seconds / 60, seconds % 60);
    return text;
}

// Whole seconds of a time, as an integer conversion truncates it.
int wholeSeconds(double seconds) {
    // Converting a NaN or infinite double to int is undefined, so such times show as 0 instead.
    return std::isfinite(seconds) ? static_cast<int>(seconds) : 0;
}

// Gives the overlay's index and time labels one style: bold white text on a clear background, with
// a black shadow at offset (0, -1).
std::shared_ptr<Label> overlayLabel(Rect frame, double fontSize, TextAlignment alignment) {
    auto label = std::make_shared<Label>(frame);
    label->setFont(Font::boldSystemFont(fontSize));
    label->setShadowColor(Color::black());
    label->setShadowOffset(Size{0, -1});
    label->setBackgroundColor(Color::clear());
    label->setTextColor(Color::white());
    label->setTextAlignment(alignment);
    return label;
}

}  // namespace

// ---------------------------------------------------------------------------
// The shared instance

Singleton<KQAudioPlayerController>& KQAudioPlayerController::holder() {
    // The shared controller starts with no playlist, path "/" and index 0, so it has no player
    // until a playlist is set; the retire hook invalidates its update timer.
    static Singleton<KQAudioPlayerController> s({
        .make = [] { return create(std::nullopt, "/", 0); },
        .retire = [](KQAudioPlayerController& player) { player.invalidateTimer(); },
    });
    return s;
}

std::shared_ptr<KQAudioPlayerController> KQAudioPlayerController::sharedInstance() {
    return holder().get();
}

bool KQAudioPlayerController::sharedInstanceExist() {
    return holder().exists();
}

void KQAudioPlayerController::resetSharedInstance() {
    holder().reset();
}

// Fills the download manager's playback slots. Each lambda looks up the shared instance only when
// it is called, not when it is installed.
void KQAudioPlayerController::installFileListHooks() {
    // Gives nullopt when no playlist is set and an empty vector for an empty playlist; otherwise
    // one absolute URL string per entry, in playlist order.
    DlManPlayback::soundFiles() = []() -> std::optional<std::vector<std::string>> {
        const auto& playlist = sharedInstance()->soundFiles();
        if (!playlist) return std::nullopt;
        std::vector<std::string> urls;
        for (const auto& entry : *playlist) urls.push_back(entry->filePath().absoluteString());
        return urls;
    };
    // Negative indices are dropped here; setSelectedIndex drops indices past the end itself.
    DlManPlayback::setSelectedIndex() = [](int index) {
        if (index >= 0) sharedInstance()->setSelectedIndex(static_cast<unsigned>(index));
    };
    DlManPlayback::stopPlayer() = [] {
        if (auto player = sharedInstance()->player()) player->stop();
    };
    // An empty URL list leaves the current playlist as it is. A selected index out of range falls
    // back to the first entry, e.g. 5 with three URLs starts at 0. setSoundFiles then starts
    // playback.
    DlManPlayback::setSoundFiles() = [](const std::vector<std::string>& urls, const std::string& folder,
                                        int selectedIndex) {
        Playlist playlist;
        for (const auto& url : urls) playlist.push_back(std::make_shared<KQAudioFile>(url));
        if (playlist.empty()) return;
        const unsigned index =
            selectedIndex >= 0 && size_t(selectedIndex) < playlist.size() ? selectedIndex : 0;
        sharedInstance()->setSoundFiles(std::move(playlist), folder, index);
    };
    DlManPlayback::playerScreen() = []() -> std::shared_ptr<ViewController> { return sharedInstance(); };
}

// Two steps are needed: makeAudioPlayer passes weakDelegate(), which calls shared_from_this(), and
// that only works once a shared_ptr owns the object, so the player cannot be made in the
// constructor.
std::shared_ptr<KQAudioPlayerController> KQAudioPlayerController::create(std::optional<Playlist> soundFiles,
                                                                         std::string path,
                                                                         unsigned selectedIndex) {
    auto controller =
        std::make_shared<KQAudioPlayerController>(std::move(soundFiles), std::move(path), selectedIndex);
    controller->player_ = controller->makeAudioPlayer();
    controller->refresh();
    return controller;
}

// next() takes this value modulo the playlist size in shuffle mode.
KQAudioPlayerController::KQAudioPlayerController(std::optional<Playlist> soundFiles, std::string path,
                                                 unsigned selectedIndex)
    : soundFiles_(std::move(soundFiles)),
      soundFilesPath_(std::move(path)),
      selectedIndex_(selectedIndex),
      random_([] { return static_cast<unsigned>(std::rand()); }) {}

KQAudioPlayerController::~KQAudioPlayerController() {
    invalidateTimer();
}

// The player gets the controller as its delegate through a weak pointer, so it does not hold the
// controller.
std::weak_ptr<AudioPlayerDelegate> KQAudioPlayerController::weakDelegate() {
    auto self = std::static_pointer_cast<KQAudioPlayerController>(shared_from_this());
    return std::static_pointer_cast<AudioPlayerDelegate>(self);
}

// Returns null when no playlist is set or the index is past its end, e.g. any index on an empty
// playlist.
std::shared_ptr<KQAudioFile> KQAudioPlayerController::currentEntry() const {
    if (!soundFiles_ || selectedIndex_ >= soundFiles_->size()) return nullptr;
    return (*soundFiles_)[selectedIndex_];
}

// The player plays its file once (loop count 0) and reports to this controller. Null means nothing
// to play, either because there is no current entry or because the file could not be opened; the
// error text is logged in the second case.
std::shared_ptr<AudioPlayer> KQAudioPlayerController::makeAudioPlayer() {
    auto entry = currentEntry();
    if (!entry) return nullptr;
    std::string error;
    auto player = AudioPlayer::createWithContentsOfURL(entry->filePath().absoluteString(), &error);
    if (!player) {
        logLine("%s", error.c_str());
        return nullptr;
    }
    player->setNumberOfLoops(0);
    player->setDelegate(weakDelegate());
    return player;
}

// Both halves of the refresh read player_, so a caller must set player_ before refreshing.
void KQAudioPlayerController::refresh() {
    updateViewForPlayerInfo(player_);
    updateViewForPlayerState(player_);
}

// ---------------------------------------------------------------------------
// The playlist

void KQAudioPlayerController::setSoundFiles(Playlist soundFiles, std::string path, unsigned selectedIndex) {
    // Replaces the whole playlist and starts the new selection at once, with the player's own
    // volume at full.
    soundFiles_ = std::move(soundFiles);
    soundFilesPath_ = std::move(path);
    selectedIndex_ = selectedIndex;
    // Only a playing player is stopped; a paused one is simply dropped when player_ is replaced on
    // the next line.
    if (player_ && player_->isPlaying()) player_->stop();
    player_ = makeAudioPlayer();
    if (player_) player_->setVolume(1.0);
    // The list is reloaded so its rows and highlight match the new playlist and index.
    if (songTableView_) songTableView_->reloadData();
    if (player_) player_->play();
    refresh();
}

void KQAudioPlayerController::setSelectedIndex(unsigned index) {
    // Without a playlist, or with an index past the end, nothing changes. next() at the last entry
    // without repeat-all relies on this too: index count is rejected and playback stays where it
    // is.
    if (!soundFiles_ || index >= soundFiles_->size()) return;
    selectedIndex_ = index;
    if (songTableView_) {
        // Only visible cells are touched. Every highlight is cleared first, then the new row is
        // marked; rows that are not on screen get their highlight from cellForRowAtIndexPath when
        // they are built.
        for (const auto& cell : songTableView_->visibleCells())
            if (auto* song = dynamic_cast<KQAudioPlayerTableViewCell*>(cell.get()))
                song->setIsSelectedIndex(false);
        auto cell = songTableView_->cellForRowAtIndexPath(IndexPath{0, static_cast<int>(index)});
        if (auto* song = dynamic_cast<KQAudioPlayerTableViewCell*>(cell.get()))
            song->setIsSelectedIndex(true);
    }
    // The replacement is built before the old player is stopped. If the new file cannot be opened,
    // player_ becomes null and the screen shows empty times.
    std::shared_ptr<AudioPlayer> fresh = makeAudioPlayer();
    if (player_) player_->stop();
    player_ = fresh;
    if (player_) {
        player_->setDelegate(weakDelegate());
        // The player's own volume: the volume the user set stays as it is.
        player_->setVolume(1.0);
        player_->prepareToPlay();
        player_->setNumberOfLoops(0);
        player_->play();
    }
    refresh();
}

// ---------------------------------------------------------------------------
// Playback

void KQAudioPlayerController::play() {
    // Play and pause share this toggle: it pauses when playing and otherwise plays. If there is no
    // player or play() fails, it restarts the playlist at its first entry; for example, a file at
    // index 3 that cannot be opened sends playback to index 0.
    if (player_ && player_->isPlaying()) {
        player_->pause();
    } else if (!player_ || !player_->play()) {
        if (soundFiles_ && !soundFiles_->empty()) {
            setSelectedIndex(0);
            // Logs only when the restart at index 0 did not get the player going either.
            if (!player_ || !player_->isPlaying())
                logLine("Could not play %s\n", player_ ? player_->url().c_str() : "(null)");
        } else {
            logLine("Could not play %s\n", player_ ? player_->url().c_str() : "(null)");
        }
    }
    refresh();
}

void KQAudioPlayerController::next() {
    // Shuffle comes before repeat-one, which comes before repeat-all, and shuffle may pick the
    // current entry again. With 4 entries at index 3: repeat-all gives 4, which equals count and
    // wraps to 0; without repeat-all, 4 is rejected by setSelectedIndex. With no entries, every
    // branch gives an index that is rejected.
    const unsigned count = soundFiles_ ? static_cast<unsigned>(soundFiles_->size()) : 0;
    unsigned index;
    if (shuffle_) {
        index = count ? random_() % count : 0;
    } else if (repeatOne_) {
        index = selectedIndex_;
    } else {
        index = selectedIndex_ + 1;
        if (repeatAll_ && index == count) index = 0;
    }
    setSelectedIndex(index);
}

void KQAudioPlayerController::previous() {
    setSelectedIndex(selectedIndex_ - 1u);  // wraps past the end on the first entry: nothing happens
}

bool KQAudioPlayerController::canGoToNextTrack() const {
    if (repeatAll_) return true;
    const size_t count = soundFiles_ ? soundFiles_->size() : 0;
    // Without repeat-all, advancing is allowed unless the selected entry is the last; for example,
    // index 2 of 3 gives 3 == 3, which is false. Shuffle and repeat-one are not considered here,
    // unlike the next button's rule.
    return selectedIndex_ + 1 != count;
}

bool KQAudioPlayerController::canGoToPreviousTrack() const {
    // Checks only the index, not the playlist size.
    return selectedIndex_ != 0;
}

void KQAudioPlayerController::toggleShuffle() {
    // The icon changes only once the overlay has built the button; the mode itself changes either
    // way.
    shuffle_ = !shuffle_;
    if (shuffleButton_) shuffleButton_->setImage(playerImage(shuffle_ ? "shuffle_on" : "shuffle_off"));
    refresh();
}

void KQAudioPlayerController::toggleRepeat() {
    // Cycles off, then all, then one, then off again; each state has its own icon.
    const char* image;
    if (repeatOne_) {
        repeatOne_ = false;
        repeatAll_ = false;
        image = "repeat_off";
    } else if (repeatAll_) {
        repeatOne_ = true;
        repeatAll_ = false;
        image = "repeat_on_1";
    } else {
        repeatOne_ = false;
        repeatAll_ = true;
        image = "repeat_on";
    }
    if (repeatButton_) repeatButton_->setImage(playerImage(image));
    refresh();
}

// ---------------------------------------------------------------------------
// Refreshes: they touch only the views that are built, never load the view.

void KQAudioPlayerController::progressSliderMoved(Slider& slider) {
    // The slider's range is the player's duration in seconds, so its value is a time to seek to.
    // The times are redrawn at once rather than on the next tick of the timer.
    if (player_) player_->setCurrentTime(slider.value());
    updateCurrentTimeForPlayer(player_);
}

void KQAudioPlayerController::updateViewForPlayerInfo(const std::shared_ptr<AudioPlayer>& p) {
    // The total shown here is replaced within the same refresh, because updateViewForPlayerState
    // writes the remaining time into the same label.
    const double total = p ? p->duration() : 0;
    if (duration_) duration_->setText(minutesAndSeconds(wholeSeconds(total)));
    if (indexLabel_) {
        char text[48];
        // One-based: selectedIndex_ 2 in a list of 5 shows "3 of 5".
        std::snprintf(text, sizeof text, "%u of %zu", selectedIndex_ + 1,
                      soundFiles_ ? soundFiles_->size() : 0);
        indexLabel_->setText(text);
    }
    if (progressSlider_) {
        progressSlider_->setMinimumValue(0);
        // The range is in seconds, the same unit setCurrentTime receives from progressSliderMoved.
        progressSlider_->setMaximumValue(static_cast<float>(total));
    }
    auto& center = NowPlayingInfoCenter::defaultCenter();
    auto entry = currentEntry();
    // Now-playing info is published only while playing; pausing or stopping clears it.
    if (player_ && player_->isPlaying() && entry) {
        // The player's length: it follows what GStreamer learns while playing.
        const double length = player_->duration() > 0 ? player_->duration() : double(entry->duration());
        center.setNowPlayingInfo(NowPlayingInfo{entry->title(), length, entry->coverImage()});
    } else {
        center.setNowPlayingInfo(std::nullopt);
    }
    // The desktop's next and previous controls follow the remote-control rules.
    center.setTrackNavigation(canGoToNextTrack(), canGoToPreviousTrack());
}

void KQAudioPlayerController::updateViewForPlayerState(const std::shared_ptr<AudioPlayer>& given) {
    // A null argument means the current player.
    const std::shared_ptr<AudioPlayer>& p = given ? given : player_;
    auto entry = currentEntry();
    if (titleLabel_) titleLabel_->setText(entry ? entry->title() : "");
    if (artistLabel_) artistLabel_->setText(entry ? entry->artist() : "");
    if (albumLabel_) albumLabel_->setText(entry ? entry->album() : "");
    updateCurrentTimeForPlayer(p);
    // The timer is always stopped here and started again only below, so at most one update timer
    // runs.
    invalidateTimer();
    const bool playing = p && p->isPlaying();
    if (pauseButton_) pauseButton_->setHidden(!playing);
    if (playButton_) playButton_->setHidden(playing);
    // The timer only keeps the screen's times moving: while the screen is not shown (music
    // going on after Done) it would wake the process a hundred times a second for nothing.
    // Showing the screen refreshes the state, which starts it again.
    if (playing && isShown()) {
        std::weak_ptr<ViewController> weak = weak_from_this();
        // Repeats every 0.01 s and holds only a weak pointer, so the timer does not keep the
        // controller alive and does nothing once the controller is gone.
        updateTimer_ = Timer::scheduled(0.01, true, [weak](Timer&) {
            if (auto self = std::static_pointer_cast<KQAudioPlayerController>(weak.lock()))
                self->updateCurrentTime();
        });
    }
    // While the song list is on screen, it is reloaded to move the highlight. Otherwise the
    // artwork follows the current entry and the reflection is rebuilt at 0.65 of the artwork's
    // height, e.g. 195 for a 300-point view.
    if (songTableView_ && songTableView_->superview()) {
        songTableView_->reloadData();
    } else if (artworkView_) {
        artworkView_->setImage(entry ? entry->coverImage() : nullptr);
        if (reflectionView_)
            reflectionView_->setImage(
                reflectedImage(*artworkView_, static_cast<unsigned>(artworkView_->bounds().height() * 0.65)));
    }
    // Next stays enabled at the last entry in any repeat or shuffle mode; previous is enabled only
    // past the first entry.
    if (nextButton_) nextButton_->setEnabled(repeatOne_ || repeatAll_ || shuffle_ || canGoToNextTrack());
    if (previousButton_) previousButton_->setEnabled(canGoToPreviousTrack());
}

void KQAudioPlayerController::updateCurrentTimeForPlayer(const std::shared_ptr<AudioPlayer>& p) {
    // With no player, both times are 0 and the labels read "0:00" and "-0:00".
    const double t = p ? p->currentTime() : 0;
    const double d = p ? p->duration() : 0;
    const int elapsed = wholeSeconds(t);
    if (currentTime_) currentTime_->setText(minutesAndSeconds(elapsed));
    // Truncated: duration 200.7 and current time 10.2 leave 190.5, shown as "-3:10".
    const int remaining = wholeSeconds(d - t);
    if (duration_) duration_->setText(minutesAndSeconds(remaining, "-"));
    if (progressSlider_) progressSlider_->setValue(static_cast<float>(t));
}

bool KQAudioPlayerController::isShown() {
    // isViewLoaded is checked first so that asking whether the screen is shown never builds the
    // view.
    return isViewLoaded() && view()->window() != nullptr;
}

void KQAudioPlayerController::updateCurrentTime() {
    updateCurrentTimeForPlayer(player_);
}

void KQAudioPlayerController::invalidateTimer() {
    // With no timer, this only resets an already empty pointer.
    if (updateTimer_) updateTimer_->invalidate();
    updateTimer_.reset();
}

// ---------------------------------------------------------------------------
// The audio player's calls

void KQAudioPlayerController::audioPlayerDidFinishPlaying(AudioPlayer&, bool successfully) {
    // At the last entry, only repeat-all keeps playback going, because repeat-one and shuffle are
    // read by next() only after canGoToNextTrack has allowed advancing. Otherwise the player is
    // stopped.
    if (!successfully) logLine("Playback finished unsuccessfully");
    if (canGoToNextTrack())
        next();
    else if (player_)
        player_->stop();
    refresh();
}

void KQAudioPlayerController::audioPlayerDurationDidChange(AudioPlayer& player) {
    // Ignores reports from a player that has since been replaced by setSelectedIndex or
    // setSoundFiles.
    if (&player != player_.get()) return;
    updateViewForPlayerInfo(player_);
    updateCurrentTimeForPlayer(player_);
}

void KQAudioPlayerController::audioPlayerDecodeErrorDidOccur(AudioPlayer&, const std::string& error) {
    logLine("ERROR IN DECODE: %s\n", error.c_str());
    // The alert takes its delegate as a shared_ptr, so the controller hands over a pointer that
    // shares its own ownership.
    auto self = std::static_pointer_cast<KQAudioPlayerController>(shared_from_this());
    auto alert =
        std::make_shared<AlertView>("Decode Error", "Unable to decode audio file with error: " + error,
                                    std::static_pointer_cast<AlertViewDelegate>(self), std::string("OK"));
    alert->show();
}

void KQAudioPlayerController::audioPlayerBeginInterruption(AudioPlayer&) {
    std::printf("(apbi) Interruption Detected\n");
    std::fflush(stdout);
    // Stores the playback position when an interruption begins (0 with no player); the key is
    // removed again when the interruption ends.
    UserDefaults::standard().setDouble("Interruption", player_ ? player_->currentTime() : 0.0);
}

void KQAudioPlayerController::audioPlayerEndInterruption(AudioPlayer&) {
    std::printf("(apei) Interruption ended\n");
    std::fflush(stdout);
    // Resumes whichever player is current by then.
    if (player_) player_->play();
    UserDefaults::standard().removeObject("Interruption");
}

// ---------------------------------------------------------------------------
// Remote-control events

void KQAudioPlayerController::remoteControlReceivedWithEvent(const Event& event) {
    // Only subtype values 0, 1 and 100 through 109 are logged and handled; any other value returns
    // before logging.
    const EventSubtype s = event.subtype;
    const int value = static_cast<int>(s);
    const bool listed = value == 0 || value == 1 || (value >= 100 && value <= 109);
    if (!listed) return;
    logLine("%s", eventSubtypeName(s));
    switch (s) {
        // Play, pause and stop act on the player directly and then refresh. The toggle goes
        // through play(), which refreshes by itself and may restart the playlist.
        case EventSubtype::RemoteControlPlay:
            if (player_) player_->play();
            refresh();
            break;
        case EventSubtype::RemoteControlPause:
            if (player_) player_->pause();
            refresh();
            break;
        case EventSubtype::RemoteControlStop:
            if (player_) player_->stop();
            refresh();
            break;
        case EventSubtype::RemoteControlTogglePlayPause:
            play();
            break;
        case EventSubtype::RemoteControlNextTrack:
            // Next and previous obey the same limits as the end-of-track logic; setSelectedIndex
            // refreshes after the move.
            if (canGoToNextTrack()) next();
            break;
        case EventSubtype::RemoteControlPreviousTrack:
            if (canGoToPreviousTrack()) previous();
            break;
        default:
            break;  // the rest is only logged
    }
}

// ---------------------------------------------------------------------------
// Dismissal

void KQAudioPlayerController::dismissAudioPlayer() {
    // The local strong reference keeps the controller alive until the drawer has been toggled,
    // even if dismissal releases the presenter's reference.
    auto self = shared_from_this();
    dismissViewControllerAnimated(true);
    if (auto drawer = DrawerController::containing(*this)) drawer->toggleLeft(true);
}

// ---------------------------------------------------------------------------
// Appearance

void KQAudioPlayerController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    Application::shared().setStatusBarStyle(StatusBarStyle::BlackOpaque, true);
}

void KQAudioPlayerController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Remote-control events go to remoteControlReceivedWithEvent. The refresh restarts the update
    // timer now that isShown holds.
    becomeFirstResponder();
    Application::shared().beginReceivingRemoteControlEvents();
    refresh();
    // The outside-tap handling is attached here and detached in viewWillDisappear, so it is active
    // only while the screen is visible.
    tapOutside_.attach(*this);
    // Puts the artwork's tap recognizer back if it was removed, checking first so it is never
    // added twice.
    if (artworkView_ && tap_) {
        const auto& held = artworkView_->gestureRecognizers();
        if (std::find(held.begin(), held.end(), tap_) == held.end()) artworkView_->addGestureRecognizer(tap_);
    }
}

void KQAudioPlayerController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    tapOutside_.detach();
}

void KQAudioPlayerController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    auto& app = Application::shared();
    // When nothing is playing, remote events stop and first responder is given up.
    if (player_ && player_->isPlaying()) {
        // Music goes on after Done: the keys still reach the player.
        becomeFirstResponder();
        app.beginReceivingRemoteControlEvents();
    } else {
        app.endReceivingRemoteControlEvents();
        resignFirstResponder();
    }
    // The timer stops in both branches; viewDidAppear's refresh starts it again.
    invalidateTimer();
}

void KQAudioPlayerController::viewDidUnload() {
    // Only the reflection is released; showSongFiles and updateViewForPlayerState both check it
    // for null.
    reflectionView_.reset();
}

ModalPresentationStyle KQAudioPlayerController::modalPresentationStyle() const {
    // Tablets get a form sheet, other devices the current context.
    return Device::current().isTablet() ? ModalPresentationStyle::FormSheet
                                        : ModalPresentationStyle::CurrentContext;
}

bool KQAudioPlayerController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const {
    // Tablets turn to every orientation but upside-down portrait; other devices stay in portrait.
    if (Device::current().isTablet()) return o != InterfaceOrientation::PortraitUpsideDown;
    return o == InterfaceOrientation::Portrait;
}

// ---------------------------------------------------------------------------
// Building the screen

void KQAudioPlayerController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(Color::black());
    root->setAutoresizingMask(Autoresizing::FlexibleSize);
    updateTimer_.reset();
    const double W = root->frameWidth(), H = root->frameHeight();
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // Wraps an action on the controller into a no-argument callback that holds only a weak
    // pointer, so the buttons do not keep the controller alive and taps after it is gone do
    // nothing.
    auto with = [weakSelf](auto fn) {
        return [weakSelf, fn]() {
            if (auto self = std::static_pointer_cast<KQAudioPlayerController>(weakSelf.lock())) fn(*self);
        };
    };

    // Top bar: Done, space, the flip button.
    toolbar_ = std::make_shared<Toolbar>(Rect(0, 0, W, 44));
    toolbar_->setAutoresizingMask(Autoresizing::FlexibleWidth);
    toolbar_->setBarStyle(BarStyle::Black);
    toggleButton_ = std::make_shared<Button>(Rect(0, 0, 30, 30));
    toggleButton_->setImage(playerImage("AudioPlayerAlbumInfo"));
    toggleButton_->setAccessibilityLabel("Song list");
    toggleButton_->addTarget(this, with([](KQAudioPlayerController& c) { c.showSongFiles(); }),
                             ControlEvent::TouchUpInside);
    auto done = BarButtonItem::withSystemItem(BarButtonSystemItem::Done, [weakSelf](BarButtonItem&) {
        if (auto self = std::static_pointer_cast<KQAudioPlayerController>(weakSelf.lock()))
            self->dismissAudioPlayer();
    });
    toolbar_->setItems({done, BarButtonItem::flexibleSpace(), BarButtonItem::withCustomView(toggleButton_)});
    root->addSubview(toolbar_);

    // Every time the view loads, the audio session is set to the playback category and activated.
    auto& session = AudioSession::sharedInstance();
    session.setCategory(AVAudioSessionCategoryPlayback);
    session.setActive(true);

    auto entry = currentEntry();
    // Three 12-point rows at y 2, 14 and 27, starting at x 60 and W - 125 wide; W 320 gives 195
    // points between the Done item and the flip button.
    auto topLabel = [&](double y, Color color, const std::string& text) {
        auto label = std::make_shared<Label>(Rect(60, y, W - 125, 12));
        label->setFont(Font::boldSystemFont(12));
        label->setBackgroundColor(Color::clear());
        label->setShadowColor(Color::black());
        label->setShadowOffset(Size{0, -1});
        label->setTextAlignment(TextAlignment::Center);
        label->setLineBreakMode(LineBreakMode::TruncateTail);
        label->setAutoresizingMask(Autoresizing::FlexibleWidth);
        label->setTextColor(color);
        label->setText(text);
        root->addSubview(label);
        return label;
    };
    artistLabel_ = topLabel(2, Color::lightGray(), entry ? entry->artist() : "");
    titleLabel_ = topLabel(14, Color::white(), entry ? entry->title() : "");
    albumLabel_ = topLabel(27, Color::lightGray(), entry ? entry->album() : "");

    // The container sits below the 44-point toolbar and holds the artwork, reflection, song list,
    // gradient and overlay.
    containerView_ = std::make_shared<View>(Rect(0, 44, W, H - 44));
    containerView_->setAutoresizingMask(Autoresizing::FlexibleSize);
    root->addSubview(containerView_);

    // The artwork fills the container except its bottom 140 points, so in root coordinates it ends
    // at H - 96, where the control bar starts.
    artworkView_ = std::make_shared<ImageView>(Rect(0, 0, W, H - 140));
    artworkView_->setImage(entry ? entry->coverImage() : nullptr);
    artworkView_->setBackgroundColor(Color::clear());
    artworkView_->setUserInteractionEnabled(true);
    artworkView_->setAutoresizingMask(Autoresizing::FlexibleSize);
    // Tapping the artwork shows or hides the overlay.
    tap_ = std::make_shared<TapGestureRecognizer>([weakSelf](GestureRecognizer&) {
        if (auto self = std::static_pointer_cast<KQAudioPlayerController>(weakSelf.lock()))
            self->showOverlayView();
    });
    artworkView_->addGestureRecognizer(tap_);
    containerView_->addSubview(artworkView_);

    // Starts at the artwork's bottom edge and covers the same 96 points as the control bar, which
    // is added to the root later and so lies above it.
    reflectionView_ = std::make_shared<ImageView>(Rect(0, H - 140, W, 96));
    reflectionView_->setImage(
        reflectedImage(*artworkView_, static_cast<unsigned>(artworkView_->bounds().height() * 0.65)));
    reflectionView_->setAlpha(0.65);
    reflectionView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    containerView_->addSubview(reflectionView_);

    // Built now but added to the container only when showSongFiles flips to it. The bottom inset
    // of 37 lets the last rows scroll clear of the bottom edge.
    songTableView_ = std::make_shared<TableView>(Rect(0, 0, W, H - 92), TableViewStyle::Plain);
    auto self = std::static_pointer_cast<KQAudioPlayerController>(shared_from_this());
    songTableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    songTableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    songTableView_->setSeparatorColor(Color::rgba(0.986, 0.933, 0.994, 0.10));
    songTableView_->setBackgroundColor(Color::clear());
    songTableView_->setContentInset(EdgeInsets{0, 0, 37, 0});
    songTableView_->setShowsVerticalScrollIndicator(false);
    songTableView_->setAutoresizingMask(Autoresizing::FlexibleSize);
    auto footer = std::make_shared<View>(Rect(0, 0, W, 10));
    footer->setBackgroundColor(Color::clear());
    songTableView_->setTableFooterView(footer);

    const Rect container = containerView_->bounds();
    // A 48-point strip placed 96 points above the container's bottom, fading from clear to black
    // over the list's lower rows; it is added only together with the list.
    gradientLayer_ = std::make_shared<GradientView>(Rect(0, container.height() - 96, container.width(), 48));
    gradientLayer_->setGradient(Gradient::evenlySpaced(
        {Color::clear(), Color::black().withAlpha(0.5), Color::black(), Color::black()}));
    gradientLayer_->setUserInteractionEnabled(false);  // a layer: it takes no touches

    const double Wb = root->bounds().width();
    // The bar's width comes from the root's bounds, and the stretchable image fills it at any
    // width.
    barView_ = std::make_shared<ImageView>(Rect(0, H - 96, Wb, 96));
    if (auto bar = playerImage("AudioPlayerBarBackground")) barView_->setImage(bar->stretchableImage(0, 0));
    barView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    root->addSubview(barView_);

    // Each button is 40 by 40 at y H - 90, placed from the centre: previous at W/2 - 100, play at
    // W/2 - 16, pause at W/2 - 20, next at W/2 + 60 (60, 144, 140 and 220 for W 320). Flexible
    // side margins keep the buttons centred.
    auto transport = [&](double x, const char* image, const char* name, auto action) {
        auto b = std::make_shared<Button>(Rect(x, H - 90, 40, 40));
        b->setImage(playerImage(image));
        b->setAccessibilityLabel(name);
        b->setShowsTouchWhenHighlighted(true);
        b->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin |
                               Autoresizing::FlexibleTopMargin);
        b->addTarget(this, with(action), ControlEvent::TouchUpInside);
        root->addSubview(b);
        return b;
    };
    previousButton_ =
        transport(W / 2 - 100, "prevtrack", "Previous", [](KQAudioPlayerController& c) { c.previous(); });
    previousButton_->setEnabled(canGoToPreviousTrack());
    playButton_ = transport(W / 2 - 16, "play", "Play", [](KQAudioPlayerController& c) { c.play(); });
    // Play and pause share a spot and both call play(); updateViewForPlayerState shows only one of
    // them.
    pauseButton_ = transport(W / 2 - 20, "pause", "Pause", [](KQAudioPlayerController& c) { c.play(); });
    pauseButton_->setHidden(true);
    nextButton_ = transport(W / 2 + 60, "nexttrack", "Next", [](KQAudioPlayerController& c) { c.next(); });
    nextButton_->setEnabled(canGoToNextTrack());

    // A 270-point volume control centred 40 points above the bottom.
    volumeSlider_ = std::make_shared<VolumeView>(Rect(W / 2 - 135, H - 40, 270, 25));
    volumeSlider_->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin |
                                       Autoresizing::FlexibleTopMargin);
    root->addSubview(volumeSlider_);

    // Fills the labels and sets the button states now that the views exist.
    refresh();
}

void KQAudioPlayerController::showOverlayView() {
    // Builds the overlay on the first tap only; later taps just add it or remove it.
    if (!isViewLoaded()) return;
    if (!overlayView_) {
        std::weak_ptr<ViewController> weakSelf = weak_from_this();
        const double Wv = view()->bounds().width();
        overlayView_ = std::make_shared<View>(Rect(0, 0, Wv, 76));
        overlayView_->setBackgroundColor(Color::black().withAlpha(0.6));
        overlayView_->setOpaque(false);
        overlayView_->setAutoresizingMask(Autoresizing::FlexibleWidth);

        // The scrubber leaves 54 points on each side for the 48-point time labels at x 0 and Wv -
        // 48.
        progressSlider_ = std::make_shared<Slider>(Rect(54, 20, Wv - 108, 18));
        progressSlider_->setThumbImage(playerImage("ScrubberKnob"));
        if (auto blue = playerImage("VolumeBlueTrack"))
            progressSlider_->setMinimumTrackImage(blue->stretchableImage(5, 3));
        if (auto white = playerImage("VolumeWhiteTrack"))
            progressSlider_->setMaximumTrackImage(white->stretchableImage(5, 3));
        progressSlider_->addTarget(
            this,
            [weakSelf](Control& sender) {
                if (auto self = std::static_pointer_cast<KQAudioPlayerController>(weakSelf.lock()))
                    self->progressSliderMoved(static_cast<Slider&>(sender));
            },
            ControlEvent::ValueChanged);
        progressSlider_->setMaximumValue(static_cast<float>(player_ ? player_->duration() : 0));
        progressSlider_->setMinimumValue(0);
        progressSlider_->setAccessibilityLabel("Position");
        // Reads as elapsed time of total, e.g. "1:05 of 3:20".
        progressSlider_->setAccessibilityValueText([](const Slider& s) {
            return minutesAndSeconds(wholeSeconds(s.value())) + " of " +
                   minutesAndSeconds(wholeSeconds(s.maximumValue()));
        });
        progressSlider_->setAutoresizingMask(Autoresizing::FlexibleWidth);
        overlayView_->addSubview(progressSlider_);

        indexLabel_ = overlayLabel(Rect(Wv / 2 - 32, 2, 64, 21), 12, TextAlignment::Center);
        indexLabel_->setAutoresizingMask(Autoresizing::FlexibleLeftMargin |
                                         Autoresizing::FlexibleRightMargin);
        overlayView_->addSubview(indexLabel_);

        duration_ = overlayLabel(Rect(Wv - 48, 21, 48, 21), 14, TextAlignment::Left);
        duration_->setAdjustsFontSizeToFitWidth(true);
        duration_->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
        overlayView_->addSubview(duration_);

        currentTime_ = overlayLabel(Rect(0, 21, 48, 21), 14, TextAlignment::Right);
        currentTime_->setAdjustsFontSizeToFitWidth(true);
        overlayView_->addSubview(currentTime_);

        // Binds a member function to a button through a weak pointer, so the overlay's buttons do
        // not keep the controller alive either.
        auto modeButton = [&](Rect frame, const char* image, const char* name,
                              void (KQAudioPlayerController::*action)()) {
            auto b = std::make_shared<Button>(frame);
            b->setImage(playerImage(image));
            b->setAccessibilityLabel(name);
            b->addTarget(
                this,
                [weakSelf, action] {
                    if (auto self = std::static_pointer_cast<KQAudioPlayerController>(weakSelf.lock()))
                        ((*self).*action)();
                },
                ControlEvent::TouchUpInside);
            overlayView_->addSubview(b);
            return b;
        };
        repeatButton_ =
            modeButton(Rect(10, 45, 32, 28), "repeat_off", "Repeat", &KQAudioPlayerController::toggleRepeat);
        shuffleButton_ = modeButton(Rect(Wv - 40, 45, 32, 28), "shuffle_off", "Shuffle",
                                    &KQAudioPlayerController::toggleShuffle);
        shuffleButton_->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    }
    // The refresh fills the new labels and slider range before the overlay comes into view.
    refresh();
    auto overlay = overlayView_;
    auto container = containerView_;
    // Removes the overlay if it is in a superview, otherwise adds it to the container.
    View::animate(0.4, 0, AnimationOptions::CurveEaseIn, [overlay, container] {
        if (overlay->superview())
            overlay->removeFromSuperview();
        else if (container)
            container->addSubview(overlay);
    });
}

void KQAudioPlayerController::showSongFiles() {
    // Does nothing until the view and the list exist.
    if (!isViewLoaded() || !songTableView_) return;
    const bool listShown = songTableView_->superview() != nullptr;
    // The flip runs one way when leaving the list and the other way when going to it.
    const unsigned flip =
        listShown ? AnimationOptions::TransitionFlipFromLeft : AnimationOptions::TransitionFlipFromRight;
    auto self = std::static_pointer_cast<KQAudioPlayerController>(shared_from_this());
    View::animate(0.6, 0, flip, [self, listShown] {
        self->toggleButton_->setImage(listShown ? playerImage("AudioPlayerAlbumInfo")
                                                : self->artworkView_->image());
        // Named after what it shows next: the list from the artwork, the artwork from the list.
        self->toggleButton_->setAccessibilityLabel(listShown ? "Song list" : "Artwork");
    });
    View::animate(0.6, 0, flip, [self, listShown] {
        // Leaving the list restores the cover and the reflection and removes the gradient. Going
        // to the list puts the table background in the artwork view, removes the reflection and
        // overlay, and adds the list with the gradient on top.
        if (listShown) {
            self->songTableView_->removeFromSuperview();
            auto entry = self->currentEntry();
            self->artworkView_->setImage(entry ? entry->coverImage() : nullptr);
            if (self->reflectionView_) self->containerView_->addSubview(self->reflectionView_);
            self->gradientLayer_->removeFromSuperview();
        } else {
            self->artworkView_->setImage(playerImage("AudioPlayerTableBackground"));
            if (self->reflectionView_) self->reflectionView_->removeFromSuperview();
            if (self->overlayView_) self->overlayView_->removeFromSuperview();
            self->containerView_->addSubview(self->songTableView_);
            // Above its siblings, as its place at the top of the layers keeps it.
            self->containerView_->addSubview(self->gradientLayer_);
        }
    });
}

std::shared_ptr<Image> KQAudioPlayerController::reflectedImage(ImageView& v, unsigned height) {
    // A height of 0 gives no image, e.g. for an artwork view with no height.
    if (height == 0) return nullptr;
    const Rect bounds = v.bounds();
    const double width = std::floor(bounds.width());
    const double h = height;
    // The fade: opaque where the reflection meets the artwork, clear at its foot.
    auto mask = ImageContext::render(Size{1, h}, 1.0, [h](GraphicsContext& g) {
        g.drawLinearGradient(Gradient::evenlySpaced({Color::white(), Color::black()}), {0, 0}, {0, h},
                             Gradient::Extend::AfterEnd);
    });
    std::shared_ptr<Image> image = v.image();
    // The image is drawn at the view's full height but the canvas is only h tall, so only the
    // artwork's bottom h points appear, e.g. 195 of a 300-point view.
    return ImageContext::render(Size{width, h}, 1.0, [&](GraphicsContext& g) {
        if (mask) g.clipToMask(*mask, Rect(0, 0, bounds.width(), h));
        // Upside down: the artwork's bottom edge at the top of the reflection.
        g.translate(0, bounds.height());
        g.scale(1, -1);
        if (image) g.drawImage(*image, Rect(0, 0, bounds.width(), bounds.height()));
    });
}

// ---------------------------------------------------------------------------
// The song list

int KQAudioPlayerController::numberOfRowsInSection(TableView&, int) {
    // One row per playlist entry, and none without a playlist.
    return soundFiles_ ? static_cast<int>(soundFiles_->size()) : 0;
}

std::shared_ptr<TableViewCell> KQAudioPlayerController::cellForRowAtIndexPath(TableView& table,
                                                                              const IndexPath& indexPath) {
    // Reuses cells under the "Cell" identifier and makes a new one only when none is free.
    auto cell = std::dynamic_pointer_cast<KQAudioPlayerTableViewCell>(table.dequeueReusableCell("Cell"));
    if (!cell) {
        cell = std::make_shared<KQAudioPlayerTableViewCell>(TableViewCellStyle::Default, "Cell");
        cell->setAutoresizingMask(Autoresizing::FlexibleWidth);
    }
    const int row = indexPath.row;
    std::shared_ptr<KQAudioFile> entry =
        soundFiles_ && row >= 0 && size_t(row) < soundFiles_->size() ? (*soundFiles_)[size_t(row)] : nullptr;
    char number[16];
    std::snprintf(number, sizeof number, "%d.", row + 1);
    cell->setTitle(entry ? entry->title() : "");
    cell->setNumber(number);
    cell->setDuration(entry ? entry->durationInMinutes() : "");
    // Row index 1 is numbered "2.", so odd indices are the even rows as the user counts them.
    cell->setIsEven(row % 2 != 0);
    // Marks the playing entry, the same highlight setSelectedIndex moves on visible cells.
    cell->setIsSelectedIndex(row >= 0 && unsigned(row) == selectedIndex_);
    return cell;
}

std::optional<double> KQAudioPlayerController::heightForRowAtIndexPath(TableView&, const IndexPath&) {
    // Every row is 44 points high.
    return 44.0;
}

bool KQAudioPlayerController::canEditRowAtIndexPath(TableView&, const IndexPath&) {
    // Rows cannot be edited or deleted.
    return false;
}

void KQAudioPlayerController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // The table's own selection highlight is cleared, because the playing entry is marked through
    // setIsSelectedIndex instead; the row then plays. A negative row would wrap to a large
    // unsigned value, which setSelectedIndex rejects.
    table.deselectRowAtIndexPath(indexPath, true);
    setSelectedIndex(static_cast<unsigned>(indexPath.row));
}

}  // namespace tdl
