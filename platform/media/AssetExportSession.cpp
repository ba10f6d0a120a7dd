/*
 * Exports the sound of an asset to an MPEG-4 audio file through one GStreamer pipeline per export.
 * exportAsynchronously checks the settings and hands run() to a background worker. run() builds
 * uridecodebin → audioconvert → audioresample → volume → audioconvert → queue → appsink, and
 * appsrc → mp4mux → filesink. Run's appsink callbacks encode AAC with AacEncoder and push grouped
 * frames into the appsrc. The worker first pauses the pipeline until the first audio pad blocks,
 * then seeks and plays until EOS. Streaming threads and cancelExport wake it through application
 * messages on the bus, and finish() sends the completion to the main thread.
 */
#include "platform/media/AssetExportSession.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/audio/audio.h>
#include <gst/controller/controller.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/foundation/Background.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AacEncoder.h"

namespace tdl {

namespace {

// uridecodebin's answers to autoplug-select.
constexpr int kAutoplugTry = 0;
// These values are uridecodebin's autoplug-select answers: 0 tries the factory and 2 skips it; 1,
// which exposes the pad, is not used.
constexpr int kAutoplugSkip = 2;

// This is the structure name that wakeReason looks for, so application messages posted by anything
// else give an empty reason, and handle ignores them.
const char* kAppMessage = "tdl-export";

// Encoded frames handed to the muxer at once (it runs on a thread of its own,
// which would otherwise wake for every 23 ms of sound), and how much (in time)
// the muxer may hold waiting: 64 AAC frames are about 1.5 s at 44.1 kHz.
constexpr size_t kFramesPerGroup = 64;
// mp4mux may hold 4 s of data, which leaves room for a whole group of kFramesPerGroup frames
// (about 1.5 s) pushed at once.
constexpr GstClockTime kMuxerQueue = 4 * GST_SECOND;
// The bit rate, in bits per second, passed to AacEncoder::open for every export.
constexpr int64_t kBitRate = 128000;
// What reaches the encoder: the rates AAC has, one or two channels.
constexpr const char* kEncoderInput =
    "audio/x-raw, format=(string)F32LE, layout=(string)interleaved, channels=(int)[1,2], "
    "rate=(int){ 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000 }";

// Posts an application message so that the worker's gst_bus_timed_pop_filtered returns at once
// rather than after its 200 ms wait. It is called from streaming threads and from cancelExport,
// and `what` carries the reason that handle switches on.
void postWake(GstBus* bus, const char* what) {
    GstStructure* s = gst_structure_new(kAppMessage, "what", G_TYPE_STRING, what, nullptr);
    gst_bus_post(bus, gst_message_new_application(nullptr, s));
}

// Gives an empty string for any message that is not one of this file's own.
std::string wakeReason(GstMessage* msg) {
    const GstStructure* s = gst_message_get_structure(msg);
    if (!s || !gst_structure_has_name(s, kAppMessage)) return {};
    const char* what = gst_structure_get_string(s, "what");
    return what ? what : "";
}

// Turns a GStreamer error message into a MediaError in the GError's own domain. Without a GError
// it falls back to the session's domain, code -1 and a generic text. The debug string only goes to
// the log.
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
// The decoded sound runs into an appsink; the AAC encoder works on that
// thread and hands its frames to an appsrc that feeds the muxer.
struct AssetExportSession::Run {
    GstElement* pipeline = nullptr;
    GstElement* audioIn = nullptr;     // the first element of the audio chain
    GstElement* encoderIn = nullptr;   // appsink
    GstElement* encodedOut = nullptr;  // appsrc
    GstElement* mux = nullptr;
    GstBus* bus = nullptr;
    std::mutex mutex;
    // endRun drops this reference; it is set only once, for the first raw audio pad.
    GstPad* audioPad = nullptr;  // referenced
    // This is the id of the blocking probe on audioPad; step 2 of run() removes it under `mutex`.
    gulong probe = 0;
    // Touched only by the appsink's streaming thread while the pipeline runs.
    std::unique_ptr<AacEncoder> encoder;
    // This list is pushed to the appsrc once it reaches kFramesPerGroup frames, and onEnd pushes
    // the rest.
    GstBufferList* held = nullptr;  // frames waiting to go to the muxer together
    // fail() sets this; after that onSample returns GST_FLOW_ERROR and onEnd does nothing.
    bool failed = false;
    // Encoded frames written after the seek.
    std::atomic<long> encodedFrames{0};

