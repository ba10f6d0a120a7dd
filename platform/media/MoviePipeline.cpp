#include "platform/media/MoviePipeline.h"

#include <gst/app/gstappsink.h>

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/media/VideoFrameSource.h"

namespace tdl {

namespace {

std::function<GstElement*()>& audioSinkFactory() {
    static auto* f = new std::function<GstElement*()>();
    return *f;
}

// Whether a freshly made sink can open its device (a sound server may be absent).
bool sinkWorks(GstElement* sink) {
    if (gst_element_set_state(sink, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(sink, GST_STATE_NULL);
        return false;
    }
    gst_element_set_state(sink, GST_STATE_NULL);
    return true;
}

GstFlowReturn onNewSample(GstAppSink* sink, gpointer data) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    static_cast<VideoFrameSource*>(data)->push(sample);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstFlowReturn onNewPreroll(GstAppSink* sink, gpointer data) {
    GstSample* sample = gst_app_sink_pull_preroll(sink);
    if (!sample) return GST_FLOW_OK;
    static_cast<VideoFrameSource*>(data)->push(sample);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

constexpr double kNs = 1e9;

}  // namespace

void MoviePipeline::setAudioSinkFactoryForTesting(std::function<GstElement*()> factory) {
    audioSinkFactory() = std::move(factory);
}

MoviePipeline::MoviePipeline(std::string uri, std::shared_ptr<VideoFrameSource> frames, Callbacks callbacks)
    : frames_(std::move(frames)), callbacks_(std::move(callbacks)) {
    ensureGstInitialized();
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) {
        logLine("Movie player: GStreamer has no playbin");
        return;
    }
    playbin_.reset(GST_ELEMENT(gst_object_ref_sink(playbin)));
    g_object_set(playbin, "uri", gstUriForLocation(uri).c_str(), nullptr);

    GstElement* videoSink = gst_element_factory_make("appsink", "tdl-video-sink");
    if (videoSink) {
        GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRA,pixel-aspect-ratio=1/1");
        g_object_set(videoSink, "caps", caps, "max-buffers", 2, "drop", TRUE, "sync", TRUE, "qos", TRUE,
                     "enable-last-sample", FALSE, nullptr);
        gst_caps_unref(caps);
        GstAppSinkCallbacks cb{};
        cb.new_sample = onNewSample;
        cb.new_preroll = onNewPreroll;
        gst_app_sink_set_callbacks(GST_APP_SINK(videoSink), &cb, frames_.get(), nullptr);
        g_object_set(playbin, "video-sink", videoSink, nullptr);
    }
    if (GstElement* tempo = gst_element_factory_make("scaletempo", nullptr))
        g_object_set(playbin, "audio-filter", tempo, nullptr);
    else
        logLine("Movie player: scaletempo is missing; other rates will change the pitch");
    if (GstElement* audioSink = makeAudioSink()) g_object_set(playbin, "audio-sink", audioSink, nullptr);
    g_signal_connect(playbin, "source-setup", G_CALLBACK(onSourceSetup), this);

    GstBusPtr bus(gst_element_get_bus(playbin));
    busWatch_ = gst_bus_add_watch(bus.get(), onBusMessage, this);
}

MoviePipeline::~MoviePipeline() {
    if (!playbin_) return;
    if (busWatch_) g_source_remove(busWatch_);
    g_signal_handlers_disconnect_by_data(playbin_.get(), this);
    gst_element_set_state(playbin_.get(), GST_STATE_NULL);
    if (GstElement* sink = gst_bin_get_by_name(GST_BIN(playbin_.get()), "tdl-video-sink")) {
        GstAppSinkCallbacks none{};
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &none, nullptr, nullptr);
        gst_object_unref(sink);
    }
}

GstElement* MoviePipeline::makeAudioSink() {
    if (audioSinkFactory()) return audioSinkFactory()();
    // The sound server learns that this is a film's sound.
    if (GstElement* pulse = gst_element_factory_make("pulsesink", nullptr)) {
        gst_object_ref_sink(pulse);
        GstStructure* props =
            gst_structure_new("props", "media.role", G_TYPE_STRING, audioRole_.c_str(), nullptr);
        g_object_set(pulse, "stream-properties", props, nullptr);
        gst_structure_free(props);
        if (sinkWorks(pulse)) {
            // Hand back a floating reference, as element factories do.
            GstElement* result = pulse;
            g_object_force_floating(G_OBJECT(result));
            return result;
        }
        gst_object_unref(pulse);
    }
    if (GstElement* automatic = gst_element_factory_make("autoaudiosink", nullptr)) {
        gst_object_ref_sink(automatic);
        if (sinkWorks(automatic)) {
            g_object_force_floating(G_OBJECT(automatic));
            return automatic;
        }
        gst_object_unref(automatic);
    }
    // No sound device: the film plays silently, still at the clock's pace.
    logLine("Movie player: no audio output; playing without sound");
    GstElement* fake = gst_element_factory_make("fakesink", nullptr);
    if (fake) g_object_set(fake, "sync", TRUE, nullptr);
    return fake;
}

void MoviePipeline::onSourceSetup(GstElement*, GstElement* source, gpointer data) {
    auto* self = static_cast<MoviePipeline*>(data);
    GObjectClass* klass = G_OBJECT_GET_CLASS(source);
    if (!self->http_.userAgent.empty() && g_object_class_find_property(klass, "user-agent"))
        g_object_set(source, "user-agent", self->http_.userAgent.c_str(), nullptr);
    if (!self->http_.cookieHeader.empty() && g_object_class_find_property(klass, "cookies")) {
        const char* cookies[] = {self->http_.cookieHeader.c_str(), nullptr};
        g_object_set(source, "cookies", cookies, nullptr);
    }
}

void MoviePipeline::preroll() {
    if (!playbin_) return;
    if (target_ == GST_STATE_NULL) target_ = GST_STATE_PAUSED;
    gst_element_set_state(playbin_.get(), target_);
}

void MoviePipeline::play() {
    if (!playbin_) return;
    target_ = GST_STATE_PLAYING;
    gst_element_set_state(playbin_.get(), GST_STATE_PLAYING);
}

void MoviePipeline::pause() {
    if (!playbin_) return;
    target_ = GST_STATE_PAUSED;
    gst_element_set_state(playbin_.get(), GST_STATE_PAUSED);
}

void MoviePipeline::stop() {
    if (!playbin_) return;
    target_ = GST_STATE_NULL;
    gst_element_set_state(playbin_.get(), GST_STATE_NULL);
    prerolled_ = false;
    seeking_ = false;
}

std::optional<double> MoviePipeline::duration() const {
    if (!playbin_) return std::nullopt;
    gint64 d = 0;
    if (!gst_element_query_duration(playbin_.get(), GST_FORMAT_TIME, &d) || d < 0) return std::nullopt;
    return double(d) / kNs;
}

double MoviePipeline::position() const {
    if (!playbin_) return 0;
    if (seeking_) return pendingSeek_;
    gint64 p = 0;
    if (gst_element_query_position(playbin_.get(), GST_FORMAT_TIME, &p) && p >= 0)
        lastPosition_ = double(p) / kNs;
    return lastPosition_;
}

bool MoviePipeline::doSeek(double seconds, double rate) {
    if (!playbin_ || !prerolled_) return false;
    seconds = std::max(0.0, seconds);
    if (auto d = duration()) seconds = std::min(seconds, *d);
    auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (!gst_element_seek(playbin_.get(), rate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET,
                          gint64(seconds * kNs), GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE))
        return false;
    seeking_ = true;
    pendingSeek_ = seconds;
    lastPosition_ = seconds;
    rate_ = rate;
    return true;
}

bool MoviePipeline::seek(double seconds) {
    return doSeek(seconds, rate_);
}

bool MoviePipeline::setRate(double rate) {
    if (rate <= 0) return false;
    if (!prerolled_) {
        rate_ = rate;  // applied by the first seek
        return true;
    }
    return doSeek(position(), rate);
}

gboolean MoviePipeline::onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    static_cast<MoviePipeline*>(data)->handle(message);
    return G_SOURCE_CONTINUE;
}

