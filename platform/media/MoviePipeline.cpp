#include "platform/media/MoviePipeline.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/foundation/Background.h"
#include "platform/foundation/Log.h"
#include "platform/media/VideoFrameSource.h"

namespace tdl {

namespace {

std::function<GstElement*()>& audioSinkFactory() {
    static auto* f = new std::function<GstElement*()>();
    return *f;
}

// Whether the desktop's automatic audio output opened a device, once per
// process: asking again costs a probe of every output for each film.
std::mutex& audioChoiceMutex() {
    static auto* m = new std::mutex();
    return *m;
}
std::optional<bool>& automaticAudioWorks() {
    static auto* works = new std::optional<bool>();
    return *works;
}

std::atomic<bool>& warm() {
    static std::atomic<bool> done{false};
    return done;
}

// What a first film needs, loaded ahead: playbin, the common demuxers and
// decoders (libav takes the longest), the converter and the audio outputs.
constexpr const char* kPlaybackPlugins[] = {
    "coreelements", "playback",     "typefindfunctions", "isomp4",
    "matroska",     "libav",        "videoconvertscale", "app",
    "audiofx",      "audioparsers", "audioconvert",      "audioresample",
    "volume",       "autodetect",   "pulseaudio",
};

// Whether a freshly made sink can open its device (a sound server may be absent).
bool sinkWorks(GstElement* sink) {
    if (gst_element_set_state(sink, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(sink, GST_STATE_NULL);
        return false;
    }
    gst_element_set_state(sink, GST_STATE_NULL);
    return true;
}

// appsink hands out one sample object of its own again and again and sets
// the next caps on it in place, which it cannot do while the window still
// holds a frame from it (GStreamer logs a critical for each film). What is
// kept (the newest frame, the one on screen) is a sample of our own around
// the same buffer and caps: no pixels are copied. Takes the pulled sample.
GstFlowReturn keepOwnSample(GstSample* pulled, gpointer data) {
    if (!pulled) return GST_FLOW_OK;
    GstSample* own = gst_sample_new(gst_sample_get_buffer(pulled), gst_sample_get_caps(pulled),
                                    gst_sample_get_segment(pulled), nullptr);
    gst_sample_unref(pulled);
    static_cast<VideoFrameSource*>(data)->push(own);
    gst_sample_unref(own);
    return GST_FLOW_OK;
}

GstFlowReturn onNewSample(GstAppSink* sink, gpointer data) {
    return keepOwnSample(gst_app_sink_pull_sample(sink), data);
}

GstFlowReturn onNewPreroll(GstAppSink* sink, gpointer data) {
    return keepOwnSample(gst_app_sink_pull_preroll(sink), data);
}

constexpr double kNs = 1e9;
constexpr guint kPlayFlagNativeVideo = 0x40;

// What the window takes: BGRA with square pixels, no larger than the display
// size when it is known (the converter keeps the aspect and never enlarges).
GstCaps* videoCapsFor(int width, int height) {
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRA,pixel-aspect-ratio=1/1");
    if (width > 0 && height > 0)
        gst_caps_set_simple(caps, "width", GST_TYPE_INT_RANGE, 1, width, "height", GST_TYPE_INT_RANGE, 1,
                            height, nullptr);
    return caps;
}

// The caps a probed event carries when it is a caps event, else null (not owned).
GstCaps* capsOfCapsEvent(GstPadProbeInfo* info) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return nullptr;
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    return caps;
}

// The decoder's caps on their way into the video sink: the film's own size.
GstPadProbeReturn onVideoSinkEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstCaps* caps = capsOfCapsEvent(info);
    GstVideoInfo video;
    if (!caps || !gst_video_info_from_caps(&video, caps)) return GST_PAD_PROBE_OK;
    int width = GST_VIDEO_INFO_WIDTH(&video);
    const int par_n = GST_VIDEO_INFO_PAR_N(&video), par_d = GST_VIDEO_INFO_PAR_D(&video);
    if (par_n > 0 && par_d > 0 && par_n != par_d)
        width = static_cast<int>(gst_util_uint64_scale_int(static_cast<guint64>(width), par_n, par_d));
    (*static_cast<std::shared_ptr<VideoFrameSource>*>(data))
        ->setNaturalSize(width, GST_VIDEO_INFO_HEIGHT(&video));
    return GST_PAD_PROBE_OK;
}

// Each frame thread of libav's decoders holds the first picture back by one
// frame: with one thread per core the first frame waits for as many frames.
// Films up to 1080p decode in real time, even at 2.5x, on two threads; larger
// ones keep libav's own count.
GstPadProbeReturn onDecoderSinkEvent(GstPad*, GstPadProbeInfo* info, gpointer decoder) {
    GstCaps* caps = capsOfCapsEvent(info);
    if (!caps) return GST_PAD_PROBE_OK;
    int width = 0, height = 0;
    if (gst_caps_get_size(caps) > 0) {
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        gst_structure_get_int(s, "width", &width);
        gst_structure_get_int(s, "height", &height);
    }
    const bool upTo1080p = width > 0 && height > 0 && int64_t(width) * height <= 1920 * 1088;
    g_object_set(decoder, "max-threads", upTo1080p ? 2 : 0, nullptr);
    return GST_PAD_PROBE_OK;
}

void deleteFrameSourceRef(gpointer data) {
    delete static_cast<std::shared_ptr<VideoFrameSource>*>(data);
}

// How long a player that goes lets an HTTP answer on its way arrive.
constexpr auto kHttpAnswerWait = std::chrono::seconds(3);

}  // namespace

