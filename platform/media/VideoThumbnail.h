#pragma once
// The first frame of a video file as RGBA pixels, turned upright by the
// file's orientation tag and scaled to fit a square, decoded with GStreamer
// within a time limit (a damaged file gives no frame rather than a hang).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tdl {

class VideoThumbnail {
  public:
    struct Frame {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> rgba;  // width × height × 4 bytes, rows packed
    };

    // None when the file holds no decodable video or no frame came within
    // timeoutSeconds (then *timedOut, when given, is set: the file may be
    // fine and only the machine busy). The frame fits maxSide × maxSide
    // (never enlarged).
    static std::optional<Frame> firstFrame(const std::string& path, int maxSide, double timeoutSeconds,
                                           bool* timedOut = nullptr);
};

}  // namespace tdl
