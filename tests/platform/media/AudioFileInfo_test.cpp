// The audio-file service on real tagged MP3 and M4A files.
#include "platform/media/AudioFileInfo.h"

#include <gtest/gtest.h>

#include "AudioFixtures.h"
#include "MediaTestSupport.h"

using namespace tdl;
using namespace mediatest;
using namespace audiotest;

namespace {

// One scratch directory is shared by every test of the suite. It is built once in SetUpTestSuite,
// and the tests only read from it.
class AudioFileInfoTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir();
        ASSERT_TRUE(makeSong(*dir_ / "full.mp3", Kind::Mp3, 1.5,
                             {"Morning", "The Band", "First", solidPng(0xff0000)}));
        ASSERT_TRUE(makeSong(*dir_ / "full.m4a", Kind::M4a, 1.0,
                             {"Evening", "Other Band", "Second", solidPng(0x0000ff)}));
        ASSERT_TRUE(makeSong(*dir_ / "title only.mp3", Kind::Mp3, 1.0, {"Lonely", {}, {}, {}}));
        // tagFile writes the empty title as a TIT2 frame with no text, so "title" must come back
        // as "" rather than be left out.
        ASSERT_TRUE(makeSong(*dir_ / "empty title.mp3", Kind::Mp3, 1.0, {"", "Someone", {}, {}}));
        ASSERT_TRUE(writeTone(*dir_ / "untagged.mp3", 1.0, Kind::Mp3));
        // The file has an audio extension but holds no audio, for the test that such files do not
        // open.
        writeFile(*dir_ / "page.mp3", "<html>not audio</html>");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Joins name onto the scratch directory. It is only usable between SetUpTestSuite and
    // TearDownTestSuite, since dir_ is null outside them.
    static std::string path(const std::string& name) { return *dir_ / name; }
    static ScratchDir* dir_;
};
ScratchDir* AudioFileInfoTest::dir_ = nullptr;

// Maps a missing key to nullopt so an absent field differs from an empty one. For example, "empty
// title.mp3" gives "" for title but nullopt for album.
std::optional<std::string> text(const PlistValue& dict, const char* key) {
    if (!dict.has(key)) return std::nullopt;
    return dict[key].toText();
}

// Each case lists what the dictionary must show. A nullopt field means the key must be absent,
// while "" means the key is present with empty text.
TEST_F(AudioFileInfoTest, TheDictionaryHoldsTheFieldsTheFileHas) {
    using S = std::optional<std::string>;
    struct Case {
        const char* file;
        S title, artist, album;
        double seconds;
    } cases[] = {
        {"full.mp3", "Morning", "The Band", "First", 1.5},
        {"full.m4a", "Evening", "Other Band", "Second", 1.0},
        {"title only.mp3", "Lonely", std::nullopt, std::nullopt, 1.0},
        {"empty title.mp3", "", "Someone", std::nullopt, 1.0},
        {"untagged.mp3", std::nullopt, std::nullopt, std::nullopt, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto info = AudioFileInfo::open(path(c.file));
        ASSERT_TRUE(info);
        auto dict = info->infoDictionary();
        ASSERT_TRUE(dict);
        EXPECT_EQ(text(*dict, "title"), c.title);
        EXPECT_EQ(text(*dict, "artist"), c.artist);
        EXPECT_EQ(text(*dict, "album"), c.album);
        // No fixture writes a subtitle, so no file may report one.
        EXPECT_FALSE(dict->has("subtitle"));
        auto seconds = text(*dict, "approximate duration in seconds");
        ASSERT_TRUE(seconds);
        // The duration comes as text and is parsed with stod. The 0.15 s slack covers the gap
        // between the requested tone length and the encoded file's length.
        EXPECT_NEAR(std::stod(*seconds), c.seconds, 0.15);
    }
}

// MP3 and M4A store the picture in different ways, yet albumArtwork must return the picture's
// bytes for both.
TEST_F(AudioFileInfoTest, TheArtworkIsTheFirstEmbeddedPictureOfEitherKind) {
    for (const char* file : {"full.mp3", "full.m4a"}) {
        auto info = AudioFileInfo::open(path(file));
        ASSERT_TRUE(info);
        ASSERT_TRUE(info->albumArtwork()) << file;
        // Checks that the returned bytes start with the PNG signature that solidPng's output
        // begins with.
        EXPECT_EQ(std::string(info->albumArtwork()->begin(), info->albumArtwork()->begin() + 4), "\x89PNG")
            << file;
    }
    EXPECT_FALSE(AudioFileInfo::open(path("title only.mp3"))->albumArtwork());
}

// A non-audio file with an audio name and a missing path both make open return nullptr, not an
// object with empty fields.
TEST_F(AudioFileInfoTest, FilesThatAreNoAudioDoNotOpen) {
    EXPECT_EQ(AudioFileInfo::open(path("page.mp3")), nullptr);
    EXPECT_EQ(AudioFileInfo::open(path("missing.mp3")), nullptr);
}

TEST_F(AudioFileInfoTest, TheRawId3TagAndItsAnnouncedSize) {
    auto mp3 = AudioFileInfo::open(path("full.mp3"));
    ASSERT_TRUE(mp3 && mp3->id3Tag());
    AudioFileInfo::FormatError error = AudioFileInfo::FormatError::Unspecified;
    // For a well-formed tag, the size its header announces equals the length of the raw bytes
    // id3Tag returns. The call also overwrites error from Unspecified to None.
    EXPECT_EQ(AudioFileInfo::id3TagSize(*mp3->id3Tag(), &error), mp3->id3Tag()->size());
    EXPECT_EQ(error, AudioFileInfo::FormatError::None);
    EXPECT_FALSE(AudioFileInfo::open(path("full.m4a"))->id3Tag()) << "MPEG-4 files carry no ID3 tag";

    using E = AudioFileInfo::FormatError;
    // Three bytes are too short for a header (BadSpecifierSize), and a ten-byte header not
    // starting with "ID3" is UnknownFormat. Major version 9 is unsupported, and so is a version 3
    // size byte of 0x80, whose top bit a synchsafe byte may not set.
    struct Case {
        std::vector<uint8_t> bytes;
        E error;
    } cases[] = {
        {{'I', 'D', '3'}, E::BadSpecifierSize},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0}, E::UnknownFormat},
        {{'I', 'D', '3', 9, 0, 0, 0, 0, 0, 0}, E::UnsupportedDataFormat},
        {{'I', 'D', '3', 3, 0, 0, 0, 0, 0x80, 0}, E::UnsupportedDataFormat},
    };
    // error is not reset between cases, so each call must set it itself.
    for (const auto& c : cases) {
        EXPECT_FALSE(AudioFileInfo::id3TagSize(c.bytes, &error));
        EXPECT_EQ(error, c.error);
    }
    // Version 4 with a footer: header, 0x101 bytes of frames, footer.
    EXPECT_EQ(AudioFileInfo::id3TagSize({'I', 'D', '3', 4, 0, 0x10, 0, 0, 2, 1}, &error), 10u + 257u + 10u);
}

}  // namespace
