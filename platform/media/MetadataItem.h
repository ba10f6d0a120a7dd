#pragma once
// One item of a file's metadata (its title, artist, album or picture) as a
// format names it, with the format-independent "common" key when it has one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tdl {

struct MetadataItem {
    // Formats and key spaces.
    static constexpr const char* FormatID3 = "org.id3";
    static constexpr const char* FormatiTunes = "com.apple.itunes";
    static constexpr const char* FormatVorbisComment = "org.xiph.vorbis-comment";
    static constexpr const char* KeySpaceCommon = "comn";
    static constexpr const char* KeySpaceID3 = "org.id3";
    static constexpr const char* KeySpaceiTunes = "itsk";
    static constexpr const char* KeySpaceVorbisComment = "org.xiph.vorbis-comment";
    // Common keys.
    static constexpr const char* CommonKeyTitle = "title";
    static constexpr const char* CommonKeyArtist = "artist";
    static constexpr const char* CommonKeyAlbumName = "albumName";
    static constexpr const char* CommonKeyArtwork = "artwork";

    // The format's own key: a text ("TIT2") or a four-character code as a
    // number (iTunes' 0xA96E616D for "©nam").
    std::variant<std::string, uint32_t> key;
    std::string keySpace;
    // The common key ("title", ...), absent when the item has none.
    std::optional<std::string> commonKey;
    // A language tag such as "en" or "fr-CA"; empty when the file names none.
    std::string extendedLanguageTag;
    std::optional<std::string> stringValue;
    // Binary content (a picture's encoded bytes).
    std::vector<uint8_t> dataValue;

    // The items that have key in keySpace; a common key is looked up among
    // the common keys.
    static std::vector<MetadataItem> itemsWithKey(const std::vector<MetadataItem>& items,
                                                  std::string_view key, std::string_view keySpace);
    // The items of a language: those whose language tag's primary language
    // matches the language identifier's ("en_GB" and "en-US" match "en").
    static std::vector<MetadataItem> itemsWithLanguage(const std::vector<MetadataItem>& items,
                                                       std::string_view languageIdentifier);
};

}  // namespace tdl
