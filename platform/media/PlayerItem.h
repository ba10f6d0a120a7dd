#pragma once
// What a Player plays: an asset, with the readiness and duration that the
// player finds out while opening it.
#include <functional>
#include <memory>
#include <optional>

#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/media/URLAsset.h"

namespace tdl {

class PlayerItem {
  public:
    // Platform numbers are kept.
    enum class Status { Unknown = 0, ReadyToPlay = 1, Failed = 2 };

    static std::shared_ptr<PlayerItem> playerItemWithAsset(std::shared_ptr<URLAsset> asset);
    explicit PlayerItem(std::shared_ptr<URLAsset> asset) : asset_(std::move(asset)) {}

    const std::shared_ptr<URLAsset>& asset() const { return asset_; }
    // Main thread (the player that plays the item sets them).
    Status status() const { return status_; }
    const std::optional<MediaError>& error() const { return error_; }
    // What the player that plays the item reads, else the asset's duration
    // once loaded; invalid before either knows.
    MediaTime duration() const;

  private:
    friend class Player;
    std::shared_ptr<URLAsset> asset_;
    Status status_ = Status::Unknown;
    std::optional<MediaError> error_;
    MediaTime duration_ = MediaTime::invalid();
    // Asks the player playing the item (set and cleared by the player).
    std::function<MediaTime()> durationQuery_;
};

}  // namespace tdl
