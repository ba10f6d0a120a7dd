/*
 * Builds a playlist entry from an address. The constructor turns the address into a file URL and
 * immediately calls songID3Tags, which opens the file through AudioFileInfo, logs diagnostics
 * about its ID3 tag, and keeps its information dictionary and any album artwork. The text
 * accessors then look up keys in that dictionary, with fallbacks for a missing title or duration.
 * coverImage decodes the artwork lazily and shares decoded pixels through a weak pointer to the
 * last image handed out.
 */
#include "audioplayer/KQAudioFile.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioFileInfo.h"
#include "platform/ui/Image.h"

namespace tdl {

namespace {

// A text that parses as a file URL is kept. Anything else, such as "/music/a.mp3" or an http
// address, is taken as a path and made into a file URL.
URL toFileURL(const std::string& text) {
    if (auto url = URL::parse(text); url && url->isFileURL()) return *url;
    return URL::fileURLWithPath(text);
}

// The dictionary as a log line: { key = value; ... }.
std::string describe(const std::optional<PlistValue>& dict) {
    // A missing dictionary and a value that is not a dictionary both print "(null)"; non-text
    // values print as empty quotes.
    if (!dict || !dict->dict()) return "(null)";
    std::string out = "{";
    for (const auto& [key, value] : *dict->dict())
        out += " \"" + key + "\" = \"" + value.toText().value_or("") + "\";";
    return out + " }";
}

const char* formatErrorLine(AudioFileInfo::FormatError error) {
    using E = AudioFileInfo::FormatError;
    switch (error) {
        case E::UnknownFormat:
            return "Error: audio format unknown format error";
        case E::BadPropertySize:
            return "Error: audio format bad property size error";
        case E::BadSpecifierSize:
            return "Error: audio format bad specifier size error";
        case E::UnsupportedDataFormat:
            return "Error: audio format unsupported data format error";
        case E::UnsupportedProperty:
            return "Error: audio format unsupported property error";
        case E::Unspecified:
            return "Error: audio format unspecified error";
        // This is reached for None and for any value not listed above.
        default:
            return "Error: unknown audio format error";
    }
}

}  // namespace

KQAudioFile::KQAudioFile(const std::string& fileURL) : filePath_(toFileURL(fileURL)) {
    fileInfoDict_ = songID3Tags();
}

std::optional<PlistValue> KQAudioFile::songID3Tags() {
    const std::string& address = filePath_.absoluteString();
    std::unique_ptr<AudioFileInfo> file = AudioFileInfo::open(filePath_.path());
    // A failed open is only logged; every later step checks file and logs its own failure.
    if (!file) logLine("AudioFileOpenURL failed : %s", address.c_str());

    // Diagnostics of the raw ID3 tag; nothing else uses them. Each step that
    // fails says so and the next one is tried all the same, so a file without
    // a tag writes every line. The tag's size and its bytes come from one look
    // at the file: both fail together.
    const std::optional<std::vector<uint8_t>> tag = file ? file->id3Tag() : std::nullopt;
    if (!tag) logLine("AudioFileGetPropertyInfo failed for ID3 tag");
    if (!tag) logLine("AudioFileGetPropertyID3Tag failed");
    AudioFileInfo::FormatError error = AudioFileInfo::FormatError::None;
    // Without a tag, an empty byte vector is measured, so the size failure is logged too, along
    // with whatever error id3TagSize set.
    if (!AudioFileInfo::id3TagSize(tag.value_or(std::vector<uint8_t>()), &error)) {
        logLine("AudioFormatGetProperty_ID3TagSize failed");
        logLine("%s", formatErrorLine(error));
    }

    std::optional<PlistValue> dict = file ? file->infoDictionary() : std::nullopt;
    if (!dict) logLine("AudioFileGetProperty failed for property info dictionary");
    logLine("Song : %s", describe(dict).c_str());

    // The artwork size is 0 when there is no file or no artwork.
    const size_t artworkSize = file && file->albumArtwork() ? file->albumArtwork()->size() : 0;
    logLine("Artwork size : %lu", static_cast<unsigned long>(artworkSize));
    // artData_ stays unset without artwork, and coverImage then returns the placeholder.
    if (!file)
        logLine("kAudioFilePropertyAlbumArtwork failed");
    else if (file->albumArtwork())
        artData_ = *file->albumArtwork();
    return dict;
}

std::optional<std::string> KQAudioFile::text(const char* key) const {
    if (!fileInfoDict_ || !fileInfoDict_->has(key)) return std::nullopt;
    // A present key whose value is not text gives nullopt, the same as an absent key.
    return (*fileInfoDict_)[key].toText();
}

std::string KQAudioFile::title() const {
    if (auto t = text("title")) return *t;
    const std::string& address = filePath_.absoluteString();
    size_t slash = address.rfind('/');
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

std::string KQAudioFile::subtitle() const {
    return text("subtitle").value_or("");
}

std::string KQAudioFile::artist() const {
    return text("artist").value_or("");
}

std::string KQAudioFile::album() const {
    return text("album").value_or("");
}

float KQAudioFile::duration() const {
    auto t = text("approximate duration in seconds");
    if (!t) return 0;
    double seconds = g_ascii_strtod(t->c_str(), nullptr);  // written with a point
    // Unparseable text gives 0, and NaN, infinities, zero and negatives all become 0. For "213.4"
    // the result is 213.4f.
    return std::isfinite(seconds) && seconds > 0 ? static_cast<float>(seconds) : 0.0f;
}

std::string KQAudioFile::durationInMinutes() const {
    // The seconds are truncated: 213.4 gives 213, which prints as "3:33".
    const int seconds = static_cast<int>(duration());
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

std::shared_ptr<Image> KQAudioFile::coverImage() const {
    if (!artData_) return Image::named("KQAudioPlayer.bundle/AudioPlayerNoArtwork");
    // A cover still held by a caller is reused, so the artwork bytes are not decoded again.
    std::shared_ptr<Image> decoded = shownCover_.lock();
    if (!decoded) {
        // The artwork fills the player's screen, which may turn: twice its
        // longer side, sharp on screens of two pixels per point.
        const Size screen = Device::current().screenSize();
        // On a 1024 by 768 screen the longer side is 1024, so the artwork is fitted within 2048 by
        // 2048.
        const int side = static_cast<int>(2 * std::max(screen.width, screen.height));
        decoded = Image::fromBytesFitting(
            std::string_view(reinterpret_cast<const char*>(artData_->data()), artData_->size()), side, side);
        // Undecodable artwork yields nullptr, and nothing is remembered.
        if (!decoded) return nullptr;
    }
    // A new image around the same pixels.
    auto cover = std::make_shared<Image>(*decoded);
    // Only the returned copy is tracked weakly. Once every caller drops it, or setArtData resets
    // the pointer, the next call decodes again.
    shownCover_ = cover;
    return cover;
}

}  // namespace tdl
