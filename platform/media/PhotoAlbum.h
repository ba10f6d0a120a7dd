#pragma once
// The photo album: the user's Pictures folder for images and Videos folder
// for videos, each in a "TarskDL" sub-folder. Saving copies (never moves or
// overwrites: a taken name gets a number); videos are checked and copied on
// a worker thread, and every completion arrives on the main thread.
#include <functional>
#include <optional>
#include <string>

namespace tdl {

class Image;

class PhotoAlbum {
  public:
    // savedPath: where the copy went ("" on failure); error: why it failed.
    using Completion =
        std::function<void(const std::string& savedPath, const std::optional<std::string>& error)>;

    // Accepted only when GStreamer recognises the file as a video.
    static void saveVideoAtPath(const std::string& path, Completion done);
    // Writes the image as a PNG named after nameHint (its extension replaced).
    static void saveImage(const Image& image, const std::string& nameHint, Completion done);

    // True when GStreamer finds a video stream (not a still image) in the file.
    static bool isCompatibleVideo(const std::string& path);

    static std::string picturesFolder();
    static std::string videosFolder();
    // Tests: the two album folders ("" goes back to the user's folders).
    static void setFolders(std::string pictures, std::string videos);
};

}  // namespace tdl
