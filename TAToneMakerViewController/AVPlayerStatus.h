#pragma once
// Three readings of a player in seconds, as the ringtone maker uses them.
#include "platform/media/Player.h"

namespace tdl::AVPlayerStatus {

// True while the player's rate is not 0.
bool isPlaying(const Player& player);
// The current item's duration in single precision (value and time scale each
// taken as single precision); 0 without an item or a known duration.
float duration(const Player& player);
// The player's current time in single precision, likewise.
float currentPlaybackTime(const Player& player);

}  // namespace tdl::AVPlayerStatus