void MoviePipeline::handle(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ASYNC_DONE: {
            seeking_ = false;
            if (!prerolled_) {
                prerolled_ = true;
                // A rate chosen before the preroll takes effect now.
                if (rate_ != 1.0) doSeek(0, rate_);
                if (callbacks_.prerolled) callbacks_.prerolled();
            }
            break;
        }
        case GST_MESSAGE_STATE_CHANGED: {
            if (GST_MESSAGE_SRC(message) != GST_OBJECT(playbin_.get())) break;
            GstState oldState, newState, pending;
            gst_message_parse_state_changed(message, &oldState, &newState, &pending);
            if (newState == GST_STATE_PLAYING && callbacks_.playing) callbacks_.playing();
            break;
        }
        case GST_MESSAGE_EOS:
            if (callbacks_.endOfStream) callbacks_.endOfStream();
            break;
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(message, &error, &debug);
            std::string text = error ? error->message : "unknown error";
            logLine("Movie player: %s (%s)", text.c_str(), debug ? debug : "");
            if (error) g_error_free(error);
            g_free(debug);
            if (callbacks_.error) callbacks_.error(text);
            break;
        }
        case GST_MESSAGE_BUFFERING: {
            gint percent = 0;
            gst_message_parse_buffering(message, &percent);
            // Wait for the network while the buffer fills; go on where we were headed.
            if (target_ == GST_STATE_PLAYING)
                gst_element_set_state(playbin_.get(), percent < 100 ? GST_STATE_PAUSED : GST_STATE_PLAYING);
            if (callbacks_.buffering) callbacks_.buffering(percent);
            break;
        }
        case GST_MESSAGE_DURATION_CHANGED:
            if (callbacks_.durationChanged) callbacks_.durationChanged();
            break;
        default:
            break;
    }
}

}  // namespace tdl
