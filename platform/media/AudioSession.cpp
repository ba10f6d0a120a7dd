/*
 * Keeps the category, activity, output volume and a weak reference to the player that started
 * last, and calls every observer through changed() after each real change. Setters return early
 * when nothing changes, so observers hear no repeats. Players report through playerStarted and
 * playerStateChanged; only the last-started player's reports notify anyone.
 */
#include "platform/media/AudioSession.h"

#include <algorithm>

#include "platform/media/AudioPlayer.h"

namespace tdl {

Singleton<AudioSession>& AudioSession::holder() {
    // Kept for the whole run: players may report while the process exits.
    static Singleton<AudioSession> s({
        .make = [] { return std::shared_ptr<AudioSession>(new AudioSession()); },
        .retire = [](AudioSession& session) { session = AudioSession(); },
        .keepInstance = true,
    });
    return s;
}

AudioSession& AudioSession::sharedInstance() {
    return *holder();
}

void AudioSession::resetSharedInstance() {
    holder().reset();
}

bool AudioSession::setCategory(const std::string& category, std::string* error) {
    if (category != AVAudioSessionCategoryPlayback && category != AVAudioSessionCategoryAmbient &&
        category != AVAudioSessionCategorySoloAmbient) {
        if (error) *error = "Unknown audio session category: " + category;
        return false;
    }
    if (category == category_) return true;
    category_ = category;
    changed();
    return true;
}

void AudioSession::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    changed();
}

std::string AudioSession::mediaRole() const {
    return category_ == AVAudioSessionCategoryPlayback ? "music" : "";
}

void AudioSession::setOutputVolume(double volume) {
    // Clamped before the comparison: setting 1.5 while the volume is already 1.0 notifies nothing.
    volume = std::clamp(volume, 0.0, 1.0);
    if (volume == outputVolume_) return;
    outputVolume_ = volume;
    changed();
}

AudioSession::PlaybackStatus AudioSession::playbackStatus() const {
    auto player = current_.lock();
    if (!player) return PlaybackStatus::Stopped;
    switch (player->playbackState()) {
        case AudioPlayer::PlaybackState::Playing:
            return PlaybackStatus::Playing;
        case AudioPlayer::PlaybackState::Paused:
            return PlaybackStatus::Paused;
        default:
            return PlaybackStatus::Stopped;
    }
}

void AudioSession::playerStarted(const std::shared_ptr<AudioPlayer>& player) {
    current_ = player;
    // Kept so that playerStateChanged can match a player by its address without locking current_.
    currentRaw_ = player.get();
    changed();
}

void AudioSession::playerStateChanged(const AudioPlayer& player) {
    if (&player != currentRaw_) return;  // only the current player's state is shown
    changed();
}

void AudioSession::changed() {
    observers_.notify();
}

}  // namespace tdl
