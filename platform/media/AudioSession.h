#pragma once
// The application's audio session. On the desktop a category only decides
// the role the sound server is told for our streams: "Playback" is a film's
// or music's sound ("video" or "music" role), the others are refused. The
// session also holds the program's own output volume that the volume view
// moves, and the player the desktop's media controls show. One per process.
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/ObserverList.h"
#include "platform/foundation/Singleton.h"

namespace tdl {

class AudioPlayer;

inline constexpr const char* AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline constexpr const char* AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline constexpr const char* AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";

class AudioSession {
  public:
    enum class PlaybackStatus { Stopped, Playing, Paused };

    static AudioSession& sharedInstance();
    // Tests: the default category, inactive, full volume, no current player, no observers.
    static void resetSharedInstance();

    // False with a reason in error (when given) for a category the desktop has no meaning for.
    bool setCategory(const std::string& category, std::string* error = nullptr);
    const std::string& category() const { return category_; }
    bool isActive() const { return active_; }
    void setActive(bool active);
    // The sound server's role of the music player's streams: "music" in the
    // playback category, "" otherwise.
    std::string mediaRole() const;

    // 0..1, applied after each audio player's own volume; players made later take it too.
    double outputVolume() const { return outputVolume_; }
    void setOutputVolume(double volume);

    // The audio player that started last, while it lives.
    std::shared_ptr<AudioPlayer> currentPlayer() const { return current_.lock(); }
    // Playing or paused as the current player is; stopped without one.
    PlaybackStatus playbackStatus() const;
    // Audio players report here when they start, pause, stop or go away.
    void playerStarted(const std::shared_ptr<AudioPlayer>& player);
    void playerStateChanged(const AudioPlayer& player);

    // Observers hear every change of category, activity, volume or playback status.
    void addObserver(const void* owner, std::function<void()> fn) { observers_.add(owner, std::move(fn)); }
    void removeObserver(const void* owner) { observers_.remove(owner); }

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<AudioSession>& holder();
    AudioSession() = default;
    void changed();

    std::string category_ = AVAudioSessionCategorySoloAmbient;
    bool active_ = false;
    double outputVolume_ = 1.0;
    std::weak_ptr<AudioPlayer> current_;
    const AudioPlayer* currentRaw_ = nullptr;  // identity only, never dereferenced
    ObserverList observers_;
};

}  // namespace tdl
