#include "platform/media/AssetExportSession.h"

#include <gst/controller/controller.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/foundation/Background.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace tdl {

namespace {

// uridecodebin's answers to autoplug-select.
constexpr int kAutoplugTry = 0;
constexpr int kAutoplugSkip = 2;

const char* kAppMessage = "tdl-export";

// Decoders tried before others of the same rank: they hand the chain 32-bit
// float interleaved samples, what the volume and the AAC encoder take, so no
// sample is converted on the way (avdec_mp3, of the same rank, gives 16-bit
// planar samples at twice the cost).
constexpr const char* kPreferredDecoders[] = {"mpg123audiodec"};

// Encoded frames handed to the muxer at once, and how much (in time) the
// muxer may hold waiting: 64 AAC frames are about 1.5 s at 44.1 kHz.
constexpr size_t kFramesPerGroup = 64;
constexpr GstClockTime kMuxerQueue = 4 * GST_SECOND;

void postWake(GstBus* bus, const char* what) {
    GstStructure* s = gst_structure_new(kAppMessage, "what", G_TYPE_STRING, what, nullptr);
    gst_bus_post(bus, gst_message_new_application(nullptr, s));
}

std::string wakeReason(GstMessage* msg) {
    const GstStructure* s = gst_message_get_structure(msg);
    if (!s || !gst_structure_has_name(s, kAppMessage)) return {};
    const char* what = gst_structure_get_string(s, "what");
    return what ? what : "";
}

MediaError errorOf(GstMessage* msg) {
    GError* err = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(msg, &err, &debug);
    MediaError e{err ? g_quark_to_string(err->domain) : AssetExportSession::ErrorDomain, err ? err->code : -1,
                 err ? err->message : "the export failed"};
    if (debug) logLine("export: %s", debug);
    g_clear_error(&err);
    g_free(debug);
    return e;
}

MediaError ownError(int code, std::string text) {
    return MediaError{AssetExportSession::ErrorDomain, code, std::move(text)};
}

}  // namespace

// What the worker and GStreamer's streaming threads share during one export.
struct AssetExportSession::Run {
    GstElement* pipeline = nullptr;
    GstElement* audioIn = nullptr;  // the first element of the audio chain
    GstBus* bus = nullptr;
    std::mutex mutex;
    GstPad* audioPad = nullptr;  // referenced
    gulong probe = 0;
    // Encoded frames written after the seek.
    std::atomic<long> encodedFrames{0};
    // Encoded frames held back to reach the muxer together (owned; touched
    // only by the encoder's streaming thread while the pipeline runs).
    std::vector<GstBuffer*> held;

    ~Run() { dropHeld(); }

    void dropHeld() {
        for (GstBuffer* b : held) gst_buffer_unref(b);
        held.clear();
    }

    // Hands the held frames, in order, straight to the element after the
    // encoder (not through the encoder's pad: at the end of the stream that
    // pad already refuses buffers when the end is announced); stops at the
    // first refusal.
    GstFlowReturn forwardHeld(GstPad* pad) {
        std::vector<GstBuffer*> out;
        out.swap(held);
        GstPadPtr peer(gst_pad_get_peer(pad));
        GstFlowReturn ret = peer ? GST_FLOW_OK : GST_FLOW_NOT_LINKED;
        for (GstBuffer* b : out) {
            if (ret == GST_FLOW_OK)
                ret = gst_pad_chain(peer.get(), b);
            else
                gst_buffer_unref(b);
        }
        return ret;
    }

