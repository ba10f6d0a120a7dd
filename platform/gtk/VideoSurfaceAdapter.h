#pragma once
// Shows a movie's frames in the window: the newest frame of the surface's
// frame source becomes a GdkMemoryTexture in a GtkPicture (aspect kept, on the
// box's black). The box's size in pixels goes back to the frame source, so
// that the pipeline scales the film to it. The streaming thread only asks for an update; the texture is
// made on the main thread, at most once per turn of the loop.
#include <memory>

#include "platform/gtk/ContentAdapter.h"

namespace tdl {

class VideoSurfaceView;

class VideoSurfaceAdapter : public ContentAdapter {
  public:
    explicit VideoSurfaceAdapter(VideoSurfaceView& view);
    ~VideoSurfaceAdapter() override;
    void attachToBox(GtkWidget* box) override;

  protected:
    void update(View& view) override;

  private:
    struct Pump;
    std::shared_ptr<Pump> pump_;
};

}  // namespace tdl
