/*
 * Reads a player's rate, its current item's duration and its current time, turning a media time
 * into seconds as value over time scale and an invalid time into 0.
 */
#include "TAToneMakerViewController/AVPlayerStatus.h"

namespace tdl::AVPlayerStatus {

namespace {
float seconds(MediaTime t) {
    if (!t.isValid()) return 0;
    return float(t.value) / float(t.timescale);
}
}  // namespace

bool isPlaying(const Player& player) {
    return player.rate() != 0;
}

float duration(const Player& player) {
    if (!player.currentItem()) return 0;
    return seconds(player.currentItem()->duration());
}

float currentPlaybackTime(const Player& player) {
    return seconds(player.currentTime());
}

}  // namespace tdl::AVPlayerStatus
