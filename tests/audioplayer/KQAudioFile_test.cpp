// Playlist entries made from real files: tags, the name fallback, lengths,
// cover images.
#include "audioplayer/KQAudioFile.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>

#include "MusicTestSupport.h"
#include "platform/testing/OversizedImages.h"

namespace tdl::testing {
namespace {

using AudioFileTest = MusicTest;

// Counts the entries of /proc/self/fd, which include "." and ".." and the descriptor opendir holds
// while reading, so the figure is off by a constant and only a comparison of two calls means
// anything; where /proc cannot be opened it returns 0, and the later EXPECT_LE then holds
// trivially.
int openFileCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// Every fixture song is checked against its expected tags: an absent album reads as "", a length
// near 2 s shows as "0:02", and the first byte of the cover is the red part of the song's colour
// (colour >> 16, so 0xFF8000 gives 0xFF).
TEST_F(AudioFileTest, TagsOfMp3AndM4aEntries) {
    for (const Song& s : songs()) {
        SCOPED_TRACE(s.file);
        KQAudioFile entry(songURL(s.file));
        EXPECT_EQ(entry.filePath().absoluteString(), songURL(s.file));
        EXPECT_EQ(entry.title(), s.title);
        EXPECT_EQ(entry.artist(), s.artist);
        EXPECT_EQ(entry.album(), s.album ? s.album : "");
        EXPECT_EQ(entry.subtitle(), "");
        EXPECT_NEAR(entry.duration(), 2.0, 0.15);
        EXPECT_EQ(entry.durationInMinutes(), "0:02");
        ASSERT_TRUE(entry.artData());
        auto cover = entry.coverImage();
        ASSERT_TRUE(cover);
        EXPECT_EQ(cover->pixelWidth(), 64);
        EXPECT_EQ(cover->rgba()[0], uint8_t(s.colour >> 16));
        // Shared pointers are compared, so this holds only if each call returns a fresh image
        // object.
        EXPECT_NE(entry.coverImage(), cover) << "a new image on every call";
    }
}

// With no tag, the title falls back to the last component of the file's URL as the URL spells it,
// so the space stays percent-encoded as %20.
TEST_F(AudioFileTest, UntaggedFilesShowTheirNameAsTheAddressWritesIt) {
    ASSERT_TRUE(audiotest::writeTone(home_ + "/my song.mp3", 1.0, audiotest::Kind::Mp3));
    KQAudioFile entry(URL::fileURLWithPath(home_ + "/my song.mp3").absoluteString());
    EXPECT_EQ(entry.title(), "my%20song.mp3");
    EXPECT_EQ(entry.artist(), "");
    EXPECT_EQ(entry.album(), "");
    EXPECT_FALSE(entry.artData());
    auto placeholder = entry.coverImage();
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->name(), "KQAudioPlayer.bundle/AudioPlayerNoArtwork");

    // A plain path is taken as the file's address.
    EXPECT_EQ(KQAudioFile(home_ + "/my song.mp3").title(), "my%20song.mp3");