    // The muxer runs on a thread of its own and, fed one frame at a time,
    // wakes for each one (a thread switch per 23 ms of sound). Frames go to
    // it in groups instead; an event that follows them in the stream waits
    // until the frames held before it have gone.
    static GstPadProbeReturn onEncoded(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        auto* run = static_cast<Run*>(data);
        if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
            ++run->encodedFrames;
            run->held.push_back(GST_PAD_PROBE_INFO_BUFFER(info));
            GST_PAD_PROBE_INFO_DATA(info) = nullptr;
            if (run->held.size() >= kFramesPerGroup)
                GST_PAD_PROBE_INFO_FLOW_RETURN(info) = run->forwardHeld(pad);
            return GST_PAD_PROBE_HANDLED;
        }
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (!event) return GST_PAD_PROBE_OK;
        // A flush ends the stream the frames belonged to (the thread that sends
        // it holds the stream, so the encoder pushes nothing meanwhile).
        if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP)
            run->dropHeld();
        else if (GST_EVENT_IS_SERIALIZED(event) && !run->held.empty())
            run->forwardHeld(pad);
        return GST_PAD_PROBE_OK;
    }

    static int onAutoplugSelect(GstElement*, GstPad*, GstCaps*, GstElementFactory* factory, gpointer) {
        // The sound is all an export needs: video is not decoded.
        const char* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
        std::string k = klass ? klass : "";
        if (k.find("Decoder") != std::string::npos &&
            (k.find("Video") != std::string::npos || k.find("Image") != std::string::npos))
            return kAutoplugSkip;
        return kAutoplugTry;
    }

    static GValueArray* onAutoplugSort(GstElement*, GstPad*, GstCaps*, GValueArray* factories, gpointer) {
        auto preferred = [](const GValue* v) {
            auto* factory = GST_PLUGIN_FEATURE(g_value_get_object(v));
            std::string_view name = gst_plugin_feature_get_name(factory);
            return std::find(std::begin(kPreferredDecoders), std::end(kPreferredDecoders), name) !=
                   std::end(kPreferredDecoders);
        };
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GValueArray* sorted = g_value_array_new(factories->n_values);
        for (int pass = 0; pass < 2; ++pass)
            for (guint i = 0; i < factories->n_values; ++i) {
                const GValue* v = g_value_array_get_nth(factories, i);
                if (preferred(v) == (pass == 0)) g_value_array_append(sorted, v);
            }
        G_GNUC_END_IGNORE_DEPRECATIONS
        return sorted;
    }

    static void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
        auto* run = static_cast<Run*>(data);
        GstCapsPtr caps(gst_pad_get_current_caps(pad));
        if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
        bool isAudio =
            caps && !gst_caps_is_empty(caps.get()) &&
            g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps.get(), 0)), "audio/x-raw");
        std::lock_guard lock(run->mutex);
        if (isAudio && !run->audioPad) {
            run->audioPad = GST_PAD(gst_object_ref(pad));
            // Buffers wait here until the export has sought to its start;
            // the stream's caps and segment go on.
            run->probe = gst_pad_add_probe(
                pad,
                GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER |
                                GST_PAD_PROBE_TYPE_BUFFER_LIST),
                [](GstPad*, GstPadProbeInfo*, gpointer d) {
                    postWake(static_cast<Run*>(d)->bus, "blocked");
                    return GST_PAD_PROBE_OK;
                },
                run, nullptr);
            GstPadPtr sink(gst_element_get_static_pad(run->audioIn, "sink"));
            if (gst_pad_link(pad, sink.get()) != GST_PAD_LINK_OK) postWake(run->bus, "link-failed");
            return;
        }
        // Other streams (video, further audio tracks) run into a sink of their own.
        GstElement* fake = gst_element_factory_make("fakesink", nullptr);
        if (!fake) return;
        g_object_set(fake, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(GST_BIN(run->pipeline), fake);
        gst_element_sync_state_with_parent(fake);
        GstPadPtr sink(gst_element_get_static_pad(fake, "sink"));
        gst_pad_link(pad, sink.get());
    }

    static void onNoMorePads(GstElement*, gpointer data) {
        postWake(static_cast<Run*>(data)->bus, "no-more-pads");
    }
};

