#pragma once
// Stills of an asset's video: the first frame, turned upright by the file's
// orientation and fitted into a maximum size. Only the time zero is
// generated; other times fail.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/media/URLAsset.h"

namespace tdl {

class Image;

class AssetImageGenerator : public std::enable_shared_from_this<AssetImageGenerator> {
  public:
    // Platform numbers are kept.
    enum class Result { Succeeded = 0, Failed = 1, Cancelled = 2 };
    using Handler = std::function<void(MediaTime requestedTime, std::shared_ptr<Image> image, Result result,
                                       std::optional<MediaError> error)>;

    static std::shared_ptr<AssetImageGenerator> assetImageGeneratorWithAsset(std::shared_ptr<URLAsset> asset);
    explicit AssetImageGenerator(std::shared_ptr<URLAsset> asset) : asset_(std::move(asset)) {}

    const std::shared_ptr<URLAsset>& asset() const { return asset_; }
    // Frames are always turned upright; the setting is kept for callers that read it.
    bool appliesPreferredTrackTransform() const { return appliesTransform_; }
    void setAppliesPreferredTrackTransform(bool on) { appliesTransform_ = on; }
    // Points; zero: the frame's own size.
    Size maximumSize() const { return maximumSize_; }
    void setMaximumSize(Size size) { maximumSize_ = size; }

    // The still at a time, now (nullptr when there is none).
    std::shared_ptr<Image> copyImageAtTime(MediaTime time, MediaError* error = nullptr) const;
    // One still per time, made on a worker thread; the handler runs on the
    // main thread for each, in order.
    void generateImagesAsynchronously(std::vector<MediaTime> times, Handler handler);
    // Requests not yet made end as cancelled.
    void cancelAllImageGeneration();

    // The longest one still may take, in seconds.
    static constexpr double StillTimeout = 10.0;

  private:
    std::shared_ptr<URLAsset> asset_;
    bool appliesTransform_ = false;
    Size maximumSize_;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace tdl
