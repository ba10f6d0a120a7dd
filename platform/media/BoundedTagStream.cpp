#include "platform/media/BoundedTagStream.h"

#include <taglib/mpegheader.h>
#include <taglib/tfile.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace tdl {

using TagLib::ByteVector;

namespace {

constexpr long kHeaderSize = 10;
constexpr unsigned long kCopyChunk = 1u << 20;
constexpr uint32_t kMaxTagSize = 0x0FFFFFFF;  // 28 bits: a synch-safe size
// Frames looked at in one tag; the tiniest take 11 bytes.
constexpr size_t kMaxFrames = 1u << 16;
// Padding after a tag that was written: TagLib's own bounds.
constexpr long kPaddingBytes = 1024;
constexpr long kMaxPaddingBytes = 1l << 20;
// What the cut texts of a tag may come to.
constexpr uint32_t kCutTagBytes = 1u << 20;

ByteVector readAt(TagLib::IOStream& stream, long position, unsigned long length) {
    stream.seek(position);
    return stream.readBlock(length);
}

bool isFrameID(const ByteVector& id) {
    if (id.size() != 4) return false;
    return std::all_of(id.begin(), id.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// A size of an ID3v2.4 header: seven bits a byte, or, as TagLib takes a
// size some writers got wrong, a plain integer when a byte has its top bit.
uint32_t synchSafeSize(const ByteVector& four) {
    uint32_t sum = 0;
    for (int i = 0; i < 4; ++i) {
        if (static_cast<unsigned char>(four[i]) & 0x80) return four.toUInt(0, true);
        sum = (sum << 7) | (static_cast<unsigned char>(four[i]) & 0x7f);
    }
    return sum;
}

ByteVector synchSafeBytes(uint32_t size) {
    ByteVector out(4, '\0');
    for (int i = 3; i >= 0; --i, size >>= 7) out[i] = static_cast<char>(size & 0x7f);
    return out;
}

// An MPEG file over a stream, only to ask TagLib whether a position holds
// an audio frame's header.
class ProbeFile : public TagLib::File {
  public:
    explicit ProbeFile(TagLib::IOStream* stream) : TagLib::File(stream) {}
    TagLib::Tag* tag() const override { return nullptr; }
    TagLib::AudioProperties* audioProperties() const override { return nullptr; }
    bool save() override { return false; }
    using TagLib::File::bufferSize;
};

// Where TagLib finds an MP3's ID3v2 tag: at the start, or before the first
// audio frame; -1 when there is none.
long findTag(TagLib::IOStream& stream) {
    ProbeFile probe(&stream);
    if (!probe.isValid()) return -1;
    const ByteVector id("ID3", 3);
    if (readAt(stream, 0, 3) == id) return 0;
    if (TagLib::MPEG::Header(&probe, 0, true).isValid()) return -1;
    ByteVector sync(2, '\0'), marker(3, '\0');
    for (long position = 0;; position += ProbeFile::bufferSize()) {
        const ByteVector buffer = readAt(stream, position, ProbeFile::bufferSize());
        if (buffer.isEmpty()) return -1;
        for (unsigned i = 0; i < buffer.size(); ++i) {
            sync[0] = sync[1];
            sync[1] = buffer[i];
            const auto b1 = static_cast<unsigned char>(sync[0]), b2 = static_cast<unsigned char>(sync[1]);
            if (b1 == 0xFF && b2 != 0xFF && (b2 & 0xE0) == 0xE0 &&
                TagLib::MPEG::Header(&probe, position + i - 1, true).isValid())
                return -1;
            marker[0] = marker[1];
            marker[1] = marker[2];
            marker[2] = buffer[i];
            if (marker == id) return position + i - 2;
        }
    }
}

struct FrameSpan {
    long offset;  // in the file
    uint32_t headerSize;
    uint32_t dataSize;
    std::string id;
    bool encoded;          // compressed or encrypted: a part of it means nothing
    uint32_t prefixBytes;  // before the fields: a data length, a group
};

// The frames of the tag whose data (after the ten-byte header) is the file's
// bytes [dataStart, dataStart + tagSize), found by reading only their
// headers, the way TagLib steps from one to the next.
// At most kMaxFrames of them: complete says whether that was all.
std::vector<FrameSpan> walkFrames(TagLib::IOStream& stream, int version, long dataStart, uint32_t tagSize,
                                  uint32_t firstFrame, bool footer, bool* complete) {
    *complete = false;
    std::vector<FrameSpan> frames;
    const uint32_t headerSize = version < 3 ? 6 : 10;
    uint32_t end = tagSize;
    if (footer && end >= kHeaderSize) end -= kHeaderSize;
    for (uint32_t position = firstFrame; end >= headerSize && position < end - headerSize;) {
        if (frames.size() == kMaxFrames) return frames;
        const ByteVector header = readAt(stream, dataStart + position, headerSize);
        if (header.size() < headerSize || header[0] == 0) break;  // the padding
        const uint32_t left = tagSize - position;
        uint32_t size = 0;
        bool encoded = false, lengthIndicator = false;
        uint32_t prefixBytes = 0;
        if (version < 3) {
            size = header.toUInt(3, 3, true);
        } else if (version == 3) {
            size = header.toUInt(4, true);
            encoded = static_cast<unsigned char>(header[9]) & 0xC0;
            prefixBytes = (static_cast<unsigned char>(header[9]) & 0x20) ? 1 : 0;
        } else {
            size = synchSafeSize(header.mid(4, 4));
            if (size > 127) {
                // Some writers put plain sizes in v2.4 frames: TagLib takes
                // the size after which the next frame's ID follows.
                auto idAt = [&](uint32_t s) {
                    if (uint64_t(s) + 14 > left) return false;
                    return isFrameID(readAt(stream, dataStart + position + s + 10, 4));
                };
                const uint32_t plain = header.toUInt(4, true);
                if (!idAt(size) && idAt(plain)) size = plain;
            }
            encoded = static_cast<unsigned char>(header[9]) & 0x0C;
            lengthIndicator = static_cast<unsigned char>(header[9]) & 0x01;
            prefixBytes =
                (lengthIndicator ? 4 : 0) + ((static_cast<unsigned char>(header[9]) & 0x40) ? 1 : 0);
        }
        if (size <= (lengthIndicator ? 4u : 0u) || uint64_t(size) + headerSize > left) break;
        frames.push_back(FrameSpan{dataStart + position, headerSize, size,
                                   std::string(header.data(), version < 3 ? 3 : 4), encoded, prefixBytes});
        position += headerSize + size;
    }
    *complete = true;
    return frames;
}

bool isText(const std::string& id) {
    return id[0] == 'T' || id[0] == 'W' || id == "COMM" || id == "USLT" || id == "COM" || id == "ULT";
}

// How much of a text frame's data (of which data holds the start, one byte
// more than is kept) to keep so that its text ends on a whole character:
// TagLib reads no text at all of a string that ends inside one.
uint32_t cutTextLength(const ByteVector& data, const std::string& id, uint32_t prefix) {
    uint32_t kept = std::min<uint32_t>(data.size(), BoundedTagStream::kCutFrameBytes);
    if (kept == data.size() || kept <= prefix + 4 || (id[0] == 'W' && id != "WXXX" && id != "WXX"))
        return kept;
    const char encoding = data[prefix];
    auto byte = [&](uint32_t i) { return static_cast<unsigned char>(data[i]); };
    if (encoding == 3) {  // UTF-8: end before the first byte of a character
        while (kept > prefix + 1 && (byte(kept) & 0xC0) == 0x80) --kept;
    } else if (encoding == 1 || encoding == 2) {  // UTF-16: whole units, no half of a pair
        const uint32_t textStart = prefix + (id[0] == 'T' ? 1 : 4);
        if ((kept - textStart) % 2) --kept;
        if ((byte(kept - 2) & 0xFC) == 0xD8 || (byte(kept - 1) & 0xFC) == 0xD8) kept -= 2;
    }
    return kept;
}

bool isPicture(const std::string& id) {
    return id == "APIC" || id == "PIC";
}

}  // namespace

BoundedTagStream::BoundedTagStream(TagLib::IOStream& file, Purpose purpose)
    : file_(file), purpose_(purpose) {}

BoundedTagStream::~BoundedTagStream() = default;

namespace {

// The file's ID3v2 tag as TagLib finds it, when it is larger than the bound.
struct LargeTag {
    long offset = 0;
    ByteVector header;
    uint32_t size = 0;  // as the header gives it
    int version = 0;
    unsigned char flags = 0;
    bool footer = false;
    long fileSize = 0;  // header and footer included, within the file
};

std::optional<LargeTag> findLargeTag(TagLib::IOStream& file) {
    if (!file.isOpen()) return std::nullopt;
    LargeTag tag;
    tag.offset = findTag(file);
    if (tag.offset < 0) return std::nullopt;
    tag.header = readAt(file, tag.offset, kHeaderSize);
    if (tag.header.size() < kHeaderSize || !tag.header.startsWith("ID3")) return std::nullopt;
    for (int i = 6; i < 10; ++i)
        if (static_cast<unsigned char>(tag.header[i]) & 0x80)
            return std::nullopt;  // TagLib reads no tag then
    tag.size = synchSafeSize(tag.header.mid(6, 4));
    tag.version = static_cast<unsigned char>(tag.header[3]);
    tag.flags = static_cast<unsigned char>(tag.header[5]);
    tag.footer = tag.flags & 0x10;
    if (tag.size + kHeaderSize <= BoundedTagStream::kWholeFrameBytes) return std::nullopt;
    tag.fileSize = std::min<long>(kHeaderSize + tag.size + (tag.footer && tag.version >= 4 ? kHeaderSize : 0),
                                  file.length() - tag.offset);
    return tag;
}

}  // namespace

long BoundedTagStream::largeTagEnd(TagLib::IOStream& file) {
    const auto tag = findLargeTag(file);
    return tag ? tag->offset + tag->fileSize : -1;
}

std::unique_ptr<BoundedTagStream> BoundedTagStream::open(TagLib::IOStream& file, Purpose purpose) {
    const auto found = findLargeTag(file);
    if (!found) return nullptr;
    const long offset = found->offset;
    const ByteVector& header = found->header;
    const uint32_t tagSize = found->size;
    const int version = found->version;
    const auto flags = found->flags;
    const bool footer = found->footer;

    std::unique_ptr<BoundedTagStream> view(new BoundedTagStream(file, purpose));
    view->tagOffset_ = offset;
    view->version_ = version;
    view->fileTagSize_ = found->fileSize;
    // A tag unsynchronised as a whole (before v2.4) or compressed (v2.2)
    // cannot be taken apart without decoding all of it: the view shows an
    // empty tag and refuses to write.
    const bool whole = (flags & 0x80) && version <= 3;
    const bool compressed = (flags & 0x40) && version <= 2;
    ByteVector tag = header;
    tag[5] = static_cast<char>(flags & ~0x10);  // the view has no footer
    if (!whole && !compressed) {
        uint32_t firstFrame = 0;
        if (flags & 0x40) {
            // TagLib reads an extended header's size as synch-safe in every version.
            const uint32_t extended = synchSafeSize(readAt(file, offset + kHeaderSize, 4));
            if (extended <= tagSize && extended <= kWholeFrameBytes) {
                firstFrame = extended;
                tag.append(readAt(file, offset + kHeaderSize, extended));
            }
        }
        uint32_t wholeBytes = 0, cutBytes = 0;
        bool pictureTaken = false, complete = false;
        for (const FrameSpan& frame : walkFrames(file, version, offset + kHeaderSize, tagSize, firstFrame,
                                                 footer && version >= 4, &complete)) {
            const uint32_t size = frame.headerSize + frame.dataSize;
            if (purpose == Purpose::ReadWithPicture && !pictureTaken && isPicture(frame.id) &&
                size <= kPictureFrameBytes) {
                pictureTaken = true;
                tag.append(readAt(file, frame.offset, size));
                continue;
            }
            if (size <= kWholeFrameBytes && wholeBytes + size <= kWholeTagBytes) {
                wholeBytes += size;
                tag.append(readAt(file, frame.offset, size));
                continue;
            }
            if (purpose == Purpose::Edit) {
                view->leftOut_.push_back(LeftOut{frame.offset, size, frame.id});
                continue;
            }
            if (!isText(frame.id) || frame.encoded || cutBytes >= kCutTagBytes) continue;
            // The start of the text, under a header that says how much is there.
            const ByteVector data =
                readAt(file, frame.offset + frame.headerSize, std::min(frame.dataSize, kCutFrameBytes + 1));
            const uint32_t kept = cutTextLength(data, frame.id, frame.prefixBytes);
            ByteVector cut = readAt(file, frame.offset, frame.headerSize);
            if (version < 3)
                cut = cut.mid(0, 3) + ByteVector::fromUInt(kept, true).mid(1, 3);
            else
                cut = cut.mid(0, 4) +
                      (version == 3 ? ByteVector::fromUInt(kept, true) : synchSafeBytes(kept)) +
                      cut.mid(8, 2);
            tag.append(cut);
            tag.append(data.mid(0, kept));
            cutBytes += frame.headerSize + kept;
        }
        // TagLib writes v2.3 and v2.4 frames only, and knows nothing of
        // what a v2.4 tag-wide unsynchronisation flag would ask of the copies.
        // Nor can it put back frames it did not find.
        view->splicable_ = (version == 3 || version == 4) && !(flags & 0x80) && complete;
    }
    const ByteVector size = synchSafeBytes(tag.size() - kHeaderSize);
    for (int i = 0; i < 4; ++i) tag[6 + i] = size[i];
    view->tag_ = tag;
    return view;
}

void BoundedTagStream::dropLeftOutFrames(const std::string& frameID) {
    std::erase_if(leftOut_, [&](const LeftOut& frame) { return frame.id == frameID; });
}

std::vector<uint8_t> BoundedTagStream::fileTagHeader() const {
    const ByteVector header = readAt(file_, tagOffset_, kHeaderSize);
    return std::vector<uint8_t>(header.begin(), header.end());
}

TagLib::FileName BoundedTagStream::name() const {
    return file_.name();
}

long BoundedTagStream::realPosition(long virtualPosition) const {
    return virtualPosition - static_cast<long>(tag_.size()) + fileTagSize_;
}

TagLib::ByteVector BoundedTagStream::readBlock(unsigned long length) {
    ByteVector out;
    const long tagEnd = tagOffset_ + static_cast<long>(tag_.size());
    while (length > 0) {
        ByteVector part;
        if (position_ < tagOffset_) {
            part = readAt(file_, position_, std::min<unsigned long>(length, tagOffset_ - position_));
        } else if (position_ < tagEnd) {
            part = tag_.mid(position_ - tagOffset_, std::min<unsigned long>(length, tagEnd - position_));
        } else {
            part = readAt(file_, realPosition(position_), length);
        }
        if (part.isEmpty()) break;
        out.append(part);
        position_ += part.size();
        length -= part.size();
    }
    return out;
}

void BoundedTagStream::writeBlock(const TagLib::ByteVector& data) {
    if (readOnly() || position_ < tagOffset_ + static_cast<long>(tag_.size())) {
        writeFailed_ = true;
        return;
    }
    file_.seek(realPosition(position_));
    file_.writeBlock(data);
    position_ += data.size();
}

void BoundedTagStream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) {
    const long tagEnd = tagOffset_ + static_cast<long>(tag_.size());
    if (readOnly()) {
        writeFailed_ = true;
    } else if (static_cast<long>(start) == tagOffset_ &&
               static_cast<long>(replace) == static_cast<long>(tag_.size())) {
        writeTag(data);
    } else if (static_cast<long>(start) >= tagEnd) {
        file_.insert(data, realPosition(start), replace);
    } else {
        writeFailed_ = true;
    }
}

void BoundedTagStream::removeBlock(unsigned long start, unsigned long length) {
    const long tagEnd = tagOffset_ + static_cast<long>(tag_.size());
    if (readOnly()) {
        writeFailed_ = true;
    } else if (static_cast<long>(start) == tagOffset_ &&
               static_cast<long>(length) == static_cast<long>(tag_.size())) {
        writeTag(ByteVector());
    } else if (static_cast<long>(start) >= tagEnd) {
        file_.removeBlock(realPosition(start), length);
    } else {
        writeFailed_ = true;
    }
}

bool BoundedTagStream::copyLeftOutTo(std::FILE* out) {
    for (const LeftOut& frame : leftOut_) {
        for (uint32_t done = 0; done < frame.size;) {
            const ByteVector part =
                readAt(file_, frame.offset + done, std::min<unsigned long>(kCopyChunk, frame.size - done));
            if (part.isEmpty() || std::fwrite(part.data(), 1, part.size(), out) != part.size()) return false;
            done += part.size();
        }
    }
    return std::fflush(out) == 0 && std::fseek(out, 0, SEEK_SET) == 0;
}

bool BoundedTagStream::writeFromCopy(std::FILE* in, long bytes) {
    std::vector<char> buffer(std::min<long>(bytes, kCopyChunk));
    while (bytes > 0) {
        const size_t want = std::min<long>(bytes, kCopyChunk);
        if (std::fread(buffer.data(), 1, want, in) != want) return false;
        file_.writeBlock(ByteVector(buffer.data(), want));
        bytes -= want;
    }
    return true;
}

void BoundedTagStream::writeTag(const TagLib::ByteVector& rendered) {
    const int version = rendered.isEmpty() ? version_ : static_cast<unsigned char>(rendered[3]);
    if (!splicable_ || version != version_ || (!rendered.isEmpty() && rendered.size() < kHeaderSize)) {
        writeFailed_ = true;
        return;
    }
    uint32_t framesEnd = kHeaderSize;
    if (!rendered.isEmpty()) {
        const uint32_t end =
            std::min<uint32_t>(rendered.size(), kHeaderSize + synchSafeSize(rendered.mid(6, 4)));
        for (uint32_t position = kHeaderSize; position + kHeaderSize <= end && rendered[position] != 0;) {
            const ByteVector size = rendered.mid(position + 4, 4);
            position += kHeaderSize + (version == 3 ? size.toUInt(0, true) : synchSafeSize(size));
            if (position > end) break;
            framesEnd = position;
        }
    }
    // TagLib's frames end where its padding starts.
    uint64_t content = framesEnd - kHeaderSize;
    for (const LeftOut& frame : leftOut_) content += frame.size;
    // The tag keeps its place in the file unless it outgrows it or would
    // leave more padding than TagLib itself leaves (1 MB).
    long newSize = kHeaderSize + static_cast<long>(content) + kPaddingBytes;
    if (newSize <= fileTagSize_ && fileTagSize_ - newSize <= kMaxPaddingBytes) newSize = fileTagSize_;
    if (newSize - kHeaderSize > kMaxTagSize) {
        writeFailed_ = true;
        return;
    }
    // The left-out frames lie where the new tag goes: copied aside first.
    std::FILE* copy = std::tmpfile();
    if (!copy || !copyLeftOutTo(copy)) {
        if (copy) std::fclose(copy);
        writeFailed_ = true;
        return;
    }
    if (newSize > fileTagSize_)
        file_.insert(ByteVector(static_cast<unsigned>(newSize - fileTagSize_), '\0'),
                     tagOffset_ + fileTagSize_, 0);
    ByteVector header("ID3", 3);
    header.append(static_cast<char>(version));
    header.append('\0');
    header.append('\0');
    header.append(synchSafeBytes(static_cast<uint32_t>(newSize - kHeaderSize)));
    file_.seek(tagOffset_);
    file_.writeBlock(header);
    file_.writeBlock(rendered.mid(kHeaderSize, framesEnd - kHeaderSize));
    long position = tagOffset_ + framesEnd;
    long leftOutBytes = 0;
    for (LeftOut& frame : leftOut_) {
        frame.offset = position + leftOutBytes;
        leftOutBytes += frame.size;
    }
    const bool copied = writeFromCopy(copy, leftOutBytes);
    std::fclose(copy);
    if (!copied) writeFailed_ = true;
    for (long padding = newSize - framesEnd - leftOutBytes; padding > 0;) {
        const unsigned long part = std::min<unsigned long>(padding, kCopyChunk);
        file_.writeBlock(ByteVector(static_cast<unsigned>(part), '\0'));
        padding -= part;
    }
    if (newSize < fileTagSize_) file_.removeBlock(tagOffset_ + newSize, fileTagSize_ - newSize);
    fileTagSize_ = newSize;
    tag_ = rendered;  // what TagLib now takes the tag to be
}

bool BoundedTagStream::readOnly() const {
    return purpose_ != Purpose::Edit || file_.readOnly();
}

bool BoundedTagStream::isOpen() const {
    return file_.isOpen();
}

void BoundedTagStream::seek(long offset, Position p) {
    switch (p) {
        case Beginning:
            position_ = offset;
            break;
        case Current:
            position_ += offset;
            break;
        case End:
            position_ = length() + offset;
            break;
    }
    position_ = std::max(0L, position_);
}

long BoundedTagStream::tell() const {
    return position_;
}

long BoundedTagStream::length() {
    return file_.length() - fileTagSize_ + static_cast<long>(tag_.size());
}

void BoundedTagStream::truncate(long length) {
    if (readOnly() || length < tagOffset_ + static_cast<long>(tag_.size())) {
        writeFailed_ = true;
        return;
    }
    file_.truncate(realPosition(length));
}

}  // namespace tdl
