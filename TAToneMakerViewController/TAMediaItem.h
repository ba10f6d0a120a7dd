#pragma once
// One piece of audio or video the ringtone maker works on, made from a file:
// its address, title, author and picture (read from the file's tag), its
// metadata, an export prepared with a preset, and once-only loaders for its
// tracks, metadata, title and thumbnail. The device's media library does not
// exist here, so every item comes from a file.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/media/AssetExportSession.h"
#include "platform/media/AssetImageGenerator.h"
#include "platform/media/MetadataItem.h"
#include "platform/media/URLAsset.h"

namespace tdl {

class Image;

class TAMediaItem : public std::enable_shared_from_this<TAMediaItem> {
  public:
    // Shown for a title or author the item does not have.
    static constexpr const char* kNotAvailable = "N/A";

    static std::shared_ptr<TAMediaItem> initWithFilePath(const std::string& path);
    TAMediaItem() = default;

    const std::optional<URL>& assetURL() const { return assetURL_; }
    void setAssetURL(std::optional<URL> url) { assetURL_ = std::move(url); }
    // "N/A" while nothing is stored (an empty text stays empty).
    std::string title() const { return title_.value_or(kNotAvailable); }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    std::string author() const { return author_.value_or(kNotAvailable); }
    void setAuthor(std::optional<std::string> author) { author_ = std::move(author); }
    const std::shared_ptr<Image>& image() const { return image_; }
    void setImage(std::shared_ptr<Image> image) { image_ = std::move(image); }
    const std::vector<MetadataItem>& metadata() const { return metadata_; }
    void setMetadata(std::vector<MetadataItem> metadata) { metadata_ = std::move(metadata); }
    const std::shared_ptr<URLAsset>& mediaAsset() const { return mediaAsset_; }
    const std::shared_ptr<AssetImageGenerator>& imageGenerator() const { return imageGenerator_; }
    const std::shared_ptr<AssetExportSession>& exportSession() const { return exportSession_; }
    void setExportSession(std::shared_ptr<AssetExportSession> session) {
        exportSession_ = std::move(session);
    }

    // The first frame of a video file, upright, within 320 x 320 points;
    // nullptr when there is none.
    static std::shared_ptr<Image> getThumbnailFromVideo(const std::string& path);

    // Each loader runs once in the item's life; a later call does nothing and
    // its handler is never called. Handlers run on the main thread.
    void loadTracksWithCompletionHandler(std::function<void()> handler);
    void loadMetadataWithCompletionHandler(std::function<void()> handler);
    // Return the current title or image at once.
    std::string loadTitleWithCompletionHandler(std::function<void()> handler);
    std::shared_ptr<Image> loadThumbnailWithCompletionHandler(std::function<void()> handler);

    // A label for the metadata item at index, by the loading state of the
    // asset's metadata (nullopt: none).
    std::optional<std::string> metadataLabelAtIndex(size_t index) const;
    // A number key as its four characters, a text key as it is.
    static std::string stringFromKeyOfMetadataItem(const MetadataItem& item);

    std::vector<AssetTrack> tracks() const;
    // Of the prepared export, in ascending order.
    std::vector<std::string> supportedFileTypes() const;
    std::string preset() const;
    void setPreset(const std::string& preset);
    void resetExport();

    // The title among several of the asset's titles for the first of the
    // preferred languages that has one (nullopt: none has).
    static std::optional<std::string> titleForPreferredLanguages(const std::vector<MetadataItem>& titles,
                                                                 const std::vector<std::string>& languages);

  private:
    // Empties the metadata and fills it with the items of every available format.
    void takeMetadataFromAsset();

    std::optional<URL> assetURL_;
    std::optional<std::string> title_;
    std::optional<std::string> author_;
    std::shared_ptr<Image> image_;
    std::vector<MetadataItem> metadata_;
    std::shared_ptr<URLAsset> mediaAsset_;
    std::shared_ptr<AssetImageGenerator> imageGenerator_;
    std::shared_ptr<AssetExportSession> exportSession_;
    bool titleToken_ = false;
    bool thumbnailToken_ = false;
    bool metadataToken_ = false;
    bool tracksToken_ = false;
};

}  // namespace tdl
