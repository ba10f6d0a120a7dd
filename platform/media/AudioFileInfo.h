#pragma once
// The audio-file service: what the desktop can tell about an audio file
// without playing it, read once when the file is opened (TagLib). The
// information dictionary holds texts under "title", "subtitle", "artist",
// "album" and "approximate duration in seconds", each only when the file has
// it (a tag field present but empty gives ""); the album artwork is the first
// embedded picture (MP3 or MPEG-4); the raw ID3 tag is there for diagnostics.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PlistValue.h"

namespace tdl {

class AudioFileInfo {
  public:
    // Errors of the ID3 tag-size query, as the audio-format service names them.
    enum class FormatError {
        None,
        UnknownFormat,
        BadPropertySize,
        BadSpecifierSize,
        UnsupportedDataFormat,
        UnsupportedProperty,
        Unspecified
    };

    // nullptr when the file is missing or no audio file TagLib can read.
    static std::unique_ptr<AudioFileInfo> open(const std::string& path);

    // Nothing when the file has no information at all.
    std::optional<PlistValue> infoDictionary() const { return info_; }
    // The picture bytes; nullopt when the file has none.
    const std::optional<std::vector<uint8_t>>& albumArtwork() const { return artwork_; }
    // The ID3v2 tag as stored at the start of the file; nullopt when none.
    const std::optional<std::vector<uint8_t>>& id3Tag() const { return id3_; }

    // The size an ID3v2 tag's header announces (header included); error says
    // why there is none.
    static std::optional<std::size_t> id3TagSize(const std::vector<uint8_t>& tag, FormatError* error);

  private:
    AudioFileInfo() = default;
    std::optional<PlistValue> info_;
    std::optional<std::vector<uint8_t>> artwork_;
    std::optional<std::vector<uint8_t>> id3_;
};

}  // namespace tdl
