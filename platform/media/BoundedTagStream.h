#pragma once
// A view of an MP3 file through which TagLib reads and writes the ID3v2 tag
// without loading its large frames. TagLib reads every frame of a tag whole;
// a frame may be hundreds of MB, so the view presents the same file with the
// tag's large frames cut short (texts, enough for any display) or left out
// (pictures and other data). An edit view leaves every large frame out; when
// TagLib writes its tag through it, the frames it never saw are copied back
// into the file byte for byte (streamed, never held whole), except those of
// a field the edit replaced.
#include <taglib/tiostream.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tdl {

class BoundedTagStream : public TagLib::IOStream {
  public:
    enum class Purpose {
        Read,             // texts cut, every other large frame left out
        ReadWithPicture,  // the same, but the first picture whole up to kPictureFrameBytes
        Edit,             // every large frame left out, copied back by a write
    };
    // A frame larger than this is not read whole.
    static constexpr uint32_t kWholeFrameBytes = 1u << 20;
    // Nor any frame once the frames read whole come to this.
    static constexpr uint32_t kWholeTagBytes = 8u << 20;
    // What is kept of a text frame that is cut.
    static constexpr uint32_t kCutFrameBytes = 16u << 10;
    // The largest picture frame read whole for a cover.
    static constexpr uint32_t kPictureFrameBytes = 16u << 20;

    // A view of file (which must outlive it); nullptr when the file has no
    // ID3v2 tag larger than kWholeFrameBytes, so TagLib may read it directly.
    static std::unique_ptr<BoundedTagStream> open(TagLib::IOStream& file, Purpose purpose);
    ~BoundedTagStream() override;
    // Where the file's ID3v2 tag ends (its footer included), when the tag is
    // larger than kWholeFrameBytes; -1 when it has none or a smaller one.
    static long largeTagEnd(TagLib::IOStream& file);

    // Frames with this ID that the view left out are not copied back by a
    // later write: the edit replaced them ("TIT2" for a new title).
    void dropLeftOutFrames(const std::string& frameID);
    // True once a write through the view was refused or failed part-way
    // (a tag the view could not take apart, a version TagLib changed).
    bool writeFailed() const { return writeFailed_; }
    // The header of the file's own tag (ten bytes, its real size).
    std::vector<uint8_t> fileTagHeader() const;

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override;
    bool isOpen() const override;
    void seek(long offset, Position p = Beginning) override;
    long tell() const override;
    long length() override;
    void truncate(long length) override;

  private:
    struct LeftOut {
        long offset;  // in the file
        uint32_t size;
        std::string id;
    };

    BoundedTagStream(TagLib::IOStream& file, Purpose purpose);
    // Where the real file's byte at virtual position v is (v past the tag).
    long realPosition(long virtualPosition) const;
    // Writes rendered (TagLib's whole tag, or nothing when it removes the
    // tag) with the left-out frames after its frames, in place of the tag.
    void writeTag(const TagLib::ByteVector& rendered);
    bool copyLeftOutTo(std::FILE* out);
    bool writeFromCopy(std::FILE* in, long bytes);

    TagLib::IOStream& file_;
    Purpose purpose_;
    long tagOffset_ = 0;      // where the tag starts, in both the file and the view
    long fileTagSize_ = 0;    // the file's tag, header and footer included
    TagLib::ByteVector tag_;  // the tag the view shows in its place
    int version_ = 0;         // the file's ID3v2 major version
    bool splicable_ = false;  // its left-out frames can be copied into a tag TagLib writes
    std::vector<LeftOut> leftOut_;
    long position_ = 0;
    bool writeFailed_ = false;
};

}  // namespace tdl
