/*
 * Builds a media item from a file path and fills it in over time. The file's tag gives the title
 * and author at once, and for an MP3 file its first attached picture, or a placeholder. The asset,
 * its image generator and, later, the export session all hang off the item. Each loader spends its
 * flag before its asynchronous load, holds the item only weakly, and writes the title, image or
 * metadata back into it when the item still exists.
 */
#include "TAToneMakerViewController/TAMediaItem.h"

#include <glib.h>

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/media/TagFile.h"
#include "platform/ui/Image.h"

namespace tdl {

namespace {

std::string describe(const std::shared_ptr<URLAsset>& asset) {
    // Used only in log lines.
    return asset ? "<URLAsset " + asset->url().absoluteString() + ">" : "(null)";
}

std::string extensionOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder, so "a.b/c" has no extension and "a/b.MP3"
    // gives "MP3".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot + 1);
}

// The largest side of an item's picture, in pixels: its cover or a video's first frame.
constexpr int kPictureSide = 320;

// The user's preferred languages, most preferred first ("en_GB", "en", ...).
std::vector<std::string> preferredLanguages() {
    std::vector<std::string> out;
    // The list glib returns ends at a null entry.
    for (const char* const* name = g_get_language_names(); name && *name; ++name) out.emplace_back(*name);
    return out;
}

}  // namespace

std::shared_ptr<TAMediaItem> TAMediaItem::initWithFilePath(const std::string& path) {
    auto item = std::make_shared<TAMediaItem>();
    item->assetURL_ = URL::fileURLWithPath(path);
    item->mediaAsset_ = URLAsset::assetWithURL(*item->assetURL_);
    item->imageGenerator_ = AssetImageGenerator::assetImageGeneratorWithAsset(item->mediaAsset_);
    // The extension alone decides both how the tag is read and whether a picture is taken; other
    // files keep no image until a thumbnail is loaded.
    const bool mp3 = asciiLower(extensionOf(path)) == "mp3";
    TagFile tags(path, mp3);
    item->title_ = tags.title();
    item->author_ = tags.artist();
    if (mp3) {
        std::shared_ptr<Image> art;
        // Decoded no larger than the item's video thumbnails.
        if (auto picture = tags.firstAttachedPicture())
            art = Image::fromBytesFitting(
                std::string_view(reinterpret_cast<const char*>(picture->data()), picture->size()),
                kPictureSide, kPictureSide);
        item->image_ = art ? art : Image::named("noAtwork.png");
    }
    return item;
}

std::shared_ptr<Image> TAMediaItem::getThumbnailFromVideo(const std::string& path) {
    auto generator =
        AssetImageGenerator::assetImageGeneratorWithAsset(URLAsset::assetWithURL(URL::fileURLWithPath(path)));
    generator->setAppliesPreferredTrackTransform(true);
    generator->setMaximumSize({kPictureSide, kPictureSide});
    // Time 0 at scale 30 is the very start.
    return generator->copyImageAtTime(MediaTime::make(0, 30));
}

void TAMediaItem::takeMetadataFromAsset() {
    metadata_.clear();
    if (!mediaAsset_) return;
    for (const auto& format : mediaAsset_->availableMetadataFormats())
        for (auto& item : mediaAsset_->metadataForFormat(format)) metadata_.push_back(std::move(item));
}

void TAMediaItem::loadTracksWithCompletionHandler(std::function<void()> handler) {
    // The flag is spent before the asset check, so without an asset the handler never runs and a
    // later call does nothing.
    if (tracksToken_) return;
    tracksToken_ = true;
    logLine("Loading tracks for %s...", describe(mediaAsset_).c_str());
    if (!mediaAsset_) return;
    std::weak_ptr<TAMediaItem> weak = weak_from_this();
    mediaAsset_->loadValuesAsynchronously({URLAsset::KeyTracks, URLAsset::KeyCommonMetadata},
                                          [weak, handler] {
                                              if (auto self = weak.lock()) {
                                                  // Loaded tracks replace any prepared export with a
                                                  // fresh one and then refill the metadata; the
                                                  // handler runs even when the item has gone.
                                                  self->resetExport();
                                                  self->takeMetadataFromAsset();
                                              }
                                              if (handler) handler();
                                          });
}

void TAMediaItem::loadMetadataWithCompletionHandler(std::function<void()> handler) {
    if (metadataToken_) return;
    metadataToken_ = true;
    logLine("Loading metadata...: %s", describe(mediaAsset_).c_str());
    if (!mediaAsset_) return;
    std::weak_ptr<TAMediaItem> weak = weak_from_this();
    mediaAsset_->loadValuesAsynchronously({URLAsset::KeyCommonMetadata}, [weak, handler] {
        if (auto self = weak.lock()) self->takeMetadataFromAsset();
        if (handler) handler();
    });
}

std::optional<std::string> TAMediaItem::titleForPreferredLanguages(
    const std::vector<MetadataItem>& titles, const std::vector<std::string>& languages) {
    for (const auto& language : languages) {
        auto matching = MetadataItem::itemsWithLanguage(titles, language);
        // A matching title with no text gives an empty string, which still ends the search. For
        // the languages fr then en and titles only in en, the English title is returned.
        if (!matching.empty()) return matching.front().stringValue.value_or("");
    }
    return std::nullopt;
}