// GStreamer 1.22's HTTP source crashes with libsoup 3.2 when it is stopped
// just as the answer to its request comes in: stopping cancels the request;
// libsoup, finishing the request, sees the cancellation, ends the message's
// I/O and keeps the response's body stream to itself, and the stream, when
// it goes, closes by skipping the rest of a message that no longer has I/O.
// Once the answer is in (its headers passed downstream) or the request has
// failed, stopping is safe. So the player notes whether its HTTP source is
// waiting for an answer, and lets that answer arrive before it stops the
// source. A seek asks for the film again from another place.
struct HttpAnswerWatch {
    std::mutex mutex;
    std::condition_variable changed;
    bool awaiting = true;

    void set(bool value) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (awaiting == value) return;
            awaiting = value;
        }
        changed.notify_all();
    }
};

namespace {

GstPadProbeReturn onHttpSourcePad(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto& watch = **static_cast<std::shared_ptr<HttpAnswerWatch>*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST)) {
        watch.set(false);
        return GST_PAD_PROBE_OK;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event) return GST_PAD_PROBE_OK;
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_SEEK:
            watch.set(true);
            break;
        case GST_EVENT_EOS:
            watch.set(false);
            break;
        case GST_EVENT_CUSTOM_DOWNSTREAM_STICKY:
            if (gst_event_has_name(event, "http-headers")) watch.set(false);
            break;
        default:
            break;
    }
    return GST_PAD_PROBE_OK;
}

void deleteHttpAnswerWatchRef(gpointer data) {
    delete static_cast<std::shared_ptr<HttpAnswerWatch>*>(data);
}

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
    const std::string location = gstUriForLocation(uri);
    isLocalFile_ = location.rfind("file:", 0) == 0;
    g_object_set(playbin, "uri", location.c_str(), nullptr);

    if (GstElement* videoSink = makeVideoSink()) {
        // A sink that converts and scales itself needs no converter from playbin.
        if (GST_IS_BIN(videoSink)) {
            guint flags = 0;
            g_object_get(playbin, "flags", &flags, nullptr);
            g_object_set(playbin, "flags", flags | kPlayFlagNativeVideo, nullptr);
        }
        g_object_set(playbin, "video-sink", videoSink, nullptr);
    }
    if (GstElement* tempo = gst_element_factory_make("scaletempo", nullptr))
        g_object_set(playbin, "audio-filter", tempo, nullptr);
    else
        logLine("Movie player: scaletempo is missing; other rates will change the pitch");
    if (GstElement* audioSink = makeAudioSink()) g_object_set(playbin, "audio-sink", audioSink, nullptr);
    g_signal_connect(playbin, "source-setup", G_CALLBACK(onSourceSetup), this);
    g_signal_connect(playbin, "element-setup", G_CALLBACK(onElementSetup), nullptr);

    GstBusPtr bus(gst_element_get_bus(playbin));
    busWatch_ = gst_bus_add_watch(bus.get(), onBusMessage, this);
}

