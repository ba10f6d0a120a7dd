#include "platform/media/AudioSession.h"

namespace tdl {

AudioSession& AudioSession::sharedInstance() {
    static auto* session = new AudioSession();
    return *session;
}

void AudioSession::resetShared() {
    sharedInstance() = AudioSession();
}

bool AudioSession::setCategory(const std::string& category, std::string* error) {
    if (category != AVAudioSessionCategoryPlayback && category != AVAudioSessionCategoryAmbient &&
        category != AVAudioSessionCategorySoloAmbient) {
        if (error) *error = "Unknown audio session category: " + category;
        return false;
    }
    category_ = category;
    return true;
}

}  // namespace tdl
