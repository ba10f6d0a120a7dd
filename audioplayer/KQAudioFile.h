#pragma once
// One entry of the music player's playlist: a file address with the tags and
// the artwork read once, when the entry is made, through the audio-file
// service. It never changes afterwards.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PlistValue.h"
#include "platform/foundation/URL.h"

namespace tdl {

class Image;

class KQAudioFile {
  public:
    // initWithPath: a file URL (a plain path is taken as one).
    explicit KQAudioFile(const std::string& fileURL);

    // Reads the information dictionary and, on the way, the artwork (artData).
    std::optional<PlistValue> songID3Tags();

    // The dictionary's "title"; without one the text after the last "/" of
    // the address, percent escapes as they stand.
    std::string title() const;
    std::string subtitle() const;
    std::string artist() const;
    std::string album() const;
    // Seconds; 0 when unknown.
    float duration() const;
    // "%d:%02d" of the whole seconds.
    std::string durationInMinutes() const;
    // A new image of the artwork on every call; the placeholder when the file
    // has no artwork, nullptr when its artwork cannot be decoded or claims
    // more pixels than any picture may. The artwork is decoded at most at
    // twice the screen's longer side, and only once while an image of it is
    // still held (the player's screen asks again at every refresh).
    std::shared_ptr<Image> coverImage() const;

    const URL& filePath() const { return filePath_; }
    void setFilePath(URL url) { filePath_ = std::move(url); }
    const std::optional<PlistValue>& fileInfoDict() const { return fileInfoDict_; }
    void setFileInfoDict(std::optional<PlistValue> dict) { fileInfoDict_ = std::move(dict); }
    const std::optional<std::vector<uint8_t>>& artData() const { return artData_; }
    void setArtData(std::optional<std::vector<uint8_t>> data) {
        artData_ = std::move(data);
        shownCover_.reset();
    }

  private:
    std::optional<std::string> text(const char* key) const;

    URL filePath_;
    std::optional<PlistValue> fileInfoDict_;
    std::optional<std::vector<uint8_t>> artData_;
    mutable std::weak_ptr<Image> shownCover_;  // the last cover image given out
};

}  // namespace tdl
