#pragma once
// One photo of the photo browser: a file path whose image is decoded on a
// worker thread when first needed, no larger than the screen needs, and
// handed back on the main thread.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Image.h"

namespace tdl {

class Photo : public std::enable_shared_from_this<Photo> {
  public:
    enum class State { NotLoaded, Loading, Loaded, Failed };

    static std::shared_ptr<Photo> withFilePath(std::string path);
    explicit Photo(std::string path) : path_(std::move(path)) {}

    const std::string& filePath() const { return path_; }
    State state() const { return state_; }
    // The decoded image; nullptr while not loaded, loading, or after a failure.
    const std::shared_ptr<Image>& image() const { return image_; }

    // Largest image to decode, in pixels (the file's own size when smaller).
    // Taken by the next load.
    void setMaximumPixelSize(int width, int height);
    // Starts decoding (once); done runs on the main thread when the photo is
    // loaded or failed, at once if that already happened. Main thread only.
    void loadInBackground(std::function<void()> done = {});
    // Decodes now on the calling (main) thread unless already decoded.
    void loadNow();
    // Stops a decoding under way: the photo is as if never loaded, and the
    // waiting callbacks are dropped. Main thread only.
    void cancelLoading();

  private:
    void finished(std::shared_ptr<Image> image);
    std::shared_ptr<Image> decode(const std::atomic<bool>* cancelled) const;
    std::string path_;
    State state_ = State::NotLoaded;
    std::shared_ptr<Image> image_;
    std::vector<std::function<void()>> waiting_;
    int maxWidth_ = 0, maxHeight_ = 0;
    // Set to stop the worker of the current load.
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

}  // namespace tdl
