/*
 * Keeps the process's now-playing information and next/previous flags, reached through
 * defaultCenter, and reports each change to every observer through changed. setNowPlayingInfo
 * notifies on every call, even when given equal information.
 */
#include "platform/media/NowPlayingInfoCenter.h"

namespace tdl {

Singleton<NowPlayingInfoCenter>& NowPlayingInfoCenter::holder() {
    // The retire hook calls reset, which clears the information, the flags and the observers
    // together.
    static Singleton<NowPlayingInfoCenter> s({
        .make = [] { return std::shared_ptr<NowPlayingInfoCenter>(new NowPlayingInfoCenter()); },
        .retire = [](NowPlayingInfoCenter& center) { center.reset(); },
        .keepInstance = true,
    });
    return s;
}

NowPlayingInfoCenter& NowPlayingInfoCenter::defaultCenter() {
    return *holder();
}

void NowPlayingInfoCenter::reset() {
    info_.reset();
    canGoNext_ = canGoPrevious_ = false;
    observers_.clear();
}

void NowPlayingInfoCenter::setNowPlayingInfo(std::optional<NowPlayingInfo> info) {
    info_ = std::move(info);
    changed();
}

void NowPlayingInfoCenter::setTrackNavigation(bool canGoNext, bool canGoPrevious) {
    // Unchanged flags return early, so observers hear nothing for a repeated call.
    if (canGoNext == canGoNext_ && canGoPrevious == canGoPrevious_) return;
    canGoNext_ = canGoNext;
    canGoPrevious_ = canGoPrevious;
    changed();
}

void NowPlayingInfoCenter::changed() {
    observers_.notify();
}

}  // namespace tdl
