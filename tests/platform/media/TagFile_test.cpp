/*
 * Checks how TagFile reads and edits MP3 files, using a fixture and tags that the audiotest
 * helpers build. It sets files that open without a tag against files that never open, and checks
 * that saves reach a renamed file and keep the tag's version. The huge-frame tests build ID3v2
 * frames of several megabytes. Long texts must come back cut at a UTF-8 character, an edit must
 * rewrite only its own frame and leave the audio bytes as they were, and a large cover must load
 * only when a picture read is asked for.
 */
#include "platform/media/TagFile.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "AudioFixtures.h"
#include "MediaTestSupport.h"

using namespace tdl;
using namespace mediatest;

namespace {

// The fixture without its ID3v2 tag: plain MPEG frames.
std::string untaggedMp3() {
    // An ID3v2 header is 10 bytes long, and bytes 6 to 9 hold the size of the tag after the header
    // as a syncsafe integer of seven bits per byte.
    std::string bytes = readFile(fixture("song_with_cover.mp3"));
    // Size bytes 00 00 02 01 give 2 << 7 | 1 = 257, so the audio starts at byte 10 + 257 = 267.
    size_t size =
        (size_t(bytes[6]) << 21) | (size_t(bytes[7]) << 14) | (size_t(bytes[8]) << 7) | size_t(bytes[9]);
    // Dropping the header and the frames leaves only the audio frames, which the tests use as an
    // MP3 with no tag at all.
    return bytes.substr(10 + size);
}

}  // namespace

TEST(TagFile, ReadsTitleArtistAndTheFirstAttachedPicture) {
    TagFile tags(fixture("song_with_cover.mp3"));
    ASSERT_TRUE(tags.hasTag());
    EXPECT_EQ(tags.title(), std::optional<std::string>("Intro"));
    EXPECT_EQ(tags.artist(), std::optional<std::string>("Band"));
    auto picture = tags.firstAttachedPicture();
    ASSERT_TRUE(picture.has_value());
    ASSERT_GT(picture->size(), 8u);
    // The picture read from the fixture must begin with the four bytes of the PNG signature.
    EXPECT_EQ(std::string(picture->begin(), picture->begin() + 4), "\x89PNG");
}

// A file that opens but lacks a field reads as nullopt, while a file that cannot be opened reads
// as an empty string, so callers can tell the two cases apart.
TEST(TagFile, AbsentFieldsDifferFromAFileThatCannotBeOpened) {
    ScratchDir dir;
    writeFile(dir / "plain.mp3", untaggedMp3());
    writeFile(dir / "fake.mp3", "<html>not audio</html>");
    writeFile(dir / "notes.txt", "text");

    // opens is what hasTag must return, and it is true for the untagged but valid MP3. title is
    // the expected result of both title() and artist().
    struct Case {
        std::string name;
        bool opens;
        std::optional<std::string> title;
    } cases[] = {
        {"plain.mp3", true, std::nullopt},
        {"fake.mp3", false, std::string()},
        {"notes.txt", false, std::string()},
        {"missing.mp3", false, std::string()},
    };
    for (const auto& c : cases) {
        TagFile tags(dir / c.name);
        EXPECT_EQ(tags.hasTag(), c.opens) << c.name;
        EXPECT_EQ(tags.title(), c.title) << c.name;
        EXPECT_EQ(tags.artist(), c.title) << c.name;
        EXPECT_FALSE(tags.firstAttachedPicture().has_value()) << c.name;
        // Edits and saves are checked only on files that did not open, and both must report
        // failure there.
        if (!c.opens) {
            EXPECT_FALSE(tags.setTitle("x")) << c.name;
            EXPECT_FALSE(tags.save()) << c.name;
        }
    }
}

// The copy is opened and then renamed before any edit. The edits must land in track.mp3, the old
// name must not reappear, and a second save with nothing new must still succeed.
TEST(TagFile, EditsReachTheFileAfterARenameAndKeepItsTagKinds) {
    ScratchDir dir;
    std::filesystem::copy_file(fixture("song_with_cover.mp3"), dir / "song.mp3");
    {
        TagFile tags(dir / "song.mp3");
        std::filesystem::rename(dir / "song.mp3", dir / "track.mp3");
        ASSERT_TRUE(tags.setTitle("Outro"));
        // A non-ASCII artist checks that the text is stored and read back as the same UTF-8.
        ASSERT_TRUE(tags.setArtist("Ünïcode"));
        ASSERT_TRUE(tags.save());
        ASSERT_TRUE(tags.save());
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "song.mp3"));
    TagFile reread(dir / "track.mp3");
    EXPECT_EQ(reread.title(), std::optional<std::string>("Outro"));
    EXPECT_EQ(reread.artist(), std::optional<std::string>("Ünïcode"));
    EXPECT_TRUE(reread.firstAttachedPicture().has_value());

    std::string bytes = readFile(dir / "track.mp3");
    // Byte 3 of an ID3v2 header is the major version, so 3 means the tag was written back as
    // ID3v2.3.
    EXPECT_EQ(bytes[3], 3) << "the ID3v2.3 tag stays version 2.3";
    // An ID3v1 tag would take the last 128 bytes of the file and begin with the marker TAG.
    EXPECT_NE(bytes.substr(bytes.size() - 128, 3), "TAG") << "no ID3v1 tag is added";
}

