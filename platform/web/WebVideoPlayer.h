#pragma once
// The player object of a page's <video> element while it plays full screen:
// its rate (playbackRate, pitch kept), current time, source, and the end of
// its full-screen playback. Reads answer from the state the page last
// reported, so they never wait for the page; writes go to the element.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tdl {

struct WebVideoState {
    double rate = 0;  // 0 while paused, as a player reports it
    double currentTime = 0;
    double duration = 0;
    bool paused = true;
    std::string currentSrc;
};

class WebVideoPlayer {
  public:
    // What the player sends to the element (the engine's bridge).
    struct Commands {
        std::function<void(double rate)> setRate;
        std::function<void(double seconds)> setCurrentTime;
        std::function<void()> pauseAndExitFullScreen;
        std::function<void()> togglePlay;
    };
    explicit WebVideoPlayer(Commands commands);

    // The playing rate: 0 while paused, else the element's playbackRate.
    float rate() const;
    // Sets playbackRate with the pitch kept; a paused element stays paused.
    void setRate(float rate);
    double currentTime() const { return state_.currentTime; }
    void setCurrentTime(double seconds);
    // Pauses the element and leaves full screen.
    void endPlayback();
    void togglePlay();
    // The address of the current item; none for a "blob:" or data source or no source.
    std::optional<std::string> currentItemURL() const;

    const WebVideoState& state() const { return state_; }
    // The engine reports the element's state.
    void update(const WebVideoState& state) { state_ = state; }

  private:
    Commands commands_;
    WebVideoState state_;
};

}  // namespace tdl
