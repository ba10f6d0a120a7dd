/*
 * Wraps a <video> element's full-screen player: setters check the value, record it in the cached
 * state and send it through the command callbacks that are set; reads answer from that cached
 * state.
 */
#include "platform/web/WebVideoPlayer.h"

#include <algorithm>
#include <cmath>

namespace tdl {

WebVideoPlayer::WebVideoPlayer(Commands commands) : commands_(std::move(commands)) {}

float WebVideoPlayer::rate() const {
    // A paused element reports rate 0, whatever playbackRate the state holds.
    return state_.paused ? 0.f : float(state_.rate);
}

void WebVideoPlayer::setRate(float rate) {
    // NaN, infinite, zero and negative rates are ignored entirely, state and element alike, so
    // setRate(0) does not pause.
    if (!std::isfinite(rate) || rate <= 0) return;
    state_.rate = rate;
    if (commands_.setRate) commands_.setRate(rate);
}

void WebVideoPlayer::setCurrentTime(double seconds) {
    if (!std::isfinite(seconds)) return;
    // A page's element refuses negative times; the start is what a rewind past it means.
    seconds = std::max(0.0, seconds);
    state_.currentTime = seconds;
    if (commands_.setCurrentTime) commands_.setCurrentTime(seconds);
}

void WebVideoPlayer::endPlayback() {
    state_.paused = true;
    if (commands_.pauseAndExitFullScreen) commands_.pauseAndExitFullScreen();
}

void WebVideoPlayer::togglePlay() {
    if (commands_.togglePlay) commands_.togglePlay();
}

std::optional<std::string> WebVideoPlayer::currentItemURL() const {
    const std::string& src = state_.currentSrc;
    // Prefixes are tested with rfind at position 0, so only sources starting with "blob:" or
    // "data:" are excluded.
    if (src.empty() || src.rfind("blob:", 0) == 0 || src.rfind("data:", 0) == 0) return std::nullopt;
    return src;
}

}  // namespace tdl
