#include "platform/media/TagFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "MediaTestSupport.h"

using namespace tdl;
using namespace mediatest;

namespace {

// The fixture without its ID3v2 tag: plain MPEG frames.
std::string untaggedMp3() {
    std::string bytes = readFile(fixture("song_with_cover.mp3"));
    size_t size =
        (size_t(bytes[6]) << 21) | (size_t(bytes[7]) << 14) | (size_t(bytes[8]) << 7) | size_t(bytes[9]);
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
    EXPECT_EQ(std::string(picture->begin(), picture->begin() + 4), "\x89PNG");
}

TEST(TagFile, AbsentFieldsDifferFromAFileThatCannotBeOpened) {
    ScratchDir dir;
    writeFile(dir / "plain.mp3", untaggedMp3());
    writeFile(dir / "fake.mp3", "<html>not audio</html>");
    writeFile(dir / "notes.txt", "text");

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
        if (!c.opens) {
            EXPECT_FALSE(tags.setTitle("x")) << c.name;
            EXPECT_FALSE(tags.save()) << c.name;
        }
    }
}

TEST(TagFile, EditsReachTheFileAfterARenameAndKeepItsTagKinds) {
    ScratchDir dir;
    std::filesystem::copy_file(fixture("song_with_cover.mp3"), dir / "song.mp3");
    {
        TagFile tags(dir / "song.mp3");
        std::filesystem::rename(dir / "song.mp3", dir / "track.mp3");
        ASSERT_TRUE(tags.setTitle("Outro"));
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
    EXPECT_EQ(bytes[3], 3) << "the ID3v2.3 tag stays version 2.3";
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
    EXPECT_EQ(bytes.substr(0, 3), "ID3");
    EXPECT_NE(bytes.substr(bytes.size() - 128, 3), "TAG");
    EXPECT_EQ(TagFile(dir / "plain.mp3").title(), std::optional<std::string>("New"));
    EXPECT_EQ(TagFile(dir / "plain.mp3").artist(), std::nullopt);
}
