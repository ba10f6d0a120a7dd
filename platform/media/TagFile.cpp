#include "platform/media/TagFile.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegproperties.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/xingheader.h>

#include "platform/media/MpegFrameWalk.h"

namespace tdl {

TagFile::TagFile(std::string path) : path_(std::move(path)) {
    auto ref = std::make_unique<TagLib::FileRef>(path_.c_str(), true, TagLib::AudioProperties::Average);
    if (ref->isNull() || !ref->tag()) return;
    // TagLib takes any file named .mp3 as MPEG; one without a single audio
    // frame (a page saved under that name) is not given a tag.
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref->file()); mpeg && mpeg->firstFrameOffset() < 0)
        return;
    ref_ = std::move(ref);
}

TagFile::~TagFile() = default;

bool TagFile::hasTag() const {
    return ref_ != nullptr;
}

std::optional<std::string> TagFile::field(const char* key) const {
    if (!ref_) return std::string();
    TagLib::PropertyMap properties = ref_->file()->properties();
    auto it = properties.find(key);
    if (it == properties.end()) return std::nullopt;
    // Several values of one field read as the tag's own accessors join them.
    return it->second.toString(" / ").to8Bit(true);
}

std::optional<std::string> TagFile::title() const {
    return field("TITLE");
}

std::optional<std::string> TagFile::artist() const {
    return field("ARTIST");
}

std::optional<std::string> TagFile::album() const {
    return field("ALBUM");
}

std::optional<std::string> TagFile::subtitle() const {
    return field("SUBTITLE");
}

std::optional<double> TagFile::durationSeconds() const {
    if (!ref_ || !ref_->audioProperties()) return std::nullopt;
    // Without a Xing or VBRI header TagLib divides the size by the first
    // frame's bitrate, which a variable bitrate makes a guess: count the frames.
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref_->file())) {
        const TagLib::MPEG::XingHeader* xing = mpeg->audioProperties()->xingHeader();
        if (!xing || !xing->isValid()) return MpegFrameWalk::seconds(path_, mpeg->firstFrameOffset());
    }
    int ms = ref_->audioProperties()->lengthInMilliseconds();
    if (ms <= 0) return std::nullopt;
    return ms / 1000.0;
}

std::optional<std::vector<uint8_t>> TagFile::firstAttachedPicture() const {
    if (!ref_) return std::nullopt;
    auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref_->file());
    if (!mpeg || !mpeg->hasID3v2Tag()) return std::nullopt;
    const auto& frames = mpeg->ID3v2Tag()->frameListMap();
    auto it = frames.find("APIC");
    if (it == frames.end() || it->second.isEmpty()) return std::nullopt;
    auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(it->second.front());
    if (!picture) return std::nullopt;
    TagLib::ByteVector bytes = picture->picture();
    if (bytes.isEmpty()) return std::nullopt;
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::optional<std::vector<uint8_t>> TagFile::firstPicture() const {
    if (auto picture = firstAttachedPicture()) return picture;
    if (!ref_) return std::nullopt;
    auto* mp4 = dynamic_cast<TagLib::MP4::File*>(ref_->file());
    if (!mp4 || !mp4->hasMP4Tag() || !mp4->tag()->contains("covr")) return std::nullopt;
    TagLib::MP4::CoverArtList covers = mp4->tag()->item("covr").toCoverArtList();
    if (covers.isEmpty() || covers.front().data().isEmpty()) return std::nullopt;
    TagLib::ByteVector bytes = covers.front().data();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::optional<std::vector<uint8_t>> TagFile::id3v2TagBytes() const {
    if (!ref_) return std::nullopt;
    auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref_->file());
    if (!mpeg || !mpeg->hasID3v2Tag()) return std::nullopt;
    mpeg->seek(0);
    TagLib::ByteVector header = mpeg->readBlock(TagLib::ID3v2::Header::size());
    if (!header.startsWith(TagLib::ID3v2::Header::fileIdentifier())) return std::nullopt;
    const unsigned size = TagLib::ID3v2::Header(header).completeTagSize();
    mpeg->seek(0);
    TagLib::ByteVector bytes = mpeg->readBlock(size);
    if (bytes.size() != size) return std::nullopt;
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool TagFile::setTitle(const std::string& title) {
    if (!ref_) return false;
    ref_->tag()->setTitle(TagLib::String(title, TagLib::String::UTF8));
    return true;
}

bool TagFile::setArtist(const std::string& artist) {
    if (!ref_) return false;
    ref_->tag()->setArtist(TagLib::String(artist, TagLib::String::UTF8));
    return true;
}

bool TagFile::save() {
    if (!ref_ || ref_->file()->readOnly()) return false;
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref_->file())) {
        // TagLib's default would add an ID3v1 copy and raise the ID3v2
        // version to 2.4; keep the file's own choice of both.
        int kinds = TagLib::MPEG::File::NoTags;
        if (mpeg->hasID3v2Tag()) kinds |= TagLib::MPEG::File::ID3v2;
        if (mpeg->hasID3v1Tag()) kinds |= TagLib::MPEG::File::ID3v1;
        if (mpeg->hasAPETag()) kinds |= TagLib::MPEG::File::APE;
        if (kinds == TagLib::MPEG::File::NoTags) kinds = TagLib::MPEG::File::ID3v2;
        auto version = TagLib::ID3v2::v4;
        if (mpeg->hasID3v2Tag() && mpeg->ID3v2Tag()->header()->majorVersion() == 3)
            version = TagLib::ID3v2::v3;
        return mpeg->save(kinds, TagLib::File::StripNone, version, TagLib::File::DoNotDuplicate);
    }
    return ref_->save();
}

}  // namespace tdl
