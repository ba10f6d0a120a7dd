#include "platform/gtk/VideoSurfaceAdapter.h"

#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/gtk/ViewBox.h"
#include "platform/media/VideoSurfaceView.h"

namespace tdl {

namespace {

// The frame's pixels stay in the decoder's buffer: the texture's bytes keep
// the sample mapped until GTK lets go of them.
struct MappedFrame {
    GstSamplePtr sample;
    GstBuffer* buffer = nullptr;
    GstVideoFrame frame{};
};

void releaseMappedFrame(gpointer data) {
    auto* mapped = static_cast<MappedFrame*>(data);
    gst_video_frame_unmap(&mapped->frame);
    delete mapped;
}

// A texture of sample's BGRA pixels (already at the size shown); nullptr when it holds none.
GdkTexture* textureForSample(GstSamplePtr sample) {
    GstCaps* caps = gst_sample_get_caps(sample.get());
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return nullptr;
    if (GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGRA) return nullptr;
    auto* mapped = new MappedFrame;
    if (!gst_video_frame_map(&mapped->frame, &info, buffer, GST_MAP_READ)) {
        delete mapped;
        return nullptr;
    }
    mapped->sample = std::move(sample);
    const int width = GST_VIDEO_FRAME_WIDTH(&mapped->frame);
    const int height = GST_VIDEO_FRAME_HEIGHT(&mapped->frame);
    const gsize stride = static_cast<gsize>(GST_VIDEO_FRAME_PLANE_STRIDE(&mapped->frame, 0));
    const auto* pixels = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped->frame, 0));
    if (width <= 0 || height <= 0) {
        releaseMappedFrame(mapped);
        return nullptr;
    }
    GBytes* bytes =
        g_bytes_new_with_free_func(pixels, stride * static_cast<gsize>(height), releaseMappedFrame, mapped);
    // Decoded video is opaque: straight and premultiplied alpha are the same bytes.
    GdkTexture* texture =
        gdk_memory_texture_new(width, height, GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, bytes, stride);
    g_bytes_unref(bytes);
    return texture;
}

}  // namespace

// Lives on the main thread; the streaming thread sees only `scheduled`.
struct VideoSurfaceAdapter::Pump {
    GtkWidget* picture = nullptr;  // not owned: the adapter's widget
    std::shared_ptr<VideoFrameSource> frames;
    std::shared_ptr<std::atomic<bool>> scheduled = std::make_shared<std::atomic<bool>>(false);

    void showNewest() {
        scheduled->store(false);
        if (GstSamplePtr sample = frames->take()) show(std::move(sample));
    }
    void show(GstSamplePtr sample) {
        GdkTexture* texture = textureForSample(std::move(sample));
        if (!texture) return;
        gtk_picture_set_paintable(GTK_PICTURE(picture), GDK_PAINTABLE(texture));
        g_object_unref(texture);
    }
};

VideoSurfaceAdapter::VideoSurfaceAdapter(VideoSurfaceView& view)
    : ContentAdapter(view, gtk_picture_new()), pump_(std::make_shared<Pump>()) {
    gtk_picture_set_can_shrink(GTK_PICTURE(widget_), TRUE);
    gtk_picture_set_content_fit(GTK_PICTURE(widget_), GTK_CONTENT_FIT_CONTAIN);
    // Taps go on to the screen, which hands them to the model (the tap that shows the overlay).
    gtk_widget_set_can_target(widget_, FALSE);
    pump_->picture = widget_;
    pump_->frames = view.frames();
    if (!pump_->frames) return;
    // Until the box is laid out: the model's size (points; the box corrects it to pixels).
    const Rect bounds = view.bounds();
    if (bounds.width() > 0 && bounds.height() > 0)
        pump_->frames->setDisplaySize(static_cast<int>(std::ceil(bounds.width())),
                                      static_cast<int>(std::ceil(bounds.height())));
    // A paused film shows the frame it stopped on.
    if (GstSamplePtr latest = pump_->frames->latest()) pump_->show(std::move(latest));
    std::weak_ptr<Pump> weakPump = pump_;
    auto scheduled = pump_->scheduled;
    pump_->frames->setListener([weakPump, scheduled] {
        if (scheduled->exchange(true)) return;  // an update is already queued
        dispatchMain([weakPump] {
            if (auto pump = weakPump.lock()) pump->showNewest();
        });
    });
    pump_->showNewest();
}

void VideoSurfaceAdapter::attachToBox(GtkWidget* box) {
    if (!pump_->frames) return;
    // The film is scaled to the pixels the box covers before it reaches GTK.
    std::shared_ptr<VideoFrameSource> frames = pump_->frames;
    ViewBox::setResizeHandler(box, [frames, box](Size size) {
        const int scale = std::max(1, gtk_widget_get_scale_factor(box));
        frames->setDisplaySize(static_cast<int>(std::ceil(size.width * scale)),
                               static_cast<int>(std::ceil(size.height * scale)));
    });
}

VideoSurfaceAdapter::~VideoSurfaceAdapter() {
    if (pump_->frames) pump_->frames->setListener({});
}

void VideoSurfaceAdapter::update(View&) {}

}  // namespace tdl
