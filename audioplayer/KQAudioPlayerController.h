#pragma once
// The music player: one per process. It plays the entries of a playlist one
// at a time with a fresh audio player per track, with shuffle and repeat
// (off, all, one), a seek slider, the song list, the now-playing
// information and the remote-control events of the desktop's media
// controls. Its screen is built in code: artwork with its reflection (or the
// song list), an overlay with the seek slider and the mode buttons, the
// transport buttons and the volume control.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Singleton.h"
#include "platform/media/AudioPlayer.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TapOutsideDismissal.h"
#include "platform/ui/ViewController.h"

namespace tdl {

class Button;
class GestureRecognizer;
class GradientView;
class Image;
class ImageView;
class KQAudioFile;
class Label;
class Slider;
class Toolbar;
class View;
class VolumeView;

class KQAudioPlayerController : public ViewController,
                                public AudioPlayerDelegate,
                                public TableViewDataSource,
                                public TableViewDelegate,
                                public AlertViewDelegate {
  public:
    using Playlist = std::vector<std::shared_ptr<KQAudioFile>>;

    // Made on first use (no playlist, path "/", index 0) under a lock.
    static std::shared_ptr<KQAudioPlayerController> sharedInstance();
    static bool sharedInstanceExist();
    // Destroys the shared player (tests): the next sharedInstance makes a new one.
    static void resetSharedInstance();
    // Fills the file list's hooks for Play on an audio file with the shared player's calls.
    static void installFileListHooks();

    // initWithSoundFiles:atPath:andSelectedIndex:; prepares the entry's player
    // without starting it. The playlist may be absent (nullopt).
    static std::shared_ptr<KQAudioPlayerController> create(std::optional<Playlist> soundFiles,
                                                           std::string path, unsigned selectedIndex);
    // Only sets the fields; create does the rest.
    KQAudioPlayerController(std::optional<Playlist> soundFiles, std::string path, unsigned selectedIndex);
    ~KQAudioPlayerController() override;
    const char* className() const override { return "KQAudioPlayerController"; }

    // --- the playlist ---
    // Replaces the playlist and starts the entry at index.
    void setSoundFiles(Playlist soundFiles, std::string path, unsigned selectedIndex);
    // Plays the entry at index; an index past the end is ignored.
    void setSelectedIndex(unsigned index);
    // Plain setters: playback and screen are not touched.
    void setSoundFiles(std::optional<Playlist> soundFiles) { soundFiles_ = std::move(soundFiles); }
    void setSoundFilesPath(std::string path) { soundFilesPath_ = std::move(path); }
    const std::optional<Playlist>& soundFiles() const { return soundFiles_; }
    const std::string& soundFilesPath() const { return soundFilesPath_; }
    unsigned selectedIndex() const { return selectedIndex_; }
    const std::shared_ptr<AudioPlayer>& player() const { return player_; }

    // --- playback ---
    void play();
    void next();
    void previous();
    bool canGoToNextTrack() const;
    bool canGoToPreviousTrack() const;
    void toggleShuffle();
    void toggleRepeat();
    bool shuffle() const { return shuffle_; }
    bool repeatAll() const { return repeatAll_; }
    bool repeatOne() const { return repeatOne_; }
    // Where shuffle draws its numbers (the C library's rand by default).
    void setRandomSource(std::function<unsigned()> source) { random_ = std::move(source); }

    // --- refreshes ---
    void progressSliderMoved(Slider& slider);
    void updateViewForPlayerInfo(const std::shared_ptr<AudioPlayer>& p);
    void updateViewForPlayerState(const std::shared_ptr<AudioPlayer>& p);
    void updateCurrentTimeForPlayer(const std::shared_ptr<AudioPlayer>& p);
    void updateCurrentTime();
    bool hasUpdateTimer() const { return updateTimer_ != nullptr; }
    // The screen's view is in a window.
    bool isShown();

    // --- the screen ---
    void showSongFiles();
    void showOverlayView();
    void dismissAudioPlayer();
    // The lower part of v's image upside down, fading out downwards; nullptr
    // for a zero height.
    std::shared_ptr<Image> reflectedImage(ImageView& v, unsigned height);

    // --- the platform's calls ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidUnload();
    ModalPresentationStyle modalPresentationStyle() const override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const override;
    bool canBecomeFirstResponder() const override { return true; }
    void remoteControlReceivedWithEvent(const Event& event) override;

    // AudioPlayerDelegate
    void audioPlayerDidFinishPlaying(AudioPlayer& player, bool successfully) override;
    void audioPlayerDurationDidChange(AudioPlayer& player) override;
    void audioPlayerDecodeErrorDidOccur(AudioPlayer& player, const std::string& error) override;
    void audioPlayerBeginInterruption(AudioPlayer& player) override;
    void audioPlayerEndInterruption(AudioPlayer& player) override;

    // The song list
    int numberOfSectionsInTableView(TableView&) override { return 1; }
    int numberOfRowsInSection(TableView&, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    bool canEditRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) override;

    // --- views (tests and the refreshes; nullptr until built) ---
    const std::shared_ptr<Button>& toggleButton() const { return toggleButton_; }
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<Label>& artistLabel() const { return artistLabel_; }
    const std::shared_ptr<Label>& albumLabel() const { return albumLabel_; }
    const std::shared_ptr<View>& containerView() const { return containerView_; }
    const std::shared_ptr<ImageView>& artworkView() const { return artworkView_; }
    const std::shared_ptr<ImageView>& reflectionView() const { return reflectionView_; }
    const std::shared_ptr<TableView>& songTableView() const { return songTableView_; }
    const std::shared_ptr<GradientView>& gradientLayer() const { return gradientLayer_; }
    const std::shared_ptr<Button>& playButton() const { return playButton_; }
    const std::shared_ptr<Button>& pauseButton() const { return pauseButton_; }
    const std::shared_ptr<Button>& nextButton() const { return nextButton_; }
    const std::shared_ptr<Button>& previousButton() const { return previousButton_; }
    const std::shared_ptr<VolumeView>& volumeSlider() const { return volumeSlider_; }
    const std::shared_ptr<View>& overlayView() const { return overlayView_; }
    const std::shared_ptr<Slider>& progressSlider() const { return progressSlider_; }
    const std::shared_ptr<Label>& indexLabel() const { return indexLabel_; }
    const std::shared_ptr<Label>& currentTimeLabel() const { return currentTime_; }
    const std::shared_ptr<Label>& durationLabel() const { return duration_; }
    const std::shared_ptr<Button>& repeatButton() const { return repeatButton_; }
    const std::shared_ptr<Button>& shuffleButton() const { return shuffleButton_; }

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<KQAudioPlayerController>& holder();
    // The entry at selectedIndex; nullptr when there is none.
    std::shared_ptr<KQAudioFile> currentEntry() const;
    // Makes the audio player of the entry at selectedIndex (absent when it
    // cannot be opened, with the error logged).
    std::shared_ptr<AudioPlayer> makeAudioPlayer();
    void refresh();
    void invalidateTimer();
    std::weak_ptr<AudioPlayerDelegate> weakDelegate();

    std::optional<Playlist> soundFiles_;
    std::string soundFilesPath_;
    unsigned selectedIndex_ = 0;
    std::shared_ptr<AudioPlayer> player_;
    std::shared_ptr<Timer> updateTimer_;
    bool shuffle_ = false, repeatAll_ = false, repeatOne_ = false;
    std::function<unsigned()> random_;
    // A tap beside the screen closes it; the artwork's tap shows the overlay.
    TapOutsideDismissal tapOutside_{TapOutsideDismissal::Removal::BeforeDismissing};
    std::shared_ptr<GestureRecognizer> tap_;

    std::shared_ptr<Button> toggleButton_;
    std::shared_ptr<Toolbar> toolbar_;
    std::shared_ptr<Label> titleLabel_, artistLabel_, albumLabel_;
    std::shared_ptr<View> containerView_;
    std::shared_ptr<ImageView> artworkView_, reflectionView_;
    std::shared_ptr<TableView> songTableView_;
    std::shared_ptr<GradientView> gradientLayer_;
    std::shared_ptr<ImageView> barView_;
    std::shared_ptr<Button> playButton_, pauseButton_, nextButton_, previousButton_;
    std::shared_ptr<VolumeView> volumeSlider_;
    std::shared_ptr<View> overlayView_;
    std::shared_ptr<Slider> progressSlider_;
    std::shared_ptr<Label> indexLabel_, currentTime_, duration_;
    std::shared_ptr<Button> repeatButton_, shuffleButton_;
};

}  // namespace tdl
