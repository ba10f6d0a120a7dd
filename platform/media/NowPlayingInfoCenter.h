#pragma once
// What the desktop's media controls and lock screen show about the track
// playing: its title, length and artwork, and whether the controls may ask
// for the next or the previous track. The program sets it; the MPRIS
// service shows it. One per process.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/ObserverList.h"
#include "platform/foundation/Singleton.h"

namespace tdl {

class Image;

// The now-playing dictionary's keys, each optional as in a dictionary.
struct NowPlayingInfo {
    std::optional<std::string> title;        // MPMediaItemPropertyTitle
    std::optional<double> playbackDuration;  // MPMediaItemPropertyPlaybackDuration, seconds
    std::shared_ptr<const Image> artwork;    // MPMediaItemPropertyArtwork
};

class NowPlayingInfoCenter {
  public:
    static NowPlayingInfoCenter& defaultCenter();
    // Tests: nothing playing, no navigation, no observers.
    void reset();

    const std::optional<NowPlayingInfo>& nowPlayingInfo() const { return info_; }
    // nullopt removes the information (nothing is shown as playing).
    void setNowPlayingInfo(std::optional<NowPlayingInfo> info);

    bool canGoNext() const { return canGoNext_; }
    bool canGoPrevious() const { return canGoPrevious_; }
    void setTrackNavigation(bool canGoNext, bool canGoPrevious);

    // Observers hear every change.
    void addObserver(const void* owner, std::function<void()> fn) { observers_.add(owner, std::move(fn)); }
    void removeObserver(const void* owner) { observers_.remove(owner); }

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<NowPlayingInfoCenter>& holder();
    NowPlayingInfoCenter() = default;
    void changed();

    std::optional<NowPlayingInfo> info_;
    bool canGoNext_ = false;
    bool canGoPrevious_ = false;
    ObserverList observers_;
};

}  // namespace tdl
