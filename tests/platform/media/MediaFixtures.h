/*
 * Makes real media files for the tests and measures them afterwards. Each maker joins the raw tone
 * branch from toneSource to an encoder, a muxer named "mux" and a filesink into one
 * gst_parse_launch description. runPipeline then tags that muxer from the ToneSpec and plays the
 * pipeline until end of stream or an error. discoverFile and decodeSound read a finished file
 * back, through the discoverer and through a decoding pipeline into an appsink. Every entry point
 * calls ensureGstInitialized first, so any of them may be the first GStreamer call in a test
 * program.
 */
#pragma once
// Real media made in the test with GStreamer: a steady tone of a known
// frequency as a tagged MP3 (with a cover picture when asked) or as an MP4
// video with sound, and measurements of files: what GStreamer's discoverer
// reads and the loudness of a stretch of the decoded sound.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/media/GstSupport.h"

namespace tdl::testing {

struct ToneSpec {
    // Forty seconds unless a test asks otherwise; toneSource turns this into a buffer count.
    double seconds = 40;
    double frequency = 440;
    std::string title;   // no tag when empty
    std::string artist;  // no tag when empty
    // When set, runPipeline attaches redPng's bytes as an image tag.
    bool picture = false;
};

// The encoded bytes of a small red PNG picture.
inline std::vector<uint8_t> redPng() {
    // An 8 x 8 RGB picture with 8 bits per sample and no alpha channel.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 8, 8);
    gdk_pixbuf_fill(pixbuf, 0xff0000ff);
    gchar* data = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &data, &size, "png", nullptr, nullptr);
    // The bytes are copied out before g_free, because the buffer belongs to gdk-pixbuf.
    std::vector<uint8_t> out(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + size);
    g_free(data);
    g_object_unref(pixbuf);
    return out;
}

namespace detail {

// Returns true only when end of stream arrives. Problems are reported with ADD_FAILURE, so the
// calling test goes on and can check the result.
inline bool runPipeline(const std::string& description, const ToneSpec& spec) {
    ensureGstInitialized();
    GError* error = nullptr;
    GstElementPtr pipeline(gst_parse_launch(description.c_str(), &error));
    if (!pipeline) {
        ADD_FAILURE() << "fixture pipeline: " << (error ? error->message : "?");
        g_clear_error(&error);
        return false;
    }
    // The error is cleared on success too, since gst_parse_launch can hand back a pipeline and
    // still set an error.
    g_clear_error(&error);
    GstElementPtr mux(gst_bin_get_by_name(GST_BIN(pipeline.get()), "mux"));
    // Tags are set only when an element named "mux" exists and takes tags. Otherwise title, artist
    // and picture are silently left out.
    if (mux && GST_IS_TAG_SETTER(mux.get())) {
        GstTagSetter* setter = GST_TAG_SETTER(mux.get());
        if (!spec.title.empty())
            gst_tag_setter_add_tags(setter, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, spec.title.c_str(),
                                    nullptr);
        if (!spec.artist.empty())
            gst_tag_setter_add_tags(setter, GST_TAG_MERGE_REPLACE, GST_TAG_ARTIST, spec.artist.c_str(),
                                    nullptr);
        // The picture travels as a GstSample with image/png caps. Once the tag list holds the
        // sample, the local references are dropped.
        if (spec.picture) {
            auto png = redPng();
            // memdup copies the bytes, so the png vector may go away at the end of this block.
            GstBuffer* buffer = gst_buffer_new_memdup(png.data(), png.size());
            GstCaps* caps = gst_caps_new_empty_simple("image/png");
            GstSample* sample = gst_sample_new(buffer, caps, nullptr, nullptr);
            gst_tag_setter_add_tags(setter, GST_TAG_MERGE_APPEND, GST_TAG_IMAGE, sample, nullptr);
            gst_sample_unref(sample);
            gst_caps_unref(caps);
            gst_buffer_unref(buffer);
        }
    }
    // The bus is fetched before PLAYING, so no end or error message is missed.
    GstBusPtr bus(gst_element_get_bus(pipeline.get()));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstMessagePtr msg(gst_bus_timed_pop_filtered(bus.get(), 120 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    // A null message means the 120 s passed with neither end nor error. The result is false, and
    // no failure message is added.
    bool ok = msg && GST_MESSAGE_TYPE(msg.get()) == GST_MESSAGE_EOS;
    if (msg && !ok) {
        GError* err = nullptr;
        gst_message_parse_error(msg.get(), &err, nullptr);
        ADD_FAILURE() << "fixture pipeline: " << (err ? err->message : "?");
        g_clear_error(&err);
    }
    // The pipeline is brought down to NULL before GstElementPtr drops it.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return ok;
}

inline std::string toneSource(const ToneSpec& spec) {
    // 100 buffers a second at 44.1 kHz: exactly the length asked for.
    int buffers = static_cast<int>(std::lround(spec.seconds * 100));
    // The caps filter fixes the tone at 44.1 kHz stereo; audioconvert then adapts it to whatever
    // the encoder takes.
    return "audiotestsrc wave=sine volume=0.5 freq=" + std::to_string(spec.frequency) +
           " samplesperbuffer=441 num-buffers=" + std::to_string(buffers) +
           " ! audio/x-raw,rate=44100,channels=2 ! audioconvert";
}

}  // namespace detail

// A constant-bit-rate MP3 with an ID3v2 tag.
inline bool makeToneMp3(const std::string& path, const ToneSpec& spec = {}) {
    // The path is quoted inside the description so that a path with spaces stays one location
    // value.
    return detail::runPipeline(detail::toneSource(spec) +
                                   " ! lamemp3enc target=bitrate bitrate=128 cbr=true ! id3v2mux name=mux"
                                   " ! filesink location=\"" +
                                   path + "\"",
                               spec);
}

// An MPEG-4 audio file (AAC) with iTunes tags.
inline bool makeToneM4a(const std::string& path, const ToneSpec& spec = {}) {
    return detail::runPipeline(
        detail::toneSource(spec) + " ! avenc_aac ! mp4mux name=mux ! filesink location=\"" + path + "\"",
        spec);
}

// An MP4 video (H.264 picture, AAC sound) whose sound is the tone.
inline bool makeToneVideo(const std::string& path, const ToneSpec& spec = {}) {
    // At 10 frames a second, as the caps below ask, 40 s gives 400 frames. key-int-max=10 puts a
    // keyframe at least once a second.
    int frames = static_cast<int>(std::lround(spec.seconds * 10));
    // The video and audio branches feed mp4mux's request pads video_0 and audio_0, each through
    // its own queue.
    return detail::runPipeline(
        "videotestsrc num-buffers=" + std::to_string(frames) +
            " ! video/x-raw,width=160,height=120,framerate=10/1 ! videoconvert"
            " ! x264enc speed-preset=ultrafast key-int-max=10"
            " ! queue ! mux.video_0 " +
            detail::toneSource(spec) +
            " ! avenc_aac ! queue ! mux.audio_0 mp4mux name=mux ! filesink location=\"" + path + "\"",
        spec);
}

// What GStreamer's discoverer reads from a file.
struct Discovered {
    // True only when the discoverer's result is OK; otherwise every other field keeps its default.
    bool ok = false;
    double seconds = 0;
    std::string container;                 // the top stream's caps name
    std::vector<std::string> audioCodecs;  // caps names
    std::vector<std::string> videoCodecs;
};

inline Discovered discoverFile(const std::string& path) {
    ensureGstInitialized();
    Discovered d;
    // Discovery runs synchronously and gives up after 10 s.
    GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, nullptr);
    std::string uri = gstUriForLocation(path);
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.c_str(), nullptr);
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        d.ok = true;
        d.seconds = double(gst_discoverer_info_get_duration(info)) / GST_SECOND;
        GstDiscovererStreamInfo* top = gst_discoverer_info_get_stream_info(info);
        if (GstCaps* caps = gst_discoverer_stream_info_get_caps(top)) {
            // Takes the name of the first structure of the caps only.
            d.container = gst_structure_get_name(gst_caps_get_structure(caps, 0));
            gst_caps_unref(caps);
        }
        gst_discoverer_stream_info_unref(top);
        // collect takes over the list and frees it once the caps names are copied.
        auto collect = [](GList* list, std::vector<std::string>& out) {
            for (GList* l = list; l; l = l->next) {
                GstCaps* caps =
                    gst_discoverer_stream_info_get_caps(static_cast<GstDiscovererStreamInfo*>(l->data));
                if (caps) out.emplace_back(gst_structure_get_name(gst_caps_get_structure(caps, 0)));
                if (caps) gst_caps_unref(caps);
            }
            gst_discoverer_stream_info_list_free(list);
        };
        collect(gst_discoverer_info_get_audio_streams(info), d.audioCodecs);
        collect(gst_discoverer_info_get_video_streams(info), d.videoCodecs);
    }
    if (info) gst_discoverer_info_unref(info);
    g_object_unref(discoverer);
    return d;
}