    // A file that cannot be read: the name, nothing else, 0:00.
    {
        // HTML under an .mp3 name gives a file the audio reader cannot parse; the inner block
        // closes the stream so the bytes are on disk before the entry reads them.
        std::ofstream page(home_ + "/page.mp3");
        page << "<html>not audio</html>";
    }
    KQAudioFile page(home_ + "/page.mp3");
    // Without an info dictionary there is no length, so the text is 0:00, but coverImage still
    // returns the placeholder.
    EXPECT_FALSE(page.fileInfoDict());
    EXPECT_EQ(page.title(), "page.mp3");
    EXPECT_EQ(page.durationInMinutes(), "0:00");
    EXPECT_TRUE(page.coverImage());
}

TEST_F(AudioFileTest, EveryFailedStepOfReadingTheTagIsLogged) {
    {
        std::ofstream page(home_ + "/page.mp3");
        page << "<html>not audio</html>";
    }
    ASSERT_TRUE(audiotest::writeTone(home_ + "/untagged.mp3", 1.0, audiotest::Kind::Mp3));
    // The messages logged along the failing road, when a file has no readable ID3 tag; a tagged
    // song logs its dictionary instead and none of the failures.
    const std::vector<std::string> everyStep = {
        "AudioFileGetPropertyInfo failed for ID3 tag",
        "AudioFileGetPropertyID3Tag failed",
        "AudioFormatGetProperty_ID3TagSize failed",
        "Error: audio format bad specifier size error",
        "Artwork size : 0",
    };
    struct Case {
        std::string path;
        std::vector<std::string> logged;
        std::vector<std::string> notLogged;
    } cases[] = {
        {home_ + "/page.mp3", everyStep, {}},
        {home_ + "/untagged.mp3", everyStep, {}},
        {songURL("alpha.mp3"),
         {"Song : {"},
         {"AudioFileGetPropertyInfo failed", "AudioFileGetPropertyID3Tag failed", "ID3TagSize failed",
          "Artwork size : 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ::testing::internal::CaptureStderr();
        KQAudioFile entry(c.path);
        // GetCapturedStderr ends the capture begun above, so each iteration needs exactly one
        // CaptureStderr before it.
        const std::string log = ::testing::internal::GetCapturedStderr();
        // On failure the missing line is printed together with the whole log, to show what was
        // written instead.
        for (const auto& line : c.logged) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        for (const auto& line : c.notLogged)
            EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

// An empty title that the tag does hold is kept as it is; it is not replaced by the file name the
// way a missing title is.
TEST_F(AudioFileTest, APresentButEmptyTitleIsKept) {
    ASSERT_TRUE(
        audiotest::makeSong(home_ + "/blank.mp3", audiotest::Kind::Mp3, 1.0, {"", "Someone", {}, {}}));
    KQAudioFile entry(home_ + "/blank.mp3");
    EXPECT_EQ(entry.title(), "");
    EXPECT_EQ(entry.artist(), "Someone");
}

// durationInMinutes truncates to whole seconds and never rolls over into hours: 59.9 gives 0:59,
// 3600 gives 60:00, 0.4 gives 0:00, and text that is no number gives 0:00.
TEST_F(AudioFileTest, LengthsReadInMinutesAndSeconds) {
    struct Case {
        const char* seconds;
        const char* text;
    } cases[] = {{"59.9", "0:59"}, {"61", "1:01"}, {"3600", "60:00"}, {"0.4", "0:00"}, {"oops", "0:00"}};
    KQAudioFile entry(songURL("alpha.mp3"));
    for (const auto& c : cases) {
        // The dictionary is replaced on every case, so the text has to be worked out anew from the
        // current dictionary and not kept from an earlier read.
        entry.setFileInfoDict(PlistValue(PlistValue::Dict{{"approximate duration in seconds", c.seconds}}));
        EXPECT_EQ(entry.durationInMinutes(), c.text) << c.seconds;
    }
}

// Art bytes that do not decode give nullptr, unlike a file with no art, which gives the
// placeholder.
TEST_F(AudioFileTest, ArtworkThatIsNoPictureGivesNoCover) {
    KQAudioFile entry(songURL("alpha.mp3"));
    entry.setArtData(std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    EXPECT_EQ(entry.coverImage(), nullptr);
}

// The player's screen asks for the cover at every refresh: it is decoded
// once, at most at twice the screen's longer side (a phone's 480 points), and
// a cover claiming more pixels than any picture may is no cover.
TEST_F(AudioFileTest, CoversAreDecodedOnceAndNoLargerThanTheScreen) {
    // The longer side is capped at 960: 2000x1000 becomes 960x480, and 600x3000 scales by 960/3000
    // = 0.32 to 192x960; 64x64 stays as it is, and a PNG header claiming 16000x16000 gives no
    // cover.
    const struct {
        const char* name;
        std::string bytes;
        int width, height;  // 0: no cover
    } cases[] = {
        {"wide png", Image::fromRGBA(2000, 1000, std::vector<uint8_t>(2000u * 1000u * 4u, 0x50))->pngData(),
         960, 480},
        {"tall jpeg",
         Image::fromRGBA(600, 3000, std::vector<uint8_t>(600u * 3000u * 4u, 0x50))->jpegData(0.8), 192, 960},
        {"small png", Image::fromRGBA(64, 64, std::vector<uint8_t>(64u * 64u * 4u, 0x50))->pngData(), 64, 64},
        {"png claiming 16000 x 16000", test::pngClaiming(16000, 16000), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KQAudioFile entry(songURL("alpha.mp3"));
        entry.setArtData(std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        auto cover = entry.coverImage();
        if (c.width == 0) {
            EXPECT_EQ(cover, nullptr);
            continue;
        }
        ASSERT_TRUE(cover);
        EXPECT_EQ(cover->pixelWidth(), c.width);
        EXPECT_EQ(cover->pixelHeight(), c.height);
        // A second call builds a new image object around the same pixel buffer, which shows the
        // bytes were decoded only once.
        auto again = entry.coverImage();
        EXPECT_NE(again, cover) << "a new image";
        EXPECT_EQ(again->rgba().data(), cover->rgba().data()) << "around the same decoded pixels";
    }
}

TEST_F(AudioFileTest, ReadingAFolderOfFilesLeavesNoneOpen) {
    const int before = openFileCount();
    // Each entry is destroyed at the end of its own loop statement, cycling through the four
    // songs, so 50 reads must leave the descriptor count no higher than before.
    for (int i = 0; i < 50; ++i) KQAudioFile entry(songURL(songs()[i % 4].file));
    EXPECT_LE(openFileCount(), before);
}

}  // namespace
}  // namespace tdl::testing
