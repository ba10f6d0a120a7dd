#pragma once
// A piece of media at a file address, whose properties (tracks, duration,
// metadata) are read on a worker thread when asked for, by GStreamer's
// discoverer. Properties read before they are loaded come back empty.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/media/AssetTrack.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/media/MetadataItem.h"

namespace tdl {

class URLAsset : public std::enable_shared_from_this<URLAsset> {
  public:
    // Platform numbers are kept.
    enum class KeyValueStatus { Unknown = 0, Loading = 1, Loaded = 2, Failed = 3, Cancelled = 4 };

    // The keys that can be loaded.
    static constexpr const char* KeyTracks = "tracks";
    static constexpr const char* KeyDuration = "duration";
    static constexpr const char* KeyCommonMetadata = "commonMetadata";
    static constexpr const char* KeyAvailableMetadataFormats = "availableMetadataFormats";

    static std::shared_ptr<URLAsset> assetWithURL(const URL& url);
    explicit URLAsset(URL url);

    const URL& url() const { return url_; }

    // Loads the keys' values unless they are loaded or loading; completion
    // runs on the main thread once they are loaded or have failed (an unknown
    // key fails at once). The asset stays alive until then.
    void loadValuesAsynchronously(const std::vector<std::string>& keys, std::function<void()> completion);
    KeyValueStatus statusOfValueForKey(std::string_view key, MediaError* error = nullptr) const;

    std::vector<AssetTrack> tracks() const;
    std::vector<AssetTrack> tracksWithMediaType(std::string_view mediaType) const;
    MediaTime duration() const;
    // The items that have a common key, from every format the file carries.
    std::vector<MetadataItem> commonMetadata() const;
    std::vector<std::string> availableMetadataFormats() const;
    std::vector<MetadataItem> metadataForFormat(std::string_view format) const;

    // The longest the discoverer may take over one file, in seconds.
    static constexpr double LoadTimeout = 10.0;

  private:
    struct Properties;
    static std::shared_ptr<const Properties> discover(const std::string& uri);
    void finishLoading(std::shared_ptr<const Properties> properties);

    URL url_;
    mutable std::mutex mutex_;
    KeyValueStatus loadStatus_ = KeyValueStatus::Unknown;
    std::set<std::string, std::less<>> askedKeys_;
    std::vector<std::string> failedKeys_;  // unknown keys asked for
    std::shared_ptr<const Properties> properties_;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace tdl
