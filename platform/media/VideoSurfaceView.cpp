/*
 * A black view that resizes with its parent and only holds the shared frame source for a drawer.
 */
#include "platform/media/VideoSurfaceView.h"

namespace tdl {

VideoSurfaceView::VideoSurfaceView(Rect frame, std::shared_ptr<VideoFrameSource> frames)
    : View(frame), frames_(std::move(frames)) {
    setBackgroundColor(Color::black());
    setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
}

}  // namespace tdl