// The decoded sound of a file, mono, at its own rate.
struct DecodedSound {
    int rate = 0;
    std::vector<float> samples;

    // A rate of zero means nothing was decoded, and it gives 0 rather than a division by zero.
    double seconds() const { return rate ? double(samples.size()) / rate : 0; }
    // Root mean square of the samples between two times (seconds from the start).
    double rms(double from, double to) const {
        // A negative start counts from 0. For example, rms(1, 2) at 44,100 Hz averages samples
        // 44,100 up to 88,199.
        size_t a = static_cast<size_t>(std::max(0.0, from) * rate);
        size_t b = std::min(samples.size(), static_cast<size_t>(std::max(0.0, to) * rate));
        // An empty, reversed or out-of-range span gives 0.
        if (b <= a) return 0;
        double sum = 0;
        for (size_t i = a; i < b; ++i) sum += double(samples[i]) * samples[i];
        return std::sqrt(sum / double(b - a));
    }
};

inline DecodedSound decodeSound(const std::string& path) {
    ensureGstInitialized();
    DecodedSound out;
    std::string description =
        "uridecodebin uri=\"" + gstUriForLocation(path) +
        "\" ! audioconvert ! audio/x-raw,format=F32LE,channels=1 ! appsink name=sink sync=false";
    GstElementPtr pipeline(gst_parse_launch(description.c_str(), nullptr));
    // When the description does not parse, the result has rate 0 and no samples.
    if (!pipeline) return out;
    GstElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    // The loop ends when no sample comes: at end of stream, on an error, or after 30 s without
    // one.
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 30 * GST_SECOND)) {
        GstSamplePtr owned(sample);
        // The rate is read from the first sample's caps only.
        if (!out.rate) {
            GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
            gst_structure_get_int(s, "rate", &out.rate);
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        // A buffer that cannot be mapped is skipped; owned still releases its sample.
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) continue;
        const auto* f = reinterpret_cast<const float*>(map.data);
        // Each 4-byte F32LE value is one mono sample.
        out.samples.insert(out.samples.end(), f, f + map.size / sizeof(float));
        gst_buffer_unmap(buffer, &map);
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return out;
}

}  // namespace tdl::testing
