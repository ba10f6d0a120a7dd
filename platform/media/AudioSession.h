#pragma once
// The application's audio session. On the desktop a category only decides
// the role the sound server is told for our streams: "Playback" is a film's
// or music's sound ("video" or "music" role), the others are refused.
#include <string>

namespace tdl {

inline constexpr const char* AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline constexpr const char* AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline constexpr const char* AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";

class AudioSession {
  public:
    static AudioSession& sharedInstance();
    // Tests: back to the default category.
    static void resetShared();

    // False with a reason in error (when given) for a category the desktop has no meaning for.
    bool setCategory(const std::string& category, std::string* error = nullptr);
    const std::string& category() const { return category_; }

  private:
    std::string category_ = AVAudioSessionCategorySoloAmbient;
};

}  // namespace tdl