std::shared_ptr<AssetExportSession> AssetExportSession::exportSessionWithAsset(
    std::shared_ptr<URLAsset> asset, std::string presetName) {
    return std::make_shared<AssetExportSession>(std::move(asset), std::move(presetName));
}

AssetExportSession::AssetExportSession(std::shared_ptr<URLAsset> asset, std::string presetName)
    : asset_(std::move(asset)), presetName_(std::move(presetName)) {}

AssetExportSession::~AssetExportSession() = default;

std::vector<std::string> AssetExportSession::supportedFileTypes() const {
    if (presetName_ == PresetAppleM4A) return {FileTypeAppleM4A};
    if (presetName_ == PresetMediumQuality) return {FileTypeQuickTimeMovie, FileTypeMPEG4};
    return {};
}

std::optional<MediaError> AssetExportSession::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void AssetExportSession::finish(Status status, std::optional<MediaError> error,
                                std::function<void()> completion) {
    {
        std::lock_guard lock(mutex_);
        error_ = std::move(error);
    }
    status_ = status;
    dispatchMain([self = shared_from_this(), completion = std::move(completion)] {
        if (completion) completion();
    });
}

void AssetExportSession::exportAsynchronously(std::function<void()> completion) {
    if (started_) return;
    started_ = true;
    if (cancelled_) return finish(Status::Cancelled, std::nullopt, std::move(completion));
    if (presetName_ != PresetAppleM4A)
        return finish(Status::Failed, ownError(ErrorUnsupportedPreset, "This export preset is not available"),
                      std::move(completion));
    auto types = supportedFileTypes();
    if (!outputURL_ || !outputURL_->isFileURL() ||
        std::find(types.begin(), types.end(), outputFileType_) == types.end())
        return finish(Status::Failed,
                      ownError(ErrorNoOutput, "The export has no output file of a type it writes"),
                      std::move(completion));
    if (access(outputURL_->path().c_str(), F_OK) == 0)
        return finish(Status::Failed, ownError(ErrorOutputExists, "The output file already exists"),
                      std::move(completion));
    if (timeRange_.hasEnd() && timeRange_.duration.nanoseconds() <= 0)
        return finish(Status::Failed, ownError(ErrorEmptyRange, "The time range is empty"),
                      std::move(completion));
    if (!asset_)
        return finish(Status::Failed, ownError(ErrorNoAudio, "There is nothing to export"),
                      std::move(completion));
    status_ = Status::Waiting;
    auto done = std::make_shared<std::function<void()>>(std::move(completion));
    runInBackground([self = shared_from_this(), done] { self->run(std::move(*done)); }, nullptr,
                    [self = shared_from_this(), done](const std::string& why) {
                        self->finish(Status::Failed,
                                     ownError(ErrorNoWorker, "The export could not start: " + why),
                                     std::move(*done));
                    });
}

void AssetExportSession::cancelExport() {
    cancelled_ = true;
    std::lock_guard lock(mutex_);
    if (bus_) postWake(bus_, "cancel");
}