TEST(TagFile, AnUntaggedMp3GetsAnId3v2TagOnly) {
    ScratchDir dir;
    writeFile(dir / "plain.mp3", untaggedMp3());
    {
        TagFile tags(dir / "plain.mp3");
        ASSERT_TRUE(tags.setTitle("New"));
        ASSERT_TRUE(tags.save());
    }
    std::string bytes = readFile(dir / "plain.mp3");
    // The new tag is placed at the start of the file, so its first three bytes are ID3, and the
    // reread file has only the field that was set.
    EXPECT_EQ(bytes.substr(0, 3), "ID3");
    EXPECT_NE(bytes.substr(bytes.size() - 128, 3), "TAG");
    EXPECT_EQ(TagFile(dir / "plain.mp3").title(), std::optional<std::string>("New"));
    EXPECT_EQ(TagFile(dir / "plain.mp3").artist(), std::nullopt);
}

// Tags whose frames are larger than any display needs: a real tone behind an
// ID3v2.4 tag of several MB, its texts in UTF-8 of two- and three-byte
// characters.
namespace {

// 2 << 20 is 2097152 and 3 << 19 is 1572864; these are the sizes passed to longText for each huge
// text.
const std::string kHugeTitle = audiotest::longText("Ti", 2 << 20);
const std::string kHugeArtist = audiotest::longText("Ar", 3 << 19);
const std::string kHugeComment = audiotest::longText("Co", 3 << 19);

// A cut passes when it is non-empty, a prefix of the whole text, valid UTF-8, and between
// kShownTextBytes − 3 and kShownTextBytes bytes long. A UTF-8 character is at most four bytes, so
// stopping before a character that would cross the limit leaves at most three bytes unused. With a
// limit of 1000 and a three-byte character in bytes 999 to 1001, the cut is 998 bytes and passes.
bool isPrefixCut(const std::optional<std::string>& shown, const std::string& whole) {
    return shown && !shown->empty() && shown->size() <= TagFile::kShownTextBytes &&
           shown->size() > TagFile::kShownTextBytes - 4 && whole.compare(0, shown->size(), *shown) == 0 &&
           g_utf8_validate(shown->data(), static_cast<gssize>(shown->size()), nullptr);
}

}  // namespace

TEST(TagFileHugeFrames, LongTextsAreReadCutAtACharacter) {
    ScratchDir dir;
    const std::string path = dir / "huge.mp3";
    // The title and TALB frames are huge and the artist is short, with a huge comment between them
    // that no field here reads.
    ASSERT_TRUE(audiotest::makeSongWithID3(
        path, 1.0,
        audiotest::id3Tag({audiotest::id3TextFrame("TIT2", kHugeTitle),
                           audiotest::id3TextFrame("TPE1", "Band"), audiotest::id3CommentFrame(kHugeComment),
                           audiotest::id3TextFrame("TALB", kHugeArtist)})));
    TagFile tags(path);
    ASSERT_TRUE(tags.hasTag());
    // On failure, the message shows the size of the title that was read.
    EXPECT_TRUE(isPrefixCut(tags.title(), kHugeTitle)) << tags.title().value_or("(none)").size();
    EXPECT_EQ(tags.artist(), std::optional<std::string>("Band"));
    // album() comes from the TALB frame, which holds the text named kHugeArtist.
    EXPECT_TRUE(isPrefixCut(tags.album(), kHugeArtist));
    // The duration must still be found in the audio that sits behind a tag of several megabytes.
    ASSERT_TRUE(tags.durationSeconds());
    EXPECT_NEAR(*tags.durationSeconds(), 1.0, 0.1);
    // The tag's size for diagnostics is its header's, not its bytes.
    auto header = tags.id3v2TagBytes();
    ASSERT_TRUE(header);
    EXPECT_EQ(std::string(header->begin(), header->end()), audiotest::fileBytes(path).substr(0, 10));
}

