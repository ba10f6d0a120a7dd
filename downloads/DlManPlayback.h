#pragma once
// Where the file list hands media over for playing: the video-playback
// coordinator and the music player fill these hooks when they start. Each
// hook has the shape of the call the file list makes.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tdl {

class ViewController;

class DlManPlayback {
  public:
    // MPSharedDelegate::playURL(url, fromViewController, withAd) with a file URL.
    using PlayURL =
        std::function<void(const std::string& url, const std::shared_ptr<ViewController>& from, bool withAd)>;
    static PlayURL& playURL();

    // KQAudioPlayerController: the file URLs of the playlist it holds
    // (soundFiles), nullopt when it has none.
    static std::function<std::optional<std::vector<std::string>>()>& soundFiles();
    // setSelectedIndex: plays the entry of the playlist it holds.
    static std::function<void(int index)>& setSelectedIndex();
    // Stops the player's current audio player.
    static std::function<void()>& stopPlayer();
    // setSoundFiles:atPath:selectedIndex: with the file URLs of a new playlist.
    static std::function<void(const std::vector<std::string>& fileURLs, const std::string& folder,
                              int selectedIndex)>&
    setSoundFiles();
    // The music player's screen, presented modally by the file list.
    static std::function<std::shared_ptr<ViewController>()>& playerScreen();

    // Tests: forget every hook.
    static void reset();
};

}  // namespace tdl