MoviePipeline::~MoviePipeline() {
    if (!playbin_) return;
    if (busWatch_) g_source_remove(busWatch_);
    stopOpenWatch();
    g_signal_handlers_disconnect_by_data(playbin_.get(), this);
    frames_->setDisplaySizeListener({});
    shutDown();
    if (GstElement* sink = gst_bin_get_by_name(GST_BIN(playbin_.get()), "tdl-video-sink")) {
        GstAppSinkCallbacks none{};
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &none, nullptr, nullptr);
        gst_object_unref(sink);
    }
}

// appsink behind one converter that turns the decoder's frames into BGRA at
// the size shown (never larger), on several threads: the window uploads only
// the pixels it draws. The display size follows the window.
GstElement* MoviePipeline::makeVideoSink() {
    GstElementPtr appsink(gst_element_factory_make("appsink", "tdl-video-sink"));
    if (!appsink) return nullptr;
    gst_object_ref_sink(appsink.get());
    GstCaps* bgra = gst_caps_from_string("video/x-raw,format=BGRA,pixel-aspect-ratio=1/1");
    g_object_set(appsink.get(), "caps", bgra, "max-buffers", 2, "drop", TRUE, "sync", TRUE, "qos", TRUE,
                 "enable-last-sample", FALSE, nullptr);
    gst_caps_unref(bgra);
    GstAppSinkCallbacks cb{};
    cb.new_sample = onNewSample;
    cb.new_preroll = onNewPreroll;
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink.get()), &cb, frames_.get(), nullptr);

    GstElement* convert = gst_element_factory_make("videoconvertscale", nullptr);
    GstElement* filter = convert ? gst_element_factory_make("capsfilter", "tdl-video-size") : nullptr;
    if (!convert || !filter) {
        // An older GStreamer: playbin's own converter, at the film's size.
        if (convert) gst_object_unref(gst_object_ref_sink(convert));
        g_object_force_floating(G_OBJECT(appsink.get()));
        return appsink.release();
    }
    g_object_set(convert, "n-threads", std::clamp(g_get_num_processors() / 2, 1u, 4u), nullptr);
    int width = 0, height = 0;
    frames_->displaySize(width, height);
    GstCaps* sized = videoCapsFor(width, height);
    g_object_set(filter, "caps", sized, nullptr);
    gst_caps_unref(sized);

    GstElement* bin = gst_bin_new("tdl-video-bin");
    gst_bin_add_many(GST_BIN(bin), convert, filter, appsink.get(), nullptr);
    gst_element_link_many(convert, filter, appsink.get(), nullptr);
    GstPadPtr target(gst_element_get_static_pad(convert, "sink"));
    GstPad* ghost = gst_ghost_pad_new("sink", target.get());
    gst_pad_add_probe(ghost, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, onVideoSinkEvent,
                      new std::shared_ptr<VideoFrameSource>(frames_), deleteFrameSourceRef);
    gst_element_add_pad(bin, ghost);

    // A new display size renegotiates the converter's output while playing.
    std::shared_ptr<GstElement> filterRef(GST_ELEMENT(gst_object_ref(filter)), GstObjectUnref());
    frames_->setDisplaySizeListener([filterRef](int w, int h) {
        GstCaps* caps = videoCapsFor(w, h);
        g_object_set(filterRef.get(), "caps", caps, nullptr);
        gst_caps_unref(caps);
    });
    return bin;
}

void MoviePipeline::warmUp() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Without a worker the first film loads the framework itself.
        runInBackground([] {
            ensureGstInitialized();
            for (const char* name : kPlaybackPlugins)
                if (GstPlugin* plugin = gst_plugin_load_by_name(name)) gst_object_unref(plugin);
            chooseAutomaticAudio();
            warm().store(true);
        });
    });
}

bool MoviePipeline::isWarm() {
    return warm().load();
}

