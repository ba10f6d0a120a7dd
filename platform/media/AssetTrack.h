#pragma once
// One track of an asset: its number in the asset and its kind of media.
#include <string>

namespace tdl {

struct AssetTrack {
    static constexpr const char* MediaTypeAudio = "soun";
    static constexpr const char* MediaTypeVideo = "vide";

    int trackID = 0;  // 1, 2, ... in the order the container lists them
    std::string mediaType;
    // The position among the asset's tracks of the same media type (0 first).
    int indexOfType = 0;

    bool isAudio() const { return mediaType == MediaTypeAudio; }
};

}  // namespace tdl
