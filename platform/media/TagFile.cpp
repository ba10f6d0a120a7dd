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
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/xingheader.h>

#include <cctype>

#include "platform/media/BoundedTagStream.h"
#include "platform/media/MpegFrameWalk.h"

namespace tdl {

namespace {

// The text, cut to a shown length at the start of a UTF-8 character.
std::string shownText(std::string text, bool* cut) {
    if (cut) *cut = text.size() > TagFile::kShownTextBytes;
    if (text.size() <= TagFile::kShownTextBytes) return text;
    size_t end = TagFile::kShownTextBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// A file TagLib may take for MPEG audio, which can carry an ID3v2 tag
// anywhere before its first frame: by its name, or by an ID3v2 tag at its
// start (the other formats that have one carry it there).
bool mayHoldID3v2(const std::string& path, TagLib::IOStream& stream) {
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && path.size() - dot == 4) {
        std::string ext = path.substr(dot + 1);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == "mp3") return true;
    }
    stream.seek(0);
    return stream.readBlock(3) == TagLib::ByteVector("ID3", 3);
}

// Writes the edits of a file TagLib opened. An MP3 keeps its ID3v2 version
// and gains no tag kind it did not have (an untagged one gets an ID3v2 tag).
bool saveTags(TagLib::File* file) {
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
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
    return file->save();
}

}  // namespace

TagFile::TagFile(std::string path, bool withPicture) : path_(std::move(path)), withPicture_(withPicture) {
    stream_ = std::make_unique<TagLib::FileStream>(path_.c_str());
    if (!stream_->isOpen()) return;
    openTags();
}

void TagFile::openTags() {
    ref_.reset();
    view_.reset();
    if (mayHoldID3v2(path_, *stream_))
        view_ = BoundedTagStream::open(*stream_, withPicture_ ? BoundedTagStream::Purpose::ReadWithPicture
                                                              : BoundedTagStream::Purpose::Read);
    TagLib::IOStream* stream = view_ ? static_cast<TagLib::IOStream*>(view_.get()) : stream_.get();
    auto ref = std::make_unique<TagLib::FileRef>(stream, true, TagLib::AudioProperties::Average);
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

std::optional<std::string> TagFile::field(const char* key, bool* cut) const {
    if (cut) *cut = false;
    if (!ref_) return std::string();
    TagLib::PropertyMap properties = ref_->file()->properties();
    auto it = properties.find(key);
    if (it == properties.end()) return std::nullopt;
    // Several values of one field read as the tag's own accessors join them.
    return shownText(it->second.toString(" / ").to8Bit(true), cut);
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
    if (view_) return view_->fileTagHeader();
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
    return setField("TITLE", title);
}

bool TagFile::setArtist(const std::string& artist) {
    return setField("ARTIST", artist);
}

bool TagFile::setField(const char* key, const std::string& value) {
    if (!ref_) return false;
    bool cut = false;
    if (field(key, &cut) == value && cut) return true;
    const bool title = std::string_view(key) == "TITLE";
    const TagLib::String text(value, TagLib::String::UTF8);
    if (title)
        ref_->tag()->setTitle(text);
    else
        ref_->tag()->setArtist(text);
    if (view_) {
        (title ? editedTitle_ : editedArtist_) = value;
        unsaved_ = true;
    }
    return true;
}

bool TagFile::save() {
    if (!ref_ || stream_->readOnly()) return false;
    // Through a view, the file holds all there is to write once it was saved
    // (copying a tag of many MB again for nothing would hold the screen).
    if (view_) return !unsaved_ || saveThroughView();
    return saveTags(ref_->file());
}

// The file's tag is too large for TagLib to read whole: TagLib writes the
// edited fields through an edit view, which puts back the frames it left out.
bool TagFile::saveThroughView() {
    bool saved = false;
    {
        auto edit = BoundedTagStream::open(*stream_, BoundedTagStream::Purpose::Edit);
        if (!edit) return false;
        TagLib::FileRef ref(edit.get(), false);
        if (ref.isNull() || !ref.tag()) return false;
        if (editedTitle_) {
            ref.tag()->setTitle(TagLib::String(*editedTitle_, TagLib::String::UTF8));
            edit->dropLeftOutFrames("TIT2");
        }
        if (editedArtist_) {
            ref.tag()->setArtist(TagLib::String(*editedArtist_, TagLib::String::UTF8));
            edit->dropLeftOutFrames("TPE1");
        }
        saved = saveTags(ref.file()) && !edit->writeFailed();
    }
    // Read again what is now in the file.
    openTags();
    if (saved) unsaved_ = false;
    return saved;
}

}  // namespace tdl