void AssetExportSession::run(std::function<void()> completion) {
    ensureGstInitialized();
    status_ = Status::Exporting;
    const std::string outputPath = outputURL_->path();
    const char* encoderName = gstHasElement("fdkaacenc") ? "fdkaacenc" : "avenc_aac";

    Run run;
    run.pipeline = gst_pipeline_new("export");
    GstElement* source = gst_element_factory_make("uridecodebin", nullptr);
    GstElement* convertIn = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* volume = gst_element_factory_make("volume", nullptr);
    GstElement* convertOut = gst_element_factory_make("audioconvert", nullptr);
    GstElement* channels = gst_element_factory_make("capsfilter", nullptr);
    GstElement* encoder = gst_element_factory_make(encoderName, nullptr);
    GstElement* mux = gst_element_factory_make("mp4mux", nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    GstElement* all[] = {source, convertIn, resample, volume, convertOut, channels, encoder, mux, sink};
    for (GstElement* e : all) {
        if (e) continue;
        for (GstElement* made : all)
            if (made) gst_object_unref(made);
        gst_object_unref(run.pipeline);
        return finish(Status::Failed,
                      ownError(ErrorMissingElement, "An element of the export is not installed"),
                      std::move(completion));
    }
    for (GstElement* e : all) gst_bin_add(GST_BIN(run.pipeline), e);
    run.audioIn = convertIn;
    run.bus = gst_element_get_bus(run.pipeline);

    g_object_set(source, "uri", asset_->url().absoluteString().c_str(), nullptr);
    GstCapsPtr stereo(gst_caps_from_string("audio/x-raw, channels=(int)[1,2]"));
    g_object_set(channels, "caps", stereo.get(), nullptr);
    if (std::string(encoderName) == "avenc_aac") g_object_set(encoder, "bitrate", 128000, nullptr);
    g_object_set(mux, "latency", kMuxerQueue, nullptr);
    g_object_set(sink, "location", outputPath.c_str(), "sync", FALSE, "async", FALSE, nullptr);
    gst_element_link_many(convertIn, resample, volume, convertOut, channels, encoder, mux, sink, nullptr);
    g_signal_connect(source, "autoplug-select", G_CALLBACK(&Run::onAutoplugSelect), &run);
    g_signal_connect(source, "autoplug-sort", G_CALLBACK(&Run::onAutoplugSort), &run);
    g_signal_connect(source, "pad-added", G_CALLBACK(&Run::onPadAdded), &run);
    g_signal_connect(source, "no-more-pads", G_CALLBACK(&Run::onNoMorePads), &run);

    // The fade: the mix's volume points as steps, on the times of the asset
    // (an accurate seek keeps stream time equal to the position in the asset).
    std::shared_ptr<AudioMixInputParameters> params;
    if (audioMix_) {
        auto audioTracks = asset_->tracksWithMediaType(AssetTrack::MediaTypeAudio);
        int trackID = audioTracks.empty() ? 1 : audioTracks.front().trackID;
        params = audioMix_->inputParametersForTrack(trackID);
    }
    if (params && !params->volumePoints().empty()) {
        GstControlSource* cs = gst_interpolation_control_source_new();
        g_object_set(cs, "mode", GST_INTERPOLATION_MODE_NONE, nullptr);
        for (const auto& p : params->volumePoints())
            gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(cs), p.time.nanoseconds(),
                                               static_cast<double>(p.volume));
        // Absolute: a value of 0.1 is a volume of 0.1 (a plain binding would map the property's range).
        gst_object_add_control_binding(
            GST_OBJECT(volume), gst_direct_control_binding_new_absolute(GST_OBJECT(volume), "volume", cs));
        gst_object_unref(cs);
    }

    {
        std::lock_guard lock(mutex_);
        bus_ = run.bus;
    }
    auto endRun = [&](Status status, std::optional<MediaError> error) {
        {
            std::lock_guard lock(mutex_);
            bus_ = nullptr;
        }
        gstStopPipeline(run.pipeline);
        if (run.audioPad) gst_object_unref(run.audioPad);
        gst_object_unref(run.bus);
        gst_object_unref(run.pipeline);
        if (status != Status::Completed) unlink(outputPath.c_str());
        finish(status, std::move(error), std::move(completion));
    };
    if (cancelled_) return endRun(Status::Cancelled, std::nullopt);

    // Waits for the bus; returns the end of the export when one came.
    using Clock = std::chrono::steady_clock;
    auto lastNews = Clock::now();
    std::optional<std::pair<Status, std::optional<MediaError>>> outcome;
    auto handle = [&](GstMessage* msg, bool seeking) -> bool {  // true: phase over
        switch (GST_MESSAGE_TYPE(msg)) {
            case GST_MESSAGE_ERROR:
                outcome = {{Status::Failed, errorOf(msg)}};
                return true;
            case GST_MESSAGE_EOS:
                if (seeking)
                    outcome = {{Status::Failed, ownError(ErrorNoAudio, "The media has no sound to export")}};
                else
                    outcome = {{Status::Completed, std::nullopt}};
                return true;
            case GST_MESSAGE_APPLICATION: {
                std::string why = wakeReason(msg);
                if (why == "cancel") {
                    outcome = {{Status::Cancelled, std::nullopt}};
                    return true;
                }
                if (why == "link-failed") {
                    outcome = {{Status::Failed, ownError(ErrorNoAudio, "The sound could not be encoded")}};
                    return true;
                }
                if (seeking && why == "blocked") return true;
                if (seeking && why == "no-more-pads") {
                    std::lock_guard lock(run.mutex);
                    if (!run.audioPad) {
                        outcome = {
                            {Status::Failed, ownError(ErrorNoAudio, "The media has no sound to export")}};
                        return true;
                    }
                }
                return false;
            }
            default:
                return false;
        }
    };
    auto pump = [&](bool seeking) {
        gint64 lastPosition = -1;
        while (!outcome) {
            if (cancelled_) {
                outcome = {{Status::Cancelled, std::nullopt}};
                break;
            }
            GstMessagePtr msg(gst_bus_timed_pop_filtered(
                run.bus, 200 * GST_MSECOND,
                GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_APPLICATION)));
            if (msg && handle(msg.get(), seeking)) return;
            gint64 position = -1;
            if (!seeking && gst_element_query_position(run.pipeline, GST_FORMAT_TIME, &position) &&
                position != lastPosition) {
                lastPosition = position;
                lastNews = Clock::now();
            }
            if (msg && seeking) lastNews = Clock::now();
            if (Clock::now() - lastNews > std::chrono::duration<double>(StallTimeout))
                outcome = {{Status::Failed, ownError(ErrorStalled, "The export stopped making progress")}};
        }
    };

    // 1. Open the media until the first sound waits at the start of the chain.
    if (gst_element_set_state(run.pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        GstMessagePtr msg(gst_bus_pop_filtered(run.bus, GST_MESSAGE_ERROR));
        return endRun(Status::Failed,
                      msg ? errorOf(msg.get()) : ownError(-1, "The media could not be opened"));
    }
    pump(true);
    if (outcome) return endRun(outcome->first, outcome->second);

    // 2. Seek to the stretch before any sound reaches the encoder, then let it flow.
    MediaTimeRange range = timeRange_;
    int64_t start = std::max<int64_t>(0, range.start.nanoseconds());
    if (start > 0 || range.hasEnd()) {
        GstEvent* seek = gst_event_new_seek(
            1.0, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
            GST_SEEK_TYPE_SET, start, range.hasEnd() ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE,
            range.hasEnd() ? start + range.duration.nanoseconds() : GST_CLOCK_TIME_NONE);
        if (!gst_pad_send_event(run.audioPad, seek))
            return endRun(Status::Failed, ownError(ErrorEmptyRange, "The media cannot be cut at that time"));
    }
    {
        GstPadPtr encoded(gst_element_get_static_pad(encoder, "src"));
        gst_pad_add_probe(encoded.get(),
                          GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                          GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                          &Run::onEncoded, &run, nullptr);
    }
    {
        std::lock_guard lock(run.mutex);
        gst_pad_remove_probe(run.audioPad, run.probe);
        run.probe = 0;
    }
    gst_element_set_state(run.pipeline, GST_STATE_PLAYING);
    lastNews = Clock::now();
    pump(false);
    // A stretch that holds no sound (one after the end of the media) is no ringtone.
    if (outcome->first == Status::Completed && run.encodedFrames == 0)
        outcome = {{Status::Failed, ownError(ErrorEmptyRange, "There is no sound in the time range")}};
    endRun(outcome->first, outcome->second);
}

}  // namespace tdl
