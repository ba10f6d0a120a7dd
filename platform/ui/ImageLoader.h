#pragma once
// Loads an image from an address into an ImageView: the placeholder shows at
// once, the decoded image replaces it when it arrives, a failed load keeps the
// placeholder. A later load (or cancel) on the same view supersedes an earlier
// one, whose result is dropped. Fetch and decoding run off the main thread.
#include <functional>
#include <memory>
#include <string>

#include "platform/net/BackgroundFetch.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace tdl {

class ImageLoader {
  public:
    // The image, or nullptr when the load failed. Called on the main thread, only for the load still current.
    using Completion = std::function<void(const std::shared_ptr<Image>& image)>;

    static constexpr double kTimeout = 30;  // seconds

    // Main thread. The view must be owned by a shared_ptr (as views in a tree are); one
    // that is not only gets the placeholder. An image fetched before comes from memory at once.
    static void loadImage(ImageView& view, const std::string& url, std::shared_ptr<Image> placeholder,
                          Completion done = {});
    // Drops the view's pending load, if any; its image stays as it is.
    static void cancel(ImageView& view);
    // True while a load for the view is pending.
    static bool isLoading(const ImageView& view);

    // Without a view: fetches and decodes, then calls done on the main thread (nullptr on failure).
    static std::shared_ptr<BackgroundFetch> fetchImage(const std::string& url, Completion done,
                                                       double timeoutSeconds = kTimeout);

    // Forgets the images kept in memory (tests; memory warnings).
    static void clearMemoryCache();
};

}  // namespace tdl
