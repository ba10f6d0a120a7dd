#include "platform/media/NowPlayingInfoCenter.h"

namespace tdl {

NowPlayingInfoCenter& NowPlayingInfoCenter::defaultCenter() {
    static auto* center = new NowPlayingInfoCenter();
    return *center;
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
    if (canGoNext == canGoNext_ && canGoPrevious == canGoPrevious_) return;
    canGoNext_ = canGoNext;
    canGoPrevious_ = canGoPrevious;
    changed();
}

void NowPlayingInfoCenter::changed() {
    observers_.notify();
}

}  // namespace tdl
