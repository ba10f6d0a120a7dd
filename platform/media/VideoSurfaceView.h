#pragma once
// The view a movie's frames are shown in. It holds the player's frame source;
// the window's mirror draws the newest frame as a texture (aspect kept,
// letterboxed on black), and headless nothing draws it.
#include <memory>

#include "platform/media/VideoFrameSource.h"
#include "platform/ui/View.h"

namespace tdl {

class VideoSurfaceView : public View {
  public:
    explicit VideoSurfaceView(Rect frame, std::shared_ptr<VideoFrameSource> frames);
    const char* className() const override { return "MPVideoView"; }
    const std::shared_ptr<VideoFrameSource>& frames() const { return frames_; }

  private:
    std::shared_ptr<VideoFrameSource> frames_;
};

}  // namespace tdl
