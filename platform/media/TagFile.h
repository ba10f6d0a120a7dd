#pragma once
// The tags of one media file, read and written with TagLib: title, artist,
// album and subtitle, the length of the audio, the first attached picture
// (an MP3's ID3v2 "APIC" frame, an MPEG-4 file's cover art), and saving edits
// back without changing which kinds of tag the file carries.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TagLib {
class FileRef;
}

namespace tdl {

class TagFile {
  public:
    // Opens the file now; the open file is kept, so a rename of the path
    // later does not stop edits from reaching the file.
    explicit TagFile(std::string path);
    ~TagFile();
    TagFile(const TagFile&) = delete;
    TagFile& operator=(const TagFile&) = delete;

    const std::string& path() const { return path_; }
    // True when TagLib could open the file and it can carry a tag.
    bool hasTag() const;

    // The tag's title: nullopt when the tag has none, "" when the file could
    // not be opened.
    std::optional<std::string> title() const;
    std::optional<std::string> artist() const;
    std::optional<std::string> album() const;
    std::optional<std::string> subtitle() const;
    // Seconds of audio, from the stream's headers (an MP3 without a length
    // header: its frames counted); nullopt when unknown.
    std::optional<double> durationSeconds() const;

    // The picture bytes of the first ID3v2 "APIC" frame of an MP3 file.
    std::optional<std::vector<uint8_t>> firstAttachedPicture() const;
    // That picture, or the first cover art of an MPEG-4 (M4A) file.
    std::optional<std::vector<uint8_t>> firstPicture() const;
    // The ID3v2 tag at the start of an MP3 file, header included, as it is
    // stored; nullopt when the file has none.
    std::optional<std::vector<uint8_t>> id3v2TagBytes() const;

    // Edits of a file that was opened; false (nothing changed) otherwise.
    bool setTitle(const std::string& title);
    bool setArtist(const std::string& artist);
    // Writes the edits. An MP3 keeps its ID3v2 version and gains no tag
    // kind it did not have (an untagged one gets an ID3v2 tag).
    bool save();

  private:
    std::optional<std::string> field(const char* key) const;

    std::string path_;
    std::unique_ptr<TagLib::FileRef> ref_;
};

}  // namespace tdl
