/*
 * Reads an audio file's tags once into an info dictionary, artwork and raw ID3 bytes, and parses
 * an ID3v2 header to find the tag's full size.
 */
#include "platform/media/AudioFileInfo.h"

#include <glib.h>

#include "platform/media/TagFile.h"

namespace tdl {

std::unique_ptr<AudioFileInfo> AudioFileInfo::open(const std::string& path) {
    TagFile file(path, true);
    if (!file.hasTag()) return nullptr;
    std::unique_ptr<AudioFileInfo> info(new AudioFileInfo());
    PlistValue::Dict dict;
    // Only present fields become keys, so a tag field that is present but empty still appears as
    // "".
    auto put = [&dict](const char* key, const std::optional<std::string>& value) {
        if (value) dict[key] = *value;
    };
    put("title", file.title());
    put("subtitle", file.subtitle());
    put("artist", file.artist());
    put("album", file.album());
    if (auto seconds = file.durationSeconds()) {
        char text[G_ASCII_DTOSTR_BUF_SIZE];
        g_ascii_formatd(text, sizeof text, "%.3f", *seconds);  // a point whatever the locale
        dict["approximate duration in seconds"] = std::string(text);
    }
    info->info_ = PlistValue(std::move(dict));
    info->artwork_ = file.firstPicture();
    info->id3_ = file.id3v2TagBytes();
    return info;
}

std::optional<std::size_t> AudioFileInfo::id3TagSize(const std::vector<uint8_t>& tag, FormatError* error) {
    auto fail = [error](FormatError e) -> std::optional<std::size_t> {
        if (error) *error = e;
        return std::nullopt;
    };
    // Cleared first, so a success leaves None.
    if (error) *error = FormatError::None;
    if (tag.size() < 10) return fail(FormatError::BadSpecifierSize);
    if (tag[0] != 'I' || tag[1] != 'D' || tag[2] != '3') return fail(FormatError::UnknownFormat);
    if (tag[3] < 2 || tag[3] > 4) return fail(FormatError::UnsupportedDataFormat);
    std::size_t size = 0;
    // Bytes 6 to 9 hold 7 bits each; for example, 00 00 02 01 gives (2 << 7) | 1 = 257, and adding
    // the 10-byte header gives 267.
    for (int i = 6; i < 10; ++i) {
        if (tag[i] & 0x80) return fail(FormatError::UnsupportedDataFormat);  // not a synch-safe integer
        size = (size << 7) | tag[i];
    }
    // Only version 4 has a footer, flagged by bit 0x10 of byte 5, and it adds another 10 bytes.
    const bool footer = tag[3] == 4 && (tag[5] & 0x10);
    return size + 10 + (footer ? 10 : 0);
}

}  // namespace tdl
