/*
 * Builds a playbin whose video sink turns frames upright into RGBA and keeps one in an appsink. It
 * pauses the pipeline so it prerolls, then waits on the bus for the pipeline's async-done, an
 * error, end of stream or the deadline. The prerolled sample is copied row by row into packed RGBA
 * and, when larger than maxSide, scaled with gdk-pixbuf. A scope guard stops the pipeline on every
 * return after the pause.
 */
#include "platform/media/VideoThumbnail.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>

#include "platform/media/GstSupport.h"

namespace tdl {

namespace {

// Deleter so a pixbuf is released on every return path of frameFromSample.
struct PixbufUnref {
    void operator()(GdkPixbuf* p) const {
        if (p) g_object_unref(p);
    }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// Stops the pipeline whatever way the decoding ends.
struct PipelineStopper {
    GstElement* pipeline;
    ~PipelineStopper() { gstStopPipeline(pipeline); }
};

std::optional<VideoThumbnail::Frame> frameFromSample(GstSample* sample, int maxSide) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    // Fails without mapping when the sample lacks caps or a buffer, or when the caps do not
    // describe raw video.
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return std::nullopt;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return std::nullopt;
    const int width = GST_VIDEO_FRAME_WIDTH(&frame);
    const int height = GST_VIDEO_FRAME_HEIGHT(&frame);
    // Only plane 0 is read: the caps force RGBA, a single packed plane of 4 bytes per pixel, while
    // the stride may add padding at the end of each row.
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const auto* pixels = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    std::vector<uint8_t> packed(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels + size_t(y) * size_t(stride), size_t(width) * 4,
                    packed.data() + size_t(y) * size_t(width) * 4);
    gst_video_frame_unmap(&frame);
    // This is checked after unmapping, so the frame is released on this path too; a zero size
    // gives an empty buffer and no frame.
    if (width <= 0 || height <= 0) return std::nullopt;

    VideoThumbnail::Frame out;
    // The scale comes from the longer side and is capped at 1, so frames are never enlarged:
    // 1920x1080 with maxSide 256 gives 256/1920, about 0.1333, so 256x144.
    double scale = std::min(1.0, double(maxSide) / double(std::max(width, height)));
    // Each side is at least 1 pixel: 4000x2 at maxSide 100 rounds its height from 0.05 to 0, which
    // becomes 1.
    out.width = std::max(1, int(std::lround(width * scale)));
    out.height = std::max(1, int(std::lround(height * scale)));
    if (out.width == width && out.height == height) {
        out.rgba = std::move(packed);
        return out;
    }
    // gdk-pixbuf wraps packed without copying and with no destroy function, so packed must outlive
    // source; both live until the function returns.
    PixbufPtr source(gdk_pixbuf_new_from_data(packed.data(), GDK_COLORSPACE_RGB, TRUE, 8, width, height,
                                              width * 4, nullptr, nullptr));
    PixbufPtr scaled(gdk_pixbuf_scale_simple(source.get(), out.width, out.height, GDK_INTERP_BILINEAR));
    if (!scaled) return std::nullopt;
    // Pixbuf rows may be padded, so each row is copied out to the packed layout that Frame holds.
    const int scaledStride = gdk_pixbuf_get_rowstride(scaled.get());
    const guint8* scaledPixels = gdk_pixbuf_read_pixels(scaled.get());
    out.rgba.resize(size_t(out.width) * size_t(out.height) * 4);
    for (int y = 0; y < out.height; ++y)
        std::copy_n(scaledPixels + size_t(y) * size_t(scaledStride), size_t(out.width) * 4,
                    out.rgba.data() + size_t(y) * size_t(out.width) * 4);
    return out;
}

}  // namespace

std::optional<VideoThumbnail::Frame> VideoThumbnail::firstFrame(const std::string& path, int maxSide,
                                                                double timeoutSeconds, bool* timedOut) {
    // Cleared first, so the caller sees false on every path except the deadline.
    if (timedOut) *timedOut = false;
    ensureGstInitialized();
    GstElementPtr pipeline(gst_element_factory_make("playbin", nullptr));
    if (!pipeline) return std::nullopt;
    GError* error = nullptr;
    GstElement* videoSink = gst_parse_bin_from_description(
        "videoconvert ! videoflip video-direction=auto ! videoconvert ! video/x-raw,format=RGBA "
        "! appsink name=thumbnail sync=false max-buffers=1",
        TRUE, &error);
    if (!videoSink) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    GstElement* appsink = gst_bin_get_by_name(GST_BIN(videoSink), "thumbnail");
    GstElementPtr sinkRef(appsink);
    const std::string uri = gstUriForLocation(path);
    // Video only: no audio or subtitles are decoded for a thumbnail.
    g_object_set(pipeline.get(), "uri", uri.c_str(), "video-sink", videoSink, "flags", 0x1, nullptr);
    GstElement* fake = gst_element_factory_make("fakesink", nullptr);
    if (fake) g_object_set(pipeline.get(), "audio-sink", fake, nullptr);

    // Made right after the last return that needs no stop, so every later exit stops the pipeline,
    // including a failed state change.
    PipelineStopper stopper{pipeline.get()};
    if (gst_element_set_state(pipeline.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        return std::nullopt;
    GstBusPtr bus(gst_element_get_bus(pipeline.get()));
    // Microseconds, to match g_get_monotonic_time: 2.5 seconds puts the deadline 2,500,000 later.
    const auto deadline = gint64(timeoutSeconds * 1e6) + g_get_monotonic_time();
    for (;;) {
        gint64 left = deadline - g_get_monotonic_time();
        // The bus timeout is in nanoseconds, hence left × 1000; with no time left there is no
        // wait, and the loop ends as timed out.
        GstMessagePtr message(
            left <= 0 ? nullptr
                      : gst_bus_timed_pop_filtered(
                            bus.get(), GstClockTime(left) * 1000,
                            GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_EOS)));
        if (!message) {
            if (timedOut) *timedOut = true;
            return std::nullopt;
        }
        // An error or end of stream ends with no frame and timedOut false.
        if (GST_MESSAGE_TYPE(message.get()) != GST_MESSAGE_ASYNC_DONE) return std::nullopt;
        // An async-done from a child element is skipped; only the pipeline's own means preroll
        // finished and the appsink holds a sample.
        if (GST_MESSAGE_SRC(message.get()) == GST_OBJECT(pipeline.get())) break;
    }
    // A zero timeout, since after preroll the sample is already waiting, so this does not block.
    GstSamplePtr sample(gst_app_sink_try_pull_preroll(GST_APP_SINK(appsink), 0));
    if (!sample) return std::nullopt;
    return frameFromSample(sample.get(), maxSide);
}

}  // namespace tdl
