/*
 * Gives the first valid of three durations: the playing player's live query, the value the player
 * stored from bus messages, then the asset's own.
 */
#include "platform/media/PlayerItem.h"

namespace tdl {

std::shared_ptr<PlayerItem> PlayerItem::playerItemWithAsset(std::shared_ptr<URLAsset> asset) {
    return std::make_shared<PlayerItem>(std::move(asset));
}

MediaTime PlayerItem::duration() const {
    if (durationQuery_) {
        MediaTime t = durationQuery_();
        if (t.isValid()) return t;
    }
    if (duration_.isValid()) return duration_;
    return asset_ ? asset_->duration() : MediaTime::invalid();
}

}  // namespace tdl