    // A group still held when the export ends early was never pushed, so it is freed here.
    ~Run() {
        if (held) gst_buffer_list_unref(held);
    }

    // The appsrc takes ownership of the pushed list, so `held` is cleared to keep the destructor
    // from unreffing it a second time.
    void sendHeld() {
        if (!held) return;
        gst_app_src_push_buffer_list(GST_APP_SRC(encodedOut), held);
        held = nullptr;
    }
    // Converts the packet's sample offsets to nanoseconds. The duration is end minus start, so the
    // rounding does not leave gaps between buffers. Example at 44100 Hz: start 1024 gives 23219954
    // ns, end 2048 gives 46439909 ns, and the duration is 23219955 ns. It always returns true, so
    // the sink never stops the encoder.
    bool take(const AacEncoder::Packet& packet) {
        const int rate = encoder->sampleRate();
        GstBuffer* buffer = gst_buffer_new_memdup(packet.data, packet.size);
        GstClockTime start = gst_util_uint64_scale_int(static_cast<guint64>(packet.start), GST_SECOND, rate);
        GstClockTime end =
            gst_util_uint64_scale_int(static_cast<guint64>(packet.start + packet.length), GST_SECOND, rate);
        GST_BUFFER_PTS(buffer) = start;
        GST_BUFFER_DTS(buffer) = start;
        GST_BUFFER_DURATION(buffer) = end - start;
        if (!held) held = gst_buffer_list_new_sized(kFramesPerGroup);
        gst_buffer_list_add(held, buffer);
        ++encodedFrames;
        if (gst_buffer_list_length(held) >= kFramesPerGroup) sendHeld();
        return true;
    }
    // The "encode-failed" wake makes handle end the export as Failed.
    void fail(const std::string& why) {
        logLine("export: %s", why.c_str());
        failed = true;
        postWake(bus, "encode-failed");
    }
    // Opens the encoder for the first sound's format and tells the muxer what comes.
    bool openEncoder(GstCaps* caps) {
        // This runs only for the first sample, while `encoder` is still null. The appsink's caps
        // limit the format to kEncoderInput (F32LE interleaved, one or two channels, an AAC rate).
        // mp4mux is given raw AAC with codec_data, which is taken from the encoder's
        // AudioSpecificConfig. The caps hold their own reference to that buffer, so the local one
        // is dropped.
        GstAudioInfo info;
        if (!caps || !gst_audio_info_from_caps(&info, caps)) {
            fail("the sound's format is unknown");
            return false;
        }
        std::string error;
        encoder =
            AacEncoder::open(GST_AUDIO_INFO_RATE(&info), GST_AUDIO_INFO_CHANNELS(&info), kBitRate, &error);
        if (!encoder) {
            fail(error);
            return false;
        }
        const auto& config = encoder->codecData();
        GstBuffer* codecData = gst_buffer_new_memdup(config.data(), config.size());
        GstCapsPtr encoded(
            gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4, "stream-format", G_TYPE_STRING,
                                "raw", "rate", G_TYPE_INT, encoder->sampleRate(), "channels", G_TYPE_INT,
                                encoder->channels(), "codec_data", GST_TYPE_BUFFER, codecData, nullptr));
        gst_buffer_unref(codecData);
        gst_app_src_set_caps(GST_APP_SRC(encodedOut), encoded.get());
        return true;
    }
    // This runs on the queue's streaming thread. A null sample means the stream ended. The frame
    // count is bytes / (4 × channels), so 8192 bytes of stereo give 1024 frames. A buffer that
    // cannot be mapped is skipped with GST_FLOW_OK.
    static GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
        auto* run = static_cast<Run*>(data);
        GstSamplePtr sample(gst_app_sink_pull_sample(sink));
        if (!sample) return GST_FLOW_EOS;
        if (run->failed) return GST_FLOW_ERROR;
        if (!run->encoder && !run->openEncoder(gst_sample_get_caps(sample.get()))) return GST_FLOW_ERROR;
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        GstMapInfo map;
        if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_OK;
        const size_t frames = map.size / (sizeof(float) * static_cast<size_t>(run->encoder->channels()));
        bool ok = run->encoder->encode(reinterpret_cast<const float*>(map.data), frames,
                                       [run](const AacEncoder::Packet& p) { return run->take(p); });
        gst_buffer_unmap(buffer, &map);
        if (!ok) {
            run->fail("encoding failed: " + run->encoder->lastError());
            return GST_FLOW_ERROR;
        }
        return GST_FLOW_OK;
    }
    // This is the appsink's end of stream. It flushes the encoder's last, shorter frame, pushes
    // the frames still held, and ends the appsrc's stream. mp4mux can then finish the file, and
    // the filesink's EOS reaches the bus as Completed.
    static void onEnd(GstAppSink*, gpointer data) {
        auto* run = static_cast<Run*>(data);
        if (run->failed) return;
        // A stretch with no sound in it: nothing was encoded.
        if (!run->encoder) return postWake(run->bus, "empty");
        if (!run->encoder->finish([run](const AacEncoder::Packet& p) { return run->take(p); }))
            return run->fail("encoding failed: " + run->encoder->lastError());
        run->sendHeld();
        gst_app_src_end_of_stream(GST_APP_SRC(run->encodedOut));
    }
    // The song's tags go into the file.
    static GstPadProbeReturn onEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (event && GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
            GstTagList* tags = nullptr;
            gst_event_parse_tag(event, &tags);
            if (tags)
                gst_tag_setter_merge_tags(GST_TAG_SETTER(static_cast<Run*>(data)->mux), tags,
                                          GST_TAG_MERGE_REPLACE);
        }
        return GST_PAD_PROBE_OK;
    }

    // A factory is skipped when its class names a decoder of video or image; every other factory
    // is tried.
    static int onAutoplugSelect(GstElement*, GstPad*, GstCaps*, GstElementFactory* factory, gpointer) {
        // The sound is all an export needs: video is not decoded.
        const char* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
        std::string k = klass ? klass : "";
        if (k.find("Decoder") != std::string::npos &&
            (k.find("Video") != std::string::npos || k.find("Image") != std::string::npos))
            return kAutoplugSkip;
        return kAutoplugTry;
    }

    // Caps that are not negotiated yet are queried instead. Only the first raw audio pad is linked
    // to audioIn; `mutex` guards audioPad against the worker's check on no-more-pads. The blocking
    // probe holds buffers and posts "blocked" when one arrives, which ends the seeking phase of
    // pump.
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

    // In the seeking phase, handle ends the export as "no sound" if no audio pad was found by this
    // point.
    static void onNoMorePads(GstElement*, gpointer data) {
        postWake(static_cast<Run*>(data)->bus, "no-more-pads");
    }
};