bool MoviePipeline::chooseAutomaticAudio() {
    std::lock_guard<std::mutex> lock(audioChoiceMutex());
    if (!automaticAudioWorks()) {
        GstElement* automatic = gst_element_factory_make("autoaudiosink", nullptr);
        bool works = false;
        if (automatic) {
            gst_object_ref_sink(automatic);
            works = sinkWorks(automatic);
            gst_object_unref(automatic);
        }
        automaticAudioWorks() = works;
    }
    return *automaticAudioWorks();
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
    if (chooseAutomaticAudio())
        if (GstElement* automatic = gst_element_factory_make("autoaudiosink", nullptr)) return automatic;
    // No sound device: the film plays silently, still at the clock's pace.
    logLine("Movie player: no audio output; playing without sound");
    GstElement* fake = gst_element_factory_make("fakesink", nullptr);
    if (fake) g_object_set(fake, "sync", TRUE, nullptr);
    return fake;
}

// libav's decoders, rendering straight into the pipeline's buffers, keep the
// reference frames they still need: every frame they hand out is then shared
// and copied again into fresh memory before it leaves the decoder. Decoding
// into libav's own pictures costs one copy into recycled buffers instead.
void MoviePipeline::onElementSetup(GstElement*, GstElement* element, gpointer) {
    GObjectClass* klass = G_OBJECT_GET_CLASS(element);
    if (g_object_class_find_property(klass, "direct-rendering"))
        g_object_set(element, "direct-rendering", FALSE, nullptr);
    // The thread count is read when the decoder opens, on its first caps.
    if (GST_IS_VIDEO_DECODER(element) && g_object_class_find_property(klass, "max-threads"))
        if (GstPadPtr sink{gst_element_get_static_pad(element, "sink")})
            gst_pad_add_probe(sink.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, onDecoderSinkEvent, element,
                              nullptr);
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
    if (g_strcmp0(G_OBJECT_TYPE_NAME(source), "GstSoupHTTPSrc") != 0) return;
    GstPadPtr pad(gst_element_get_static_pad(source, "src"));
    if (!pad) return;
    auto watch = std::make_shared<HttpAnswerWatch>();
    gst_pad_add_probe(
        pad.get(),
        GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                        GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_UPSTREAM),
        onHttpSourcePad, new std::shared_ptr<HttpAnswerWatch>(watch), deleteHttpAnswerWatchRef);
    self->httpSource_.reset(GST_ELEMENT(gst_object_ref(source)));
    self->httpAnswer_ = std::move(watch);
}

void MoviePipeline::awaitHttpAnswer() {
    if (!httpSource_ || !httpAnswer_) return;
    // Only a running source can be waiting for an answer.
    GstPadPtr pad(gst_element_get_static_pad(httpSource_.get(), "src"));
    if (!pad || gst_pad_get_task_state(pad.get()) != GST_TASK_STARTED) return;
    std::unique_lock<std::mutex> lock(httpAnswer_->mutex);
    httpAnswer_->changed.wait_for(lock, kHttpAnswerWait, [&] { return !httpAnswer_->awaiting; });
}

void MoviePipeline::shutDown() {
    awaitHttpAnswer();
    gstCompleteHttpSessionFinalize();
    gstStopPipeline(playbin_.get());
    httpSource_.reset();
    httpAnswer_.reset();
}

unsigned MoviePipeline::localOpenSeconds_ = 20;

void MoviePipeline::stopOpenWatch() {
    if (openWatch_) g_source_remove(openWatch_);
    openWatch_ = 0;
}

void MoviePipeline::preroll() {
    if (!playbin_) return;
    if (target_ == GST_STATE_NULL) target_ = GST_STATE_PAUSED;
    if (isLocalFile_ && !prerolled_ && !openWatch_)
        openWatch_ = g_timeout_add_seconds(
            localOpenSeconds_,
            +[](gpointer data) -> gboolean {
                auto* self = static_cast<MoviePipeline*>(data);
                self->openWatch_ = 0;
                if (self->prerolled_ || self->target_ == GST_STATE_NULL) return G_SOURCE_REMOVE;
                logLine("Movie player: the file did not open in %u s", localOpenSeconds_);
                if (self->callbacks_.error) self->callbacks_.error("The file could not be opened.");
                return G_SOURCE_REMOVE;
            },
            this);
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
    stopOpenWatch();
    target_ = GST_STATE_NULL;
    shutDown();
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
                stopOpenWatch();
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
            stopOpenWatch();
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
