/*
 * Checks VideoThumbnail::firstFrame on videos that makeVideo builds. The frame is scaled to fit a
 * 320-pixel square without being enlarged and is turned upright by the stream's rotation. Damaged,
 * fake, empty or missing files must return within the time limit.
 */
#include "platform/media/VideoThumbnail.h"

#include <gtest/gtest.h>

#include <chrono>

#include "MediaTestSupport.h"

using namespace tdl;
using namespace mediatest;

TEST(VideoThumbnail, FirstFrameFitsTheSquareAndStandsUpright) {
    ScratchDir dir;
    ASSERT_TRUE(makeVideo(dir / "wide.mp4", 640, 360));
    ASSERT_TRUE(makeVideo(dir / "portrait.mp4", 640, 360, 90));
    ASSERT_TRUE(makeVideo(dir / "small.mp4", 160, 120));
    struct Case {
        std::string name;
        int width, height;
    } cases[] = {{"wide.mp4", 320, 180}, {"portrait.mp4", 180, 320}, {"small.mp4", 160, 120}};
    // 640×360 halves to 320×180, the video rotated 90 degrees stands as 180×320, and 160×120
    // already fits so it stays as is; each pixel takes four RGBA bytes.
    for (const auto& c : cases) {
        auto frame = VideoThumbnail::firstFrame(dir / c.name, 320, 10);
        ASSERT_TRUE(frame.has_value()) << c.name;
        EXPECT_EQ(frame->width, c.width) << c.name;
        EXPECT_EQ(frame->height, c.height) << c.name;
        EXPECT_EQ(frame->rgba.size(), size_t(c.width) * size_t(c.height) * 4) << c.name;
    }
}

TEST(VideoThumbnail, DamagedOrFakeVideosGiveNoFrameWithinTheLimit) {
    ScratchDir dir;
    ASSERT_TRUE(makeVideo(dir / "real.mp4", 320, 240, 0, 20));
    std::string bytes = readFile(dir / "real.mp4");
    writeFile(dir / "truncated.mp4", bytes.substr(0, bytes.size() / 3));
    writeFile(dir / "page.mp4", "<html><body>Not found</body></html>");
    writeFile(dir / "empty.mp4", "");
    writeFile(dir / "zeros.mp4", std::string(100000, '\0'));
    for (const char* name : {"truncated.mp4", "page.mp4", "empty.mp4", "zeros.mp4", "missing.mp4"}) {
        auto start = std::chrono::steady_clock::now();
        // With a limit of 2, each call must finish under 6 seconds. A third of a real file may
        // still yield a frame, so only the other files must give none.
        auto frame = VideoThumbnail::firstFrame(dir / name, 320, 2);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 6.0) << name;
        if (std::string(name) != "truncated.mp4") {
            EXPECT_FALSE(frame.has_value()) << name;
        }
    }
}