// The session is made with make_shared because exportAsynchronously calls shared_from_this, which
// needs a session owned by a shared_ptr.
std::shared_ptr<AssetExportSession> AssetExportSession::exportSessionWithAsset(
    std::shared_ptr<URLAsset> asset, std::string presetName) {
    return std::make_shared<AssetExportSession>(std::move(asset), std::move(presetName));
}

AssetExportSession::AssetExportSession(std::shared_ptr<URLAsset> asset, std::string presetName)
    : asset_(std::move(asset)), presetName_(std::move(presetName)) {}

AssetExportSession::~AssetExportSession() = default;

// Any other preset gives an empty list, so exportAsynchronously rejects every output type for it.
std::vector<std::string> AssetExportSession::supportedFileTypes() const {
    if (presetName_ == PresetAppleM4A) return {FileTypeAppleM4A};
    if (presetName_ == PresetMediumQuality) return {FileTypeQuickTimeMovie, FileTypeMPEG4};
    return {};
}

// The lock is needed because finish() writes error_ on the worker thread.
std::optional<MediaError> AssetExportSession::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

// The error is stored before the status changes. The lambda holds `self`, so the session lives
// until its completion has run on the main thread.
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

// Only the first call does anything, because of started_. The checks run in order: cancelled,
// preset, output URL and type, an existing file, an empty range, no asset. Each failure calls
// finish() at once, and the completion still goes through the main thread. PresetMediumQuality is
// rejected here even though supportedFileTypes lists types for it.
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
    // Only a range with an end can be empty; an open-ended range passes.
    if (timeRange_.hasEnd() && timeRange_.duration.nanoseconds() <= 0)
        return finish(Status::Failed, ownError(ErrorEmptyRange, "The time range is empty"),
                      std::move(completion));
    if (!asset_)
        return finish(Status::Failed, ownError(ErrorNoAudio, "There is nothing to export"),
                      std::move(completion));
    status_ = Status::Waiting;
    // The worker lambda and the failure lambda share the completion, and whichever one runs moves
    // it out.
    auto done = std::make_shared<std::function<void()>>(std::move(completion));
    runInBackground([self = shared_from_this(), done] { self->run(std::move(*done)); }, nullptr,
                    [self = shared_from_this(), done](const std::string& why) {
                        self->finish(Status::Failed,
                                     ownError(ErrorNoWorker, "The export could not start: " + why),
                                     std::move(*done));
                    });
}

