/*
 * Keeps two main-thread tables: the pending load for each ImageView, keyed by the view's address,
 * and a least-recently-used cache of decoded images keyed by URL. loadImage answers a cache hit at
 * once; otherwise it shows the placeholder, starts fetchImage and records the fetch. The
 * completion applies the image only while that fetch is still the view's entry, so after cancel or
 * a newer load a late result finds no match and is dropped.
 */
#include "platform/ui/ImageLoader.h"

#include <list>
#include <map>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace tdl {

namespace {

// Everything below is touched on the main thread only.
struct PendingLoad {
    // Weak, so a pending load does not keep its view alive; expiry is what forgetDeadViews looks
    // for.
    std::weak_ptr<View> view;
    std::shared_ptr<BackgroundFetch> fetch;
};

std::map<const ImageView*, PendingLoad>& pendingLoads() {
    static std::map<const ImageView*, PendingLoad> loads;
    return loads;
}

// A few recently loaded images by address, so that reused table cells do not
// fetch the same icon again.
class MemoryCache {
  public:
    // Past this count each insert evicts the least recently used entry: the 101st distinct address
    // pushes out the one found or inserted longest ago.
    static constexpr size_t kCapacity = 100;

    std::shared_ptr<Image> find(const std::string& url) {
        auto it = index_.find(url);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
    }
    void insert(const std::string& url, std::shared_ptr<Image> image) {
        // Reinserting an address drops its old entry first, so each address is in the cache at
        // most once.
        if (auto it = index_.find(url); it != index_.end()) {
            order_.erase(it->second);
            index_.erase(it);
        }
        order_.emplace_front(url, std::move(image));
        index_[url] = order_.begin();
        if (order_.size() > kCapacity) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }
    void clear() {
        index_.clear();
        order_.clear();
    }

  private:
    using Entry = std::pair<std::string, std::shared_ptr<Image>>;
    std::list<Entry> order_;
    std::map<std::string, std::list<Entry>::iterator> index_;
};

MemoryCache& memoryCache() {
    static MemoryCache cache;
    return cache;
}

void forgetDeadViews() {
    auto& loads = pendingLoads();
    for (auto it = loads.begin(); it != loads.end();) {
        if (it->second.view.expired()) {
            it->second.fetch->cancel();
            it = loads.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

std::shared_ptr<BackgroundFetch> ImageLoader::fetchImage(const std::string& url, Completion done,
                                                         double timeoutSeconds) {
    // Decoded on the worker; handed over with the completion.
    auto decoded = std::make_shared<std::shared_ptr<Image>>();
    auto decode = [decoded](FetchResult& result) {
        if (result.completed() && result.isSuccessStatus()) *decoded = Image::fromBytes(result.body);
        result.body.clear();  // not needed on the main thread
    };
    auto deliver = [decoded, url, done = std::move(done)](FetchResult) {
        // Only a decoded image is cached; a failed fetch or an undecodable body passes nullptr to
        // done and leaves the cache as it was.
        if (*decoded) memoryCache().insert(url, *decoded);
        if (done) done(*decoded);
    };
    return BackgroundFetch::start(FetchRequest(url, timeoutSeconds), std::move(deliver), std::move(decode));
}

void ImageLoader::loadImage(ImageView& view, const std::string& url, std::shared_ptr<Image> placeholder,
                            Completion done) {
    // Cancelling first makes this call supersede any earlier load on the view, even when the cache
    // answers below.
    cancel(view);
    // Cancels and drops entries whose view has gone, so the table does not keep them.
    forgetDeadViews();

    // A cache hit records no pending load, so isLoading is false right after it.
    if (auto cached = memoryCache().find(url)) {
        view.setImage(cached);
        if (done) done(cached);
        return;
    }
    view.setImage(std::move(placeholder));

    std::weak_ptr<View> weakView = view.weak_from_this();
    if (weakView.expired()) {
        logLine("ImageLoader: view not owned by a shared_ptr, not loading %s", url.c_str());
        if (done) done(nullptr);
        return;
    }
    const ImageView* key = &view;
    // The completion is built before the fetch exists; this slot is filled once the fetch has
    // started, and it lets the completion compare itself with the view's current entry while
    // holding only a weak pointer to the fetch.
    auto fetchSlot = std::make_shared<std::weak_ptr<BackgroundFetch>>();
    auto fetch = fetchImage(
        url, [weakView, key, fetchSlot, done = std::move(done)](const std::shared_ptr<Image>& image) {
            auto& loads = pendingLoads();
            auto it = loads.find(key);
            // Only the view's current load may touch it (a superseded one is cancelled, but be sure).
            if (it == loads.end() || it->second.fetch != fetchSlot->lock()) return;
            loads.erase(it);
            auto strong = std::static_pointer_cast<ImageView>(weakView.lock());
            if (!strong) return;
            // A nullptr result leaves the placeholder showing but still reaches done.
            if (image) strong->setImage(image);
            if (done) done(image);
        });
    *fetchSlot = fetch;
    pendingLoads()[key] = PendingLoad{weakView, fetch};
}

void ImageLoader::cancel(ImageView& view) {
    auto& loads = pendingLoads();
    auto it = loads.find(&view);
    if (it == loads.end()) return;
    it->second.fetch->cancel();
    loads.erase(it);
}

bool ImageLoader::isLoading(const ImageView& view) {
    return pendingLoads().count(&view) > 0;
}

void ImageLoader::clearMemoryCache() {
    memoryCache().clear();
}

}  // namespace tdl
