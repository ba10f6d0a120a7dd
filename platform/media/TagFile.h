#pragma once
// The tags of one media file, read and written with TagLib: title, artist,
// album and subtitle, the length of the audio, the first attached picture
// (an MP3's ID3v2 "APIC" frame, an MPEG-4 file's cover art), and saving edits
// back without changing which kinds of tag the file carries.
//
// Outside files decide how large a tag is. Texts are read cut to
// kShownTextBytes, and an MP3's ID3v2 frames larger than about 1 MB are never
// read whole (BoundedTagStream): an edit writes only the field it changes
// and leaves every other frame as it was in the file.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TagLib {
class FileRef;
class IOStream;
}  // namespace TagLib

namespace tdl {

class BoundedTagStream;

class TagFile {
  public:
    // A text read is cut to this many bytes (at a character's boundary).
    static constexpr size_t kShownTextBytes = 4096;

    // Opens the file now; the open file is kept, so a rename of the path
    // later does not stop edits from reaching the file. A picture frame
    // larger than about 1 MB (up to 16 MB) is read only withPicture.
    explicit TagFile(std::string path, bool withPicture = false);
    ~TagFile();
    TagFile(const TagFile&) = delete;
    TagFile& operator=(const TagFile&) = delete;

    const std::string& path() const { return path_; }
    // True when TagLib could open the file and it can carry a tag.
    bool hasTag() const;

    // The tag's title: nullopt when the tag has none, "" when the file could
    // not be opened; cut to kShownTextBytes.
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
    // stored; nullopt when the file has none. Of a tag larger than about
    // 1 MB, only its ten-byte header.
    std::optional<std::vector<uint8_t>> id3v2TagBytes() const;

    // Edits of a file that was opened; false (nothing changed) otherwise.
    // The text a read gave, when it was cut, changes nothing: a cut value is
    // never written back.
    bool setTitle(const std::string& title);
    bool setArtist(const std::string& artist);
    // Writes the edits. An MP3 keeps its ID3v2 version and gains no tag
    // kind it did not have (an untagged one gets an ID3v2 tag).
    bool save();

  private:
    std::optional<std::string> field(const char* key, bool* cut = nullptr) const;
    bool setField(const char* key, const std::string& value);
    void openTags();
    bool saveThroughView();

    std::string path_;
    bool withPicture_ = false;
    std::unique_ptr<TagLib::IOStream> stream_;
    // The view TagLib reads when the file's ID3v2 tag is too large to be read whole.
    std::unique_ptr<BoundedTagStream> view_;
    std::unique_ptr<TagLib::FileRef> ref_;
    // The edits made through a view, made again on the file by save().
    std::optional<std::string> editedTitle_, editedArtist_;
    bool unsaved_ = false;
};

}  // namespace tdl
