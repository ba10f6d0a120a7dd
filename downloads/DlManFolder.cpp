// The folder model of the download manager: which folder is shown, moving
// into and out of sub-folders, reading the rows and video thumbnails.
#include <glib.h>

#include <algorithm>

#include "downloads/DlMan.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/TagFile.h"
#include "platform/media/VideoThumbnail.h"
#include "platform/ui/Image.h"

namespace tdl {

namespace {

// Folded once per name, so that sorting 10,000 rows stays cheap.
std::string foldedKey(const std::string& name) {
    gchar* folded = g_utf8_casefold(name.c_str(), static_cast<gssize>(name.size()));
    std::string key = folded ? folded : name;
    g_free(folded);
    return key;
}

// A row's picture is shown in 44 × 44 points: covers are decoded at most at
// twice that, sharp on screens of two pixels per point.
constexpr int kRowPicturePixels = 88;

}  // namespace

void DlMan::reloadMyData() {
    // A video whose frame did not come in time (a busy machine, a slow disk)
    // gets another chance with each read of the folder.
    std::erase_if(thumbnails_, [](const auto& item) { return item.second.timedOut; });
    std::vector<FolderRow> rows;
    if (saveTo_ != topFolder()) rows.push_back(FolderRow{"..", true, std::nullopt});
    // Only the first level is listed, and hidden names (with whatever is
    // inside hidden folders) never are: one look at each visible entry.
    for (auto& entry : FileManager::entriesOfDirectory(saveTo_, true)) {
        if (entry.isDirectory)
            rows.push_back(FolderRow{std::move(entry.name), true, std::nullopt});
        else
            rows.push_back(FolderRow{
                std::move(entry.name), false,
                entry.size ? std::optional<int64_t>(static_cast<int64_t>(*entry.size)) : std::nullopt});
    }
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) keys.emplace_back(foldedKey(rows[i].file), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<FolderRow> sorted;
    sorted.reserve(rows.size());
    for (const auto& key : keys) sorted.push_back(std::move(rows[key.second]));
    allFiles_ = std::move(sorted);
    reloadTable();
}

void DlMan::goToDir(const std::string& name) {
    if (name == "..") {
        leaveDir();
        return;
    }
    const std::string path = FileManager::join(saveTo_, name);
    if (FileManager::isDirectory(path)) {
        saveTo_ = name.empty() ? saveTo_ : path;
        dirStack_.push_back(name);
    }
    reloadMyData();
}

void DlMan::leaveDir() {
    saveTo_ = FileManager::deletingLastPathComponent(saveTo_);
    if (!dirStack_.empty()) dirStack_.pop_back();
    reloadMyData();
}

std::shared_ptr<Image> DlMan::getThumbnailFromVideo(const std::string& path) {
    auto attributes = FileManager::attributes(path);
    if (!attributes || attributes->isDirectory) return nullptr;
    ThumbnailKey key{path, attributes->size, attributes->modificationDate};
    auto found = thumbnails_.find(key);
    if (found != thumbnails_.end()) return found->second.image;
    Thumbnail thumbnail;
    // A damaged video must not hold the list: no frame within the time is no frame.
    if (auto frame = VideoThumbnail::firstFrame(path, 320, thumbnailTimeout_, &thumbnail.timedOut))
        thumbnail.image = Image::fromRGBA(frame->width, frame->height, std::move(frame->rgba));
    // Older entries of the same path are of files that no longer exist.
    std::erase_if(thumbnails_, [&](const auto& item) { return item.first.path == path; });
    thumbnails_[key] = thumbnail;
    return thumbnail.image;
}

const DlMan::RowTags& DlMan::rowTagsOf(const std::string& path, bool withCover) {
    static const RowTags none;
    auto attributes = FileManager::attributes(path);
    if (!attributes || attributes->isDirectory) return none;
    ThumbnailKey key{path, attributes->size, attributes->modificationDate};
    if (auto found = rowTags_.find(key); found != rowTags_.end()) return found->second;
    RowTags tags;
    TagFile file(path, withCover);
    tags.title = file.title();
    if (withCover)
        if (auto picture = file.firstAttachedPicture())
            tags.cover = Image::fromBytesFitting(
                std::string_view(reinterpret_cast<const char*>(picture->data()), picture->size()),
                kRowPicturePixels, kRowPicturePixels);
    std::erase_if(rowTags_, [&](const auto& item) { return item.first.path == path; });
    return rowTags_[key] = std::move(tags);
}

}  // namespace tdl
