/*
 * Makes stills from a local file's first video frame. copyImageAtTime checks the asset and the
 * time, bounds the longer side by the maximum size, and wraps the decoded RGBA pixels in an Image;
 * it reports failures with codes 1 to 3 in one error domain. generateImagesAsynchronously calls it
 * for each time on a worker and posts each outcome to the main thread. cancelAllImageGeneration
 * sets and then replaces a shared flag, so requests still waiting end as cancelled.
 */
#include "platform/media/AssetImageGenerator.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/foundation/Background.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/VideoThumbnail.h"
#include "platform/ui/Image.h"

namespace tdl {

namespace {
constexpr const char* kErrorDomain = "TarskDLImageGeneratorErrorDomain";
}

std::shared_ptr<AssetImageGenerator> AssetImageGenerator::assetImageGeneratorWithAsset(
    std::shared_ptr<URLAsset> asset) {
    return std::make_shared<AssetImageGenerator>(std::move(asset));
}

std::shared_ptr<Image> AssetImageGenerator::copyImageAtTime(MediaTime time, MediaError* error) const {
    // fail fills error only when the caller passed one, so with a null error the call just yields
    // nullptr.
    auto fail = [&](int code, const char* text) -> std::shared_ptr<Image> {
        if (error) *error = MediaError{kErrorDomain, code, text};
        return nullptr;
    };
    if (!asset_ || !asset_->url().isFileURL()) return fail(1, "The media is not a file");
    if (time.nanoseconds() != 0) return fail(2, "Only the first frame can be made");
    double side = std::max(maximumSize_.width, maximumSize_.height);
    // The longer side of the maximum size bounds the frame; for example, 320.6 by 200 gives 320,
    // and a zero size falls back to 4096.
    int maxSide = side > 0 ? static_cast<int>(std::floor(side)) : 4096;
    auto frame = VideoThumbnail::firstFrame(asset_->url().path(), maxSide, StillTimeout);
    if (!frame) return fail(3, "The media has no picture");
    return Image::fromRGBA(frame->width, frame->height, std::move(frame->rgba));
}

void AssetImageGenerator::generateImagesAsynchronously(std::vector<MediaTime> times, Handler handler) {
    // The batch keeps its own flag pointer. A later cancel still sets this flag, while batches
    // started after the cancel get a fresh one.
    auto cancelled = cancelled_;
    auto failed = [times, handler](const std::string& why) {
        if (!handler) return;
        for (MediaTime t : times)
            handler(t, nullptr, Result::Failed,
                    MediaError{kErrorDomain, 4, "No worker to make the picture: " + why});
    };
    runInBackground(
        [self = shared_from_this(), times = std::move(times), handler = std::move(handler), cancelled] {
            for (MediaTime t : times) {
                // The flag is checked before each time, so a cancel only stops times that have not
                // started yet.
                if (*cancelled) {
                    dispatchMain([handler, t] {
                        if (handler) handler(t, nullptr, Result::Cancelled, std::nullopt);
                    });
                    continue;
                }
                MediaError error;
                auto image = self->copyImageAtTime(t, &error);
                dispatchMain([handler, t, image, error] {
                    if (!handler) return;
                    if (image)
                        handler(t, image, Result::Succeeded, std::nullopt);
                    else
                        handler(t, nullptr, Result::Failed, error);
                });
            }
        },
        nullptr, std::move(failed));
}

void AssetImageGenerator::cancelAllImageGeneration() {
    *cancelled_ = true;
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
}

}  // namespace tdl
