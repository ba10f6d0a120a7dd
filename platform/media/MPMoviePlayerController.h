#pragma once
// The movie player: plays a file or http(s) address through MoviePipeline,
// keeps the playback and load states and posts the player notifications of
// MoviePlayerTypes.h. Its view holds the video surface and the full-screen
// controls overlay (tag 1003). Seeks before the start go to 0; a film that
// reached its end reports its duration as the current time until the next seek.
// Create with std::make_shared; main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/PlistValue.h"
#include "platform/foundation/URL.h"
#include "platform/media/MoviePlayerTypes.h"

namespace tdl {

class MoviePipeline;
class MPFullScreenVideoOverlay;
class Timer;
class VideoFrameSource;
class VideoSurfaceView;
class View;

class MPMoviePlayerController : public std::enable_shared_from_this<MPMoviePlayerController> {
  public:
    static constexpr float kMinimumRate = 0.5f;
    static constexpr float kMaximumRate = 2.5f;

    explicit MPMoviePlayerController(URL contentURL);
    ~MPMoviePlayerController();
    MPMoviePlayerController(const MPMoviePlayerController&) = delete;
    MPMoviePlayerController& operator=(const MPMoviePlayerController&) = delete;

    const URL& contentURL() const { return contentURL_; }
    MPMovieSourceType movieSourceType() const { return sourceType_; }
    void setMovieSourceType(MPMovieSourceType type) { sourceType_ = type; }
    bool useApplicationAudioSession() const { return useApplicationAudioSession_; }
    void setUseApplicationAudioSession(bool on) { useApplicationAudioSession_ = on; }
    bool shouldAutoplay() const { return shouldAutoplay_; }
    void setShouldAutoplay(bool on) { shouldAutoplay_ = on; }

    // Starts loading; playing starts by itself once loaded when shouldAutoplay.
    void prepareToPlay();
    bool isPreparedToPlay() const;
    void play();
    void pause();
    // Stops and posts the finish notification with reason (once per start).
    void finish(MPMovieFinishReason reason);
    // Stops without a finish notification.
    void stop();

    MPMoviePlaybackState playbackState() const { return state_; }
    unsigned loadState() const { return loadState_; }
    // Seconds; 0 while unknown.
    double duration() const;
    double currentPlaybackTime() const;
    // Negative targets go to 0; the current rate is kept.
    void setCurrentPlaybackTime(double seconds);
    float currentPlaybackRate() const { return rate_; }
    // Kept within kMinimumRate..kMaximumRate, pitch unchanged. Applying a rate
    // is a seek in GStreamer; it changes no playback state.
    void setCurrentPlaybackRate(float rate);
    // The video's size in pixels once a frame arrived.
    Size naturalSize() const;

    // The player's view (made on first use): video surface and overlay.
    std::shared_ptr<View> view();
    std::shared_ptr<MPFullScreenVideoOverlay> overlay();
    std::shared_ptr<VideoSurfaceView> videoSurface();
    const std::shared_ptr<VideoFrameSource>& frames() const { return frames_; }

    // The "Cookie" header for an address (the web view's cookies); the program installs it.
    static void setCookieProvider(std::function<std::string(const URL&)> provider);

  private:
    void setPlaybackState(MPMoviePlaybackState state);
    void setLoadState(unsigned state);
    void post(const char* name, PlistValue userInfo = {});
    void onPrerolled();
    void onPlaying();
    void onEndOfStream();
    void onError(const std::string& message);
    void onBuffering(int percent);

    URL contentURL_;
    MPMovieSourceType sourceType_ = MPMovieSourceType::Unknown;
    bool useApplicationAudioSession_ = true;
    bool shouldAutoplay_ = true;
    std::shared_ptr<VideoFrameSource> frames_;
    std::unique_ptr<MoviePipeline> pipeline_;
    MPMoviePlaybackState state_ = MPMoviePlaybackState::Stopped;
    unsigned loadState_ = MPMovieLoadState::Unknown;
    bool wantsPlay_ = false;
    bool atEnd_ = false;
    bool finished_ = false;
    bool buffering_ = false;
    std::optional<double> startAt_;    // a seek asked for before the film was loaded
    std::optional<double> stoppedAt_;  // where a finish other than the end left the film
    float rate_ = 1.0f;
    mutable double knownDuration_ = 0;
    std::shared_ptr<View> view_;
    std::shared_ptr<VideoSurfaceView> surface_;
    std::shared_ptr<MPFullScreenVideoOverlay> overlay_;
};

}  // namespace tdl
