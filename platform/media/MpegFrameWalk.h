#pragma once
// The length of an MPEG audio stream (MP2, MP3) counted frame by frame: each
// frame's header gives its samples, its sample rate and where the next frame
// starts, so walking the headers (no decoding) sums the samples exactly. For
// a variable bitrate without a Xing or VBRI header this is the only true
// figure: the first frame's bitrate says nothing of the others.
#include <cstdint>
#include <optional>
#include <string>

namespace tdl {

class MpegFrameWalk {
  public:
    struct Header {
        int version;     // 1, 2, or 25 for MPEG 2.5
        int layer;       // 1..3
        int sampleRate;  // Hz
        int samples;     // per frame
        int length;      // bytes, header included
    };

    // The four header bytes at b; nullopt when they are no frame header
    // (free-format frames included: their length is not in the header).
    static std::optional<Header> parse(const uint8_t* b);

    // Seconds of the frames from firstFrame (a byte offset) to the file's
    // end; a stretch of garbage between frames is skipped. nullopt when the
    // file cannot be read or holds no frame there.
    static std::optional<double> seconds(const std::string& path, int64_t firstFrame);
};

}  // namespace tdl
