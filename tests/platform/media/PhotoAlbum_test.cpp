/*
 * Checks saving to the album: a video is copied into the videos folder under a name not yet taken
 * and the source stays; files whose contents are not video, or that are missing, fail with an
 * error and no path; an image is written as a PNG into the pictures folder. Each test points both
 * folders into its own scratch directory and clears them afterwards, and every completion arrives
 * later on the run loop.
 */
#include "platform/media/PhotoAlbum.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "MediaTestSupport.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Image.h"

using namespace tdl;
using namespace mediatest;
namespace fs = std::filesystem;

namespace {

struct Saved {
    bool done = false;
    std::string path;
    std::optional<std::string> error;
};

// The completion writes into result by reference, so it has to run within runUntil; if the limit
// passes, done stays false for the caller to check.
Saved saveVideo(const std::string& path) {
    Saved result;
    PhotoAlbum::saveVideoAtPath(path, [&](const std::string& saved, const std::optional<std::string>& error) {
        result.done = true;
        result.path = saved;
        result.error = error;
    });
    EXPECT_FALSE(result.done) << "the completion comes later, on the main loop";
    RunLoop::runUntil([&] { return result.done; }, 30);
    return result;
}

class PhotoAlbumTest : public ::testing::Test {
  protected:
    void SetUp() override { PhotoAlbum::setFolders(dir / "Pictures/TarskDL", dir / "Videos/TarskDL"); }
    void TearDown() override { PhotoAlbum::setFolders("", ""); }
    ScratchDir dir;
};

}  // namespace

TEST_F(PhotoAlbumTest, AVideoIsCopiedUnderANameOfItsOwn) {
    ASSERT_TRUE(makeVideo(dir / "clip.mp4", 160, 120));
    const std::string original = readFile(dir / "clip.mp4");
    Saved first = saveVideo(dir / "clip.mp4");
    ASSERT_TRUE(first.done);
    EXPECT_FALSE(first.error) << *first.error;
    EXPECT_EQ(first.path, dir / "Videos/TarskDL/clip.mp4");
    Saved second = saveVideo(dir / "clip.mp4");
    // A second save of the same name gets the suffix -1 before the extension.
    EXPECT_EQ(second.path, dir / "Videos/TarskDL/clip-1.mp4");
    EXPECT_EQ(readFile(first.path), original);
    EXPECT_EQ(readFile(second.path), original);
    EXPECT_EQ(readFile(dir / "clip.mp4"), original) << "the download stays where it is";
}

TEST_F(PhotoAlbumTest, OnlyVideosAreAcceptedAsVideos) {
    // An HTML page named .mp4 is judged by its contents and refused.
    writeFile(dir / "page.mp4", "<!DOCTYPE html><html><body>Error 404</body></html>");
    fs::copy_file(fixture("song_with_cover.mp3"), dir / "song.mp3");
    for (const char* name : {"page.mp4", "song.mp3", "missing.mp4"}) {
        Saved result = saveVideo(dir / name);
        ASSERT_TRUE(result.done) << name;
        EXPECT_TRUE(result.error.has_value()) << name;
        EXPECT_TRUE(result.path.empty()) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "Videos/TarskDL/page.mp4"));
    EXPECT_FALSE(fs::exists(dir / "Videos/TarskDL/song.mp3"));
}

TEST_F(PhotoAlbumTest, AnImageIsWrittenAsAPng) {
    // 4 by 3 pixels at 4 bytes each.
    std::vector<uint8_t> rgba(4 * 3 * 4, 0x80);
    auto image = Image::fromRGBA(4, 3, rgba);
    ASSERT_TRUE(image);
    std::vector<std::string> saved;
    for (int i = 0; i < 2; ++i)
        PhotoAlbum::saveImage(*image, "/downloads/shot.jpg",
                              [&](const std::string& path, const std::optional<std::string>& error) {
                                  EXPECT_FALSE(error);
                                  saved.push_back(path);
                              });
    ASSERT_TRUE(RunLoop::runUntil([&] { return saved.size() == 2; }));
    EXPECT_EQ(saved, (std::vector<std::string>{dir / "Pictures/TarskDL/shot.png",
                                               dir / "Pictures/TarskDL/shot-1.png"}));
    auto reread = Image::fromFile(saved[0]);
    ASSERT_TRUE(reread);
    // Bytes 1 to 3 of a PNG signature spell "PNG".
    EXPECT_EQ(readFile(saved[0]).substr(1, 3), "PNG");
}
