/*
 * Builds test films by running pipeline descriptions that end in a file, and records played audio
 * through an appsink. testFilm builds a cache key from every FilmSpec field, so each distinct spec
 * is encoded at most once per process, into one temporary folder shared by all films.
 * RecordingAudioSink hands out a bin whose new-sample callback appends float samples under a
 * mutex; recentFrequency reads them back under the same mutex.
 */
#include "platform/testing/TestMedia.h"

#include <gst/app/gstappsink.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>

namespace tdl::test {

namespace {

std::string workFolder() {
    // Made once, on the first call, by mkdtemp; when that fails, the films go straight into /tmp.
    static std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tdl-media-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        const char* made = mkdtemp(buf.data());
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

// Runs a pipeline to its end and reports whether it reached end-of-stream.
bool runPipeline(const std::string& description) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        if (error) g_error_free(error);
        return false;
    }
    // gst_parse_launch may return a pipeline together with a non-fatal error; the error is freed
    // and the pipeline is still run.
    if (error) g_error_free(error);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Waits up to 120 seconds for end-of-stream or an error; a timeout leaves msg null, which
    // counts as failure.
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg) gst_message_unref(msg);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

}  // namespace

std::string testFilm(const FilmSpec& spec) {
    static std::mutex mutex;
    static std::map<std::string, std::string> made;
    // The lock covers the lookup, the encoding and the insert, so two threads asking for the same
    // spec encode it only once.
    std::lock_guard<std::mutex> lock(mutex);
    gst_init(nullptr, nullptr);
    std::string key = spec.container + "-" + std::to_string(spec.seconds) + "s-" +
                      std::to_string(spec.width) + "x" + std::to_string(spec.height) + "-" +
                      std::to_string(spec.framesPerSecond) + "fps-" + std::to_string(spec.toneHz) + "hz-" +
                      spec.pattern;
    // Failures are cached too: a spec that once gave an empty path keeps giving it, without
    // another try.
    if (auto it = made.find(key); it != made.end()) return it->second;
    std::string path = workFolder() + "/" + key + "." + spec.container;
    int videoFrames = spec.seconds * spec.framesPerSecond;
    long audioSamples = long(spec.seconds) * 48000;
    std::string video = "videotestsrc num-buffers=" + std::to_string(videoFrames) +
                        " pattern=" + spec.pattern + " ! video/x-raw,width=" + std::to_string(spec.width) +
                        ",height=" + std::to_string(spec.height) +
                        ",framerate=" + std::to_string(spec.framesPerSecond) + "/1 ! videoconvert ! ";
    // Only whole buffers of 1024 samples are made. For example, 10 seconds is 480000 samples,
    // which gives 468 buffers, about 9.98 seconds of tone.
    std::string audio = "audiotestsrc wave=sine freq=" + std::to_string(spec.toneHz) +
                        " samplesperbuffer=1024 num-buffers=" + std::to_string(audioSamples / 1024) +
                        " ! audio/x-raw,rate=48000,channels=1 ! audioconvert ! ";
    std::string description;
    // Any container other than webm is encoded as mp4.
    if (spec.container == "webm")
        description = video + "vp8enc deadline=1 ! queue ! mux. " + audio +
                      "vorbisenc ! queue ! mux. webmmux name=mux ! filesink location=\"" + path + "\"";
    else
        description = video + "x264enc speed-preset=ultrafast key-int-max=10 ! queue ! mux. " + audio +
                      "avenc_aac ! queue ! mux. mp4mux name=mux faststart=true ! filesink location=\"" +
                      path + "\"";
    std::string result = runPipeline(description) ? path : "";
    made[key] = result;
    return result;
}

RecordingAudioSink::RecordingAudioSink() = default;

GstElement* RecordingAudioSink::makeElement() {
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=F32LE,channels=1,rate=48000,layout=interleaved");
    // sync makes the sink take samples at playback speed; emit-signals is needed for new-sample to
    // fire.
    g_object_set(sink, "caps", caps, "sync", TRUE, "emit-signals", TRUE, nullptr);
    gst_caps_unref(caps);
    // The callback gets this as its data, so the RecordingAudioSink must outlive the element.
    g_signal_connect(sink, "new-sample", G_CALLBACK(onSample), this);
    gst_bin_add_many(GST_BIN(bin), convert, resample, sink, nullptr);
    gst_element_link_many(convert, resample, sink, nullptr);
    GstPad* pad = gst_element_get_static_pad(convert, "sink");
    // A ghost pad exposes audioconvert's sink pad as the bin's own, so a player can link to the
    // bin as to one element.
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
    gst_object_unref(pad);
    return bin;
}

GstFlowReturn RecordingAudioSink::onSample(GstElement* sink, gpointer data) {
    auto* self = static_cast<RecordingAudioSink*>(data);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample) return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        std::lock_guard<std::mutex> lock(self->mutex_);
        auto* f = reinterpret_cast<const float*>(map.data);
        // The sink's caps fix the format as 32-bit float, so the mapped bytes are read as floats;
        // the division drops any trailing partial float.
        self->samples_.insert(self->samples_.end(), f, f + map.size / sizeof(float));
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

size_t RecordingAudioSink::sampleCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_.size();
}

void RecordingAudioSink::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    samples_.clear();
}

double RecordingAudioSink::recentFrequency(double seconds) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Uses at most seconds * kRate of the newest samples; a window of fewer than 100 samples gives
    // 0.
    size_t n = std::min(samples_.size(), size_t(seconds * kRate));
    if (n < 100) return 0;
    size_t start = samples_.size() - n;
    // Rising zero crossings per second.
    size_t crossings = 0;
    for (size_t i = start + 1; i < samples_.size(); ++i)
        if (samples_[i - 1] < 0 && samples_[i] >= 0) ++crossings;
    // Crossings over the window length. For example, a 440 Hz tone over 0.5 s gives about 220
    // rising crossings in 24000 samples, and 220 * 48000 / 24000 = 440.
    return double(crossings) * kRate / double(n);
}

}  // namespace tdl::test