// An edit of one field writes that field and leaves every other frame, the
// huge ones too, byte for byte as it was, the audio included; writing back
// the cut text a read gave changes nothing.
TEST(TagFileHugeFrames, AnEditChangesOnlyTheFieldItEdits) {
    // Each case builds a tag from its frames, padding bytes and version, then makes at most one
    // edit. editedFrame is the frame ID that this edit must rewrite, and version defaults to
    // ID3v2.4.
    struct Case {
        const char* name;
        std::vector<std::string> frames;
        size_t padding;
        std::optional<std::string> title, artist;  // edits
        const char* editedFrame;
        int version = 4;
    } cases[] = {
        {"new title, huge artist and comment",
         {audiotest::id3TextFrame("TIT2", "Old"), audiotest::id3TextFrame("TPE1", kHugeArtist),
          audiotest::id3CommentFrame(kHugeComment)},
         1024,
         "New",
         std::nullopt,
         "TIT2"},
        {"new artist, huge title",
         {audiotest::id3TextFrame("TIT2", kHugeTitle), audiotest::id3TextFrame("TPE1", "Band"),
          audiotest::id3CommentFrame(kHugeComment)},
         0,
         std::nullopt,
         audiotest::longText("Longer artist ", 3000),
         "TPE1"},
        {"new title, huge artist and comment, in ID3v2.3",
         {audiotest::id3TextFrame("TIT2", "Old", 3), audiotest::id3TextFrame("TPE1", kHugeArtist, 3),
          audiotest::id3CommentFrame(kHugeComment, 3)},
         0,
         "New and longer",
         std::nullopt,
         "TIT2",
         3},
        {"new title in place of a huge one",
         {audiotest::id3CommentFrame(kHugeComment), audiotest::id3TextFrame("TIT2", kHugeTitle)},
         0,
         "Short",
         std::nullopt,
         "TIT2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir / "song.mp3";
        // before keeps the whole original file, so that the audio and the frames that were not
        // edited can be compared afterwards.
        ASSERT_TRUE(audiotest::makeSongWithID3(path, 1.0, audiotest::id3Tag(c.frames, c.padding, c.version)));
        const std::string before = audiotest::fileBytes(path);
        {
            TagFile tags(path);
            ASSERT_TRUE(tags.hasTag());
            // The cut texts shown, written back, are no edit.
            if (auto title = tags.title()) {
                ASSERT_TRUE(tags.setTitle(*title));
            }
            if (auto artist = tags.artist()) {
                ASSERT_TRUE(tags.setArtist(*artist));
            }
            // Every save runs twice, so a save with nothing new to write must also succeed and
            // leave the file unchanged.
            ASSERT_TRUE(tags.save());
            ASSERT_TRUE(tags.save());
            if (c.title) {
                ASSERT_TRUE(tags.setTitle(*c.title));
            }
            if (c.artist) {
                ASSERT_TRUE(tags.setArtist(*c.artist));
            }
            ASSERT_TRUE(tags.save());
            ASSERT_TRUE(tags.save());
            // Values read back from the same object after the saves must be the ones that were
            // set.
            if (c.title) {
                EXPECT_EQ(tags.title(), c.title);
            }
            if (c.artist) {
                EXPECT_EQ(tags.artist(), c.artist);
            }
        }
        const std::string after = audiotest::fileBytes(path);
        // Byte 3 is the tag's major version, compared with the case's version of 3 or 4.
        EXPECT_EQ(after[3], c.version) << "the tag keeps its version";
        EXPECT_EQ(audiotest::afterID3(after), audiotest::afterID3(before)) << "the audio is untouched";
        // Frames with the edited ID are set apart. All other frames are sorted and compared with
        // the frames the case built, so their order may change but their bytes may not.
        std::vector<std::string> kept, written;
        for (const auto& frame : audiotest::id3Frames(after))
            (frame.compare(0, 4, c.editedFrame) == 0 ? written : kept).push_back(frame);
        std::vector<std::string> expected;
        for (const auto& frame : c.frames)
            if (frame.compare(0, 4, c.editedFrame) != 0) expected.push_back(frame);
        std::sort(kept.begin(), kept.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_TRUE(kept == expected) << "the frames not edited are as they were";
        // Exactly one frame carries the edited ID, so the edit replaced the old frame rather than
        // adding a second one.
        ASSERT_EQ(written.size(), 1u);
        // TagLib reads the whole file (the test's own check) as edited.
        TagLib::MPEG::File whole(path.c_str());
        ASSERT_TRUE(whole.isValid());
        // c.title decides which field is checked; the only case without a title edit is an artist
        // edit.
        const std::string edited = c.title ? *c.title : *c.artist;
        // to8Bit(true) returns the text as UTF-8, so it can be compared with the edited string.
        EXPECT_EQ((c.title ? whole.tag()->title() : whole.tag()->artist()).to8Bit(true), edited);
    }
}

// Covers larger than a text read loads are read for a picture only.
TEST(TagFileHugeFrames, AnOversizedCoverIsReadOnlyForAPicture) {
    ScratchDir dir;
    const std::string path = dir / "cover.mp3";
    // 3 << 20 adds 3 MiB of filler behind the PNG signature.
    std::string picture = std::string("\x89PNG", 4) + std::string(3 << 20, 'p');
    // The APIC body follows the ID3 layout: a text encoding byte, a NUL-ended MIME type, a picture
    // type and an empty description, followed by the picture bytes.
    ASSERT_TRUE(audiotest::makeSongWithID3(
        path, 1.0,
        audiotest::id3Tag({audiotest::id3TextFrame("TIT2", "Song"),
                           audiotest::id3Frame("APIC", std::string("\0image/png\0\x03\0", 13) + picture)})));
    // A text read still gets the title, even though the cover frame is larger than a text read
    // loads.
    EXPECT_EQ(TagFile(path).title(), std::optional<std::string>("Song"));
    EXPECT_FALSE(TagFile(path).firstAttachedPicture()) << "not loaded for a text read";
    // Passing true as the second argument asks for pictures, and the cover must come back byte for
    // byte.
    auto read = TagFile(path, true).firstAttachedPicture();
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(read->begin(), read->end()), picture);
}
