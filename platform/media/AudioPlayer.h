#pragma once
// Plays one audio file (a GStreamer playbin without video): made from a file
// address and prerolled at once, so that an unplayable file is reported at
// creation and the duration is known; play, pause, stop, position, volume,
// loops, and a delegate told of the end, of decode errors and of
// interruptions (the sound server corking the stream for a call). Main
// thread only.
#include <gst/gst.h>

#include <memory>
#include <string>

#include "platform/media/GstSupport.h"

namespace tdl {

class AudioPlayer;

class AudioPlayerDelegate {
  public:
    virtual ~AudioPlayerDelegate() = default;
    // The end of the file, or playback stopped by an error (successfully false).
    virtual void audioPlayerDidFinishPlaying(AudioPlayer& player, bool successfully) {
        (void)player;
        (void)successfully;
    }
    // The file's data could not be decoded while playing.
    virtual void audioPlayerDecodeErrorDidOccur(AudioPlayer& player, const std::string& error) {
        (void)player;
        (void)error;
    }
    // The length became known or changed while playing (duration() has it).
    virtual void audioPlayerDurationDidChange(AudioPlayer& player) { (void)player; }
    // The sound server took the stream away (the player is paused now) and gave it back.
    virtual void audioPlayerBeginInterruption(AudioPlayer& player) { (void)player; }
    virtual void audioPlayerEndInterruption(AudioPlayer& player) { (void)player; }
};

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
  public:
    enum class PlaybackState { Stopped, Playing, Paused };
    // What the user is told of a file that does not open (songs and films alike).
    static constexpr const char* kCannotBePlayedText = "The file cannot be played.";

    // Opens a file address (or a path) and prerolls it, waiting a bounded
    // time. nullptr, with the reason in error, when the file cannot be played.
    static std::shared_ptr<AudioPlayer> createWithContentsOfURL(const std::string& url, std::string* error);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Prerolls again after a stop; true when ready to play.
    bool prepareToPlay();
    // Starts or resumes; false when playback cannot start.
    bool play();
    void pause();
    // Releases the output; the position is kept for the next play.
    void stop();
    bool isPlaying() const { return state_ == PlaybackState::Playing; }
    PlaybackState playbackState() const { return state_; }

    // Seconds.
    double currentTime() const;
    void setCurrentTime(double seconds);
    double duration() const { return duration_; }
    // The player's own volume, 0..1; the session's output volume applies after it.
    double volume() const { return volume_; }
    void setVolume(double volume);
    // Extra times the file plays after the first; -1 repeats until stopped.
    int numberOfLoops() const { return numberOfLoops_; }
    void setNumberOfLoops(int loops);
    // The address the player was made with.
    const std::string& url() const { return url_; }

    void setDelegate(std::weak_ptr<AudioPlayerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<AudioPlayerDelegate> delegate() const { return delegate_.lock(); }

    // Tests and benchmarks: a gst-launch description of the sink new players
    // use ("fakesink sync=true"); empty chooses the desktop's sound server.
    static void setOutputSinkDescription(std::string description);
    // Tests and benchmarks: the playbin (not owned by the caller).
    GstElement* pipeline() const { return pipeline_.get(); }
    // Tests: the element that applies the session's output volume.
    GstElement* outputVolumeElement() const { return outputVolume_.get(); }

  private:
    explicit AudioPlayer(std::string url);
    bool preroll(std::string* error);
    void teardown();
    void watchBus();
    void seekTo(double seconds);
    void readDuration();
    void changeState(PlaybackState state);
    void applyOutputVolume();
    static gboolean onBusMessage(GstBus* bus, GstMessage* message, gpointer data);
    void handleMessage(GstMessage* message);

    std::string url_;
    std::string uri_;
    GstElementPtr pipeline_;
    GstElementPtr outputVolume_;
    unsigned busWatch_ = 0;
    bool prepared_ = false;
    bool interrupted_ = false;
    PlaybackState state_ = PlaybackState::Stopped;
    double duration_ = 0;
    bool durationFromFile_ = false;  // duration_ is the file's own measure, not GStreamer's
    double resumeAt_ = 0;            // position kept while not prerolled
    double volume_ = 1.0;
    int numberOfLoops_ = 0;
    int loopsLeft_ = 0;
    std::weak_ptr<AudioPlayerDelegate> delegate_;
};

}  // namespace tdl