std::string TAMediaItem::loadTitleWithCompletionHandler(std::function<void()> handler) {
    std::string current = title();
    // Unlike the tracks and metadata loaders, a missing asset leaves this flag unspent.
    if (titleToken_ || !mediaAsset_) return current;
    titleToken_ = true;
    logLine("Loading title...");
    std::weak_ptr<TAMediaItem> weak = weak_from_this();
    // The asset itself is captured, so the titles are read even if the item has gone.
    auto asset = mediaAsset_;
    asset->loadValuesAsynchronously({URLAsset::KeyCommonMetadata}, [weak, asset, handler] {
        auto titles = MetadataItem::itemsWithKey(asset->commonMetadata(), MetadataItem::CommonKeyTitle,
                                                 MetadataItem::KeySpaceCommon);
        std::optional<std::string> found;
        // A single title is taken whatever its language; several titles go through the preferred
        // languages.
        if (titles.size() == 1)
            found = titles.front().stringValue.value_or("");
        else if (titles.size() > 1)
            found = titleForPreferredLanguages(titles, preferredLanguages());
        // When no title is found, the handler is not called.
        if (!found) return;
        auto self = weak.lock();
        if (self) self->title_ = *found;
        logLine("Loaded title for %s", found->c_str());
        if (handler) handler();
    });
    return current;
}

std::shared_ptr<Image> TAMediaItem::loadThumbnailWithCompletionHandler(std::function<void()> handler) {
    auto current = image_;
    if (thumbnailToken_ || !imageGenerator_) return current;
    thumbnailToken_ = true;
    std::weak_ptr<TAMediaItem> weak = weak_from_this();
    imageGenerator_->generateImagesAsynchronously(
        {MediaTime::zero()},
        [weak, handler](MediaTime, std::shared_ptr<Image> image, AssetImageGenerator::Result result,
                        std::optional<MediaError> error) {
            // Neither a cancelled nor a failed image calls the handler.
            if (result == AssetImageGenerator::Result::Cancelled) return;
            if (result == AssetImageGenerator::Result::Failed) {
                logLine("couldn't generate thumbnail, error:%s",
                        error ? error->description().c_str() : "(null)");
                return;
            }
            auto self = weak.lock();
            if (self) self->image_ = image;
            logLine("Loaded thumbnail for %s", self ? self->title().c_str() : "(null)");
            if (handler) handler();
        });
    return current;
}

std::optional<std::string> TAMediaItem::metadataLabelAtIndex(size_t index) const {
    if (!mediaAsset_) return std::nullopt;
    MediaError error;
    // The label follows the loading state of the asset's common metadata, not of metadata_: while
    // it is loading or has failed, every index gets the same text.
    switch (mediaAsset_->statusOfValueForKey(URLAsset::KeyCommonMetadata, &error)) {
        case URLAsset::KeyValueStatus::Failed:
            logLine("%s", error.description().c_str());
            return std::string("Loading metadata failed!");
        case URLAsset::KeyValueStatus::Loaded: {
            // An index past the end has no label.
            if (metadata_.empty() || index >= metadata_.size()) return std::nullopt;
            const MetadataItem& item = metadata_[index];
            // A common key, when the item has one, wins over the item's own key.
            if (item.commonKey) return *item.commonKey;
            return stringFromKeyOfMetadataItem(item);
        }
        case URLAsset::KeyValueStatus::Loading:
            return std::string("Loading metadata...");
        default:
            return std::nullopt;
    }
}

std::string TAMediaItem::stringFromKeyOfMetadataItem(const MetadataItem& item) {
    // A number key is spelled highest byte first, so 0x41424344 gives "ABCD".
    if (const auto* code = std::get_if<uint32_t>(&item.key)) {
        std::string text;
        for (int shift = 24; shift >= 0; shift -= 8)
            text.push_back(static_cast<char>((*code >> shift) & 0xFF));
        return text;
    }
    return std::get<std::string>(item.key);
}

std::vector<AssetTrack> TAMediaItem::tracks() const {
    return mediaAsset_ ? mediaAsset_->tracks() : std::vector<AssetTrack>{};
}

std::vector<std::string> TAMediaItem::supportedFileTypes() const {
    if (!exportSession_) return {};
    auto types = exportSession_->supportedFileTypes();
    std::sort(types.begin(), types.end());
    return types;
}

std::string TAMediaItem::preset() const {
    return exportSession_ ? exportSession_->presetName() : std::string();
}

void TAMediaItem::setPreset(const std::string& preset) {
    // Choosing the preset already in use keeps the session as it is.
    if (exportSession_ && exportSession_->presetName() == preset) return;
    auto earlier = exportSession_;
    // The old session is cancelled before the new one is made, and its choices are carried over.
    if (earlier) earlier->cancelExport();
    auto session = AssetExportSession::exportSessionWithAsset(mediaAsset_, preset);
    if (earlier) {
        auto types = session->supportedFileTypes();
        std::sort(types.begin(), types.end());
        // The old file type stays when the new preset supports it, else the first type in sorted
        // order is used; with no old session, the new one keeps its own defaults.
        if (std::find(types.begin(), types.end(), earlier->outputFileType()) != types.end())
            session->setOutputFileType(earlier->outputFileType());
        else if (!types.empty())
            session->setOutputFileType(types.front());
        session->setShouldOptimizeForNetworkUse(earlier->shouldOptimizeForNetworkUse());
    }
    exportSession_ = std::move(session);
}

void TAMediaItem::resetExport() {
    if (exportSession_) exportSession_->cancelExport();
    // Dropping the session first makes setPreset always build a new one, even for the same preset,
    // with nothing carried over.
    exportSession_.reset();
    setPreset(AssetExportSession::PresetMediumQuality);
    // Then comes the item's default export: a QuickTime movie, not optimised for network use.
    exportSession_->setOutputFileType(AssetExportSession::FileTypeQuickTimeMovie);
    exportSession_->setShouldOptimizeForNetworkUse(false);
}

}  // namespace tdl