// The flag alone is enough when no bus is set, because pump checks it every 200 ms. Holding mutex_
// keeps endRun from clearing and unreffing bus_ while this posts to it.
void AssetExportSession::cancelExport() {
    cancelled_ = true;
    std::lock_guard lock(mutex_);
    if (bus_) postWake(bus_, "cancel");
}

void AssetExportSession::run(std::function<void()> completion) {
    // libavcodec starts loading now, so it loads while GStreamer sets up the pipeline.
    AacEncoder::preload();
    ensureGstInitialized();
    status_ = Status::Exporting;
    const std::string outputPath = outputURL_->path();
    Run run;
    run.pipeline = gst_pipeline_new("export");
    GstElement* source = gst_element_factory_make("uridecodebin", nullptr);
    GstElement* convertIn = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* volume = gst_element_factory_make("volume", nullptr);
    GstElement* convertOut = gst_element_factory_make("audioconvert", nullptr);
    // Decoding goes on while the encoder, on the queue's thread, works.
    GstElement* handOver = gst_element_factory_make("queue", nullptr);
    GstElement* encoderIn = gst_element_factory_make("appsink", nullptr);
    GstElement* encodedOut = gst_element_factory_make("appsrc", nullptr);
    GstElement* mux = gst_element_factory_make("mp4mux", nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    GstElement* all[] = {source,   convertIn, resample,   volume, convertOut,
                         handOver, encoderIn, encodedOut, mux,    sink};
    // If any element could not be made, every element that was made is dropped (none is in the bin
    // yet), and so is the pipeline.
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
    run.encoderIn = encoderIn;
    run.encodedOut = encodedOut;
    run.mux = mux;
    run.bus = gst_element_get_bus(run.pipeline);
    g_object_set(source, "uri", asset_->url().absoluteString().c_str(), nullptr);
    GstCapsPtr encoderInput(gst_caps_from_string(kEncoderInput));
    // The appsink's caps make the converters and the resampler produce the encoder's format.
    // Without sync, the export runs as fast as the data comes.
    g_object_set(encoderIn, "caps", encoderInput.get(), "sync", FALSE, "async", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Run::onSample;
    callbacks.eos = &Run::onEnd;
    // The callbacks, the tag probe and the signals all point at the `run` on this stack frame.
    gst_app_sink_set_callbacks(GST_APP_SINK(encoderIn), &callbacks, &run, nullptr);
    {
        GstPadPtr in(gst_element_get_static_pad(encoderIn, "sink"));
        gst_pad_add_probe(in.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &Run::onEvent, &run, nullptr);
    }
    // The appsrc carries time stamps in GST_FORMAT_TIME, which take() fills in.
    g_object_set(encodedOut, "format", GST_FORMAT_TIME, "is-live", FALSE, nullptr);
    g_object_set(mux, "latency", kMuxerQueue, nullptr);
    g_object_set(sink, "location", outputPath.c_str(), "sync", FALSE, "async", FALSE, nullptr);
    // uridecodebin is linked later, in onPadAdded, once its pads exist.
    gst_element_link_many(convertIn, resample, volume, convertOut, handOver, encoderIn, nullptr);
    gst_element_link_many(encodedOut, mux, sink, nullptr);
    g_signal_connect(source, "autoplug-select", G_CALLBACK(&Run::onAutoplugSelect), &run);
    g_signal_connect(source, "pad-added", G_CALLBACK(&Run::onPadAdded), &run);
    g_signal_connect(source, "no-more-pads", G_CALLBACK(&Run::onNoMorePads), &run);

    // The fade: the mix's volume points as steps, on the times of the asset
    // (an accurate seek keeps stream time equal to the position in the asset).
    std::shared_ptr<AudioMixInputParameters> params;
    if (audioMix_) {
        auto audioTracks = asset_->tracksWithMediaType(AssetTrack::MediaTypeAudio);
        // The mix is looked up by the first audio track's ID, or by 1 when the asset lists no
        // audio track.
        int trackID = audioTracks.empty() ? 1 : audioTracks.front().trackID;
        params = audioMix_->inputParametersForTrack(trackID);
    }
    if (params && !params->volumePoints().empty()) {
        GstControlSource* cs = gst_interpolation_control_source_new();
        // With mode NONE each value holds until the next point. For example, points at 0 s with
        // 1.0 and at 25 s with 0.1 keep the volume at 1.0 until 25 s and then drop it to 0.1.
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
        // This publishes the bus so that cancelExport can wake the worker.
        bus_ = run.bus;
    }
    // bus_ is cleared under mutex_ before the bus is unreffed. Any status but Completed removes
    // the output file, so a failed or cancelled export leaves nothing behind.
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
    // This catches a cancel that came while the pipeline was being built.
    if (cancelled_) return endRun(Status::Cancelled, std::nullopt);

    // Waits for the bus; returns the end of the export when one came.
    using Clock = std::chrono::steady_clock;
    auto lastNews = Clock::now();
    std::optional<std::pair<Status, std::optional<MediaError>>> outcome;
    // `seeking` tells the phases apart. In phase 1 an EOS means the media ended with no sound,
    // "blocked" ends the phase with no outcome, and "no-more-pads" with no audio pad is a failure.
    // In phase 2 only errors, EOS and the wake reasons end the loop.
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
                if (why == "empty") {
                    outcome = {
                        {Status::Failed, ownError(ErrorEmptyRange, "There is no sound in the time range")}};
                    return true;
                }
                if (why == "link-failed" || why == "encode-failed") {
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
    // Polls the bus every 200 ms and checks cancelled_ each time. In the play phase, news is a
    // change of position; in the seek phase, it is any message. StallTimeout (20 s) without news
    // fails the export as Stalled. The loop returns on "blocked" with no outcome set.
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
        // The state change can fail at once; the bus's error, if there is one, then gives the
        // reason.
        GstMessagePtr msg(gst_bus_pop_filtered(run.bus, GST_MESSAGE_ERROR));
        return endRun(Status::Failed,
                      msg ? errorOf(msg.get()) : ownError(-1, "The media could not be opened"));
    }
    pump(true);
    if (outcome) return endRun(outcome->first, outcome->second);

    // 2. Seek to the stretch before any sound reaches the encoder, then let it flow.
    MediaTimeRange range = timeRange_;
    // A negative start is clamped to 0, and no seek is sent for the whole asset. Example: start 30
    // s with duration 25 s gives a flushing, accurate seek from 30 s to 55 s. The seek is sent on
    // the blocked audio pad, before any buffer has passed.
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
        // Removing the probe lets the held buffers flow into audioIn.
        std::lock_guard lock(run.mutex);
        gst_pad_remove_probe(run.audioPad, run.probe);
        run.probe = 0;
    }
    gst_element_set_state(run.pipeline, GST_STATE_PLAYING);
    // The clock restarts so that time spent in phase 1 does not count toward a stall.
    lastNews = Clock::now();
    pump(false);
    // A stretch that holds no sound (one after the end of the media) is no ringtone.
    if (outcome->first == Status::Completed && run.encodedFrames == 0)
        outcome = {{Status::Failed, ownError(ErrorEmptyRange, "There is no sound in the time range")}};
    endRun(outcome->first, outcome->second);
}

}  // namespace tdl
