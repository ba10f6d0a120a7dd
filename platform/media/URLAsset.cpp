/*
 * Reads a media URL's properties once, on a worker thread, and hands them to waiting callers on
 * the main thread. loadValuesAsynchronously records the asked keys, queues the completion and
 * starts at most one background discover() per load. discover runs GStreamer's discoverer and
 * builds an immutable Properties (error, duration, tracks, metadata per format); finishLoading
 * stores it in properties_ under mutex_ and dispatches the queued completions. When the discoverer
 * gives no duration but found tracks, parsedDuration parses the whole stream for the end of its
 * last buffer. The accessors copy out of properties_ under the lock and give empty values until it
 * is set.
 */
#include "platform/media/URLAsset.h"

#include <gst/pbutils/pbutils.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

#include "platform/foundation/Background.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/GstSupport.h"

namespace tdl {

// Built once by discover and then shared as const, so accessors copy from it under the lock while
// it never changes.
struct URLAsset::Properties {
    std::optional<MediaError> error;
    // Stays invalid when neither the discoverer nor parsing found a positive length.
    MediaTime duration = MediaTime::invalid();
    std::vector<AssetTrack> tracks;
    // Formats in the file's order, each with its items.
    std::vector<std::pair<std::string, std::vector<MetadataItem>>> formats;
};

namespace {

constexpr const char* kErrorDomain = "TarskDLMediaErrorDomain";

// GStreamer's tags and what each format calls them.
struct TagKey {
    const char* gstTag;
    const char* commonKey;
    const char* id3;
    uint32_t itunes;
    const char* vorbis;
};
// One row per GStreamer tag; itemsOfTags emits items in row order, so every title comes before any
// artist, and so on.
const TagKey kTagKeys[] = {
    {GST_TAG_TITLE, MetadataItem::CommonKeyTitle, "TIT2", 0xA96E616D, "TITLE"},
    {GST_TAG_ARTIST, MetadataItem::CommonKeyArtist, "TPE1", 0xA9415254, "ARTIST"},
    {GST_TAG_ALBUM, MetadataItem::CommonKeyAlbumName, "TALB", 0xA9616C62, "ALBUM"},
    {GST_TAG_IMAGE, MetadataItem::CommonKeyArtwork, "APIC", 0x636F7672, "METADATA_BLOCK_PICTURE"},
};

// The metadata format of a container, from its caps (nullptr: one we do not name).
const char* formatOfContainer(const GstCaps* caps) {
    // Only the first structure of the caps is looked at to name the container.
    if (!caps || gst_caps_is_empty(caps) || gst_caps_is_any(caps)) return nullptr;
    std::string name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    if (name == "application/x-id3" || name == "application/x-apetag" || name == "audio/mpeg")
        return MetadataItem::FormatID3;
    if (name == "video/quicktime" || name == "audio/x-m4a" || name == "video/mp4" ||
        name == "application/x-3gp")
        return MetadataItem::FormatiTunes;
    if (name == "application/ogg" || name == "audio/ogg" || name == "audio/x-flac" ||
        name == "audio/x-vorbis")
        return MetadataItem::FormatVorbisComment;
    return nullptr;
}

// Turns each value of the four tags into a MetadataItem keyed for format; no items when either
// argument is null. A tag with several values gives one item each: two artists under ID3 give two
// items keyed "TPE1".
std::vector<MetadataItem> itemsOfTags(const GstTagList* tags, const char* format) {
    std::vector<MetadataItem> items;
    if (!tags || !format) return items;
    std::string language;
    gchar* code = nullptr;
    // The one language code of the list goes on every item; it stays empty when the list has none.
    if (gst_tag_list_get_string(tags, GST_TAG_LANGUAGE_CODE, &code) && code) language = code;
    g_free(code);
    std::string f = format;
    for (const TagKey& k : kTagKeys) {
        guint count = gst_tag_list_get_tag_size(tags, k.gstTag);
        for (guint i = 0; i < count; ++i) {
            MetadataItem item;
            item.commonKey = k.commonKey;
            item.extendedLanguageTag = language;
            if (f == MetadataItem::FormatiTunes) {
                item.key = k.itunes;
                item.keySpace = MetadataItem::KeySpaceiTunes;
            } else if (f == MetadataItem::FormatID3) {
                item.key = std::string(k.id3);
                item.keySpace = MetadataItem::KeySpaceID3;
            } else {
                item.key = std::string(k.vorbis);
                item.keySpace = MetadataItem::KeySpaceVorbisComment;
            }
            if (std::string_view(k.gstTag) == GST_TAG_IMAGE) {
                GstSample* sample = nullptr;
                // A value that cannot be read is skipped rather than pushed empty.
                if (!gst_tag_list_get_sample_index(tags, k.gstTag, i, &sample) || !sample) continue;
                // Releases the sample reference taken above on every path out of this iteration,
                // including the continue below.
                GstSamplePtr owned(sample);
                GstBuffer* buffer = gst_sample_get_buffer(sample);
                GstMapInfo map;
                if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ)) continue;
                // The bytes are copied before unmapping, since map.data is only valid until
                // gst_buffer_unmap.
                item.dataValue.assign(map.data, map.data + map.size);
                gst_buffer_unmap(buffer, &map);
            } else {
                const gchar* text = nullptr;
                if (!gst_tag_list_peek_string_index(tags, k.gstTag, i, &text) || !text) continue;
                item.stringValue = text;
            }
            items.push_back(std::move(item));
        }
    }
    return items;
}

// The end of the last frame, found by parsing (not decoding) the file to its
// end. For files whose length no header gives (an MP3 without a Xing
// header): the discoverer estimates theirs from the first frames it saw and,
// when it saw too few, reports 0.
MediaTime parsedDuration(const std::string& uri, double timeoutSeconds) {
    GstElement* made = gst_pipeline_new(nullptr);
    if (!made) return MediaTime::invalid();
    // Sinks the floating reference so that GstElementPtr owns an ordinary one.
    gst_object_ref_sink(made);
    GstElementPtr pipeline(made);
    GError* error = nullptr;
    GstElement* source = gst_element_make_from_uri(GST_URI_SRC, uri.c_str(), nullptr, &error);
    g_clear_error(&error);
    GstElement* parse = gst_element_factory_make("parsebin", nullptr);
    if (!source || !parse) {
        // Elements never added to a bin are still floating; sinking then unreffing releases them.
        if (source) gst_object_unref(gst_object_ref_sink(source));
        if (parse) gst_object_unref(gst_object_ref_sink(parse));
        return MediaTime::invalid();
    }
    gst_bin_add_many(GST_BIN(pipeline.get()), source, parse, nullptr);
    if (!gst_element_link(source, parse)) return MediaTime::invalid();

    struct Ends {
        GstElement* pipeline;
        std::atomic<int64_t> end{-1};
    } ends{pipeline.get()};
    // The unary + makes the captureless lambda a plain function pointer for G_CALLBACK. Each pad
    // parsebin exposes gets its own fakesink, so the stream is pulled through to its end, and a
    // buffer probe that records where buffers end.
    auto onPadAdded = +[](GstElement*, GstPad* pad, gpointer data) {
        auto* ends = static_cast<Ends*>(data);
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        if (!sink) return;
        // Without clock sync the sinks take buffers as fast as parsing goes, not at playback
        // speed.
        g_object_set(sink, "sync", FALSE, nullptr);
        gst_bin_add(GST_BIN(ends->pipeline), sink);
        GstPadPtr sinkPad(gst_element_get_static_pad(sink, "sink"));
        gst_pad_link(pad, sinkPad.get());
        // The pipeline is already heading to PLAYING when pads appear, so the new sink has to
        // catch up with it.
        gst_element_sync_state_with_parent(sink);
        gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_BUFFER,
            +[](GstPad*, GstPadProbeInfo* info, gpointer data) {
                GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
                if (buffer && GST_BUFFER_PTS_IS_VALID(buffer)) {
                    int64_t end = static_cast<int64_t>(GST_BUFFER_PTS(buffer));
                    if (GST_BUFFER_DURATION_IS_VALID(buffer))
                        end += static_cast<int64_t>(GST_BUFFER_DURATION(buffer));
                    auto* ends = static_cast<Ends*>(data);
                    int64_t seen = ends->end.load();
                    // Probes can run on several streaming threads; on failure
                    // compare_exchange_weak reloads seen, so the loop ends once end is not larger.
                    // Example: PTS 9.5 s plus duration 0.026 s stores 9,526,000,000 ns if nothing
                    // later was seen.
                    while (end > seen && !ends->end.compare_exchange_weak(seen, end)) {
                    }
                }
                return GST_PAD_PROBE_OK;
            },
            ends, nullptr);
    };
    g_signal_connect(parse, "pad-added", G_CALLBACK(onPadAdded), &ends);

    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstBusPtr bus(gst_element_get_bus(pipeline.get()));
    GstMessagePtr message(
        gst_bus_timed_pop_filtered(bus.get(), static_cast<GstClockTime>(timeoutSeconds * GST_SECOND),
                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    const bool reachedEnd = message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS;
    gstStopPipeline(pipeline.get());
    // A timeout, an error or no timestamped buffer all give an invalid time, never a partial
    // length.
    if (!reachedEnd || ends.end.load() <= 0) return MediaTime::invalid();
    return MediaTime::fromNanoseconds(ends.end.load());
}

}  // namespace

std::shared_ptr<URLAsset> URLAsset::assetWithURL(const URL& url) {
    return std::make_shared<URLAsset>(url);
}

URLAsset::URLAsset(URL url) : url_(std::move(url)) {}

// Blocks until the discoverer is done; every failure is stored in props->error rather than thrown,
// so the caller always gets a Properties.
std::shared_ptr<const URLAsset::Properties> URLAsset::discover(const std::string& uri) {
    ensureGstInitialized();
    auto props = std::make_shared<Properties>();
    GError* error = nullptr;
    GstDiscoverer* discoverer =
        gst_discoverer_new(static_cast<GstClockTime>(LoadTimeout * GST_SECOND), &error);
    if (!discoverer) {
        props->error = MediaError{kErrorDomain, -1, error ? error->message : "no media discoverer"};
        g_clear_error(&error);
        return props;
    }
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.c_str(), &error);
    GstDiscovererResult result = info ? gst_discoverer_info_get_result(info) : GST_DISCOVERER_ERROR;
    if (result != GST_DISCOVERER_OK) {
        std::string text = error                                      ? error->message
                           : result == GST_DISCOVERER_TIMEOUT         ? "reading the media took too long"
                           : result == GST_DISCOVERER_MISSING_PLUGINS ? "no decoder for this media"
                                                                      : "the media could not be read";
        // Without a GError the code is the negated discoverer result, so it is negative for every
        // result but OK, which cannot reach here.
        int code = error ? error->code : -static_cast<int>(result);
        std::string domain = error ? g_quark_to_string(error->domain) : kErrorDomain;
        props->error = MediaError{domain, code, text};
    } else {
        GstClockTime duration = gst_discoverer_info_get_duration(info);
        if (GST_CLOCK_TIME_IS_VALID(duration) && duration > 0)
            props->duration = MediaTime::fromNanoseconds(static_cast<int64_t>(duration));
        GList* streams = gst_discoverer_info_get_stream_list(info);
        int audio = 0, video = 0;
        // Track IDs count from 1 in stream order over audio and non-image video only; other
        // streams are skipped. Example: video, audio, audio gives IDs 1, 2, 3 with indexOfType 0,
        // 0, 1.
        for (GList* l = streams; l; l = l->next) {
            auto* stream = static_cast<GstDiscovererStreamInfo*>(l->data);
            AssetTrack track;
            if (GST_IS_DISCOVERER_AUDIO_INFO(stream)) {
                track.mediaType = AssetTrack::MediaTypeAudio;
                track.indexOfType = audio++;
            } else if (GST_IS_DISCOVERER_VIDEO_INFO(stream) &&
                       !gst_discoverer_video_info_is_image(GST_DISCOVERER_VIDEO_INFO(stream))) {
                track.mediaType = AssetTrack::MediaTypeVideo;
                track.indexOfType = video++;
            } else {
                continue;
            }
            track.trackID = static_cast<int>(props->tracks.size()) + 1;
            props->tracks.push_back(track);
        }
        gst_discoverer_stream_info_list_free(streams);
        // Parsing is tried only when there are media tracks; a file with none keeps an invalid
        // duration.
        if (!props->duration.isValid() && !props->tracks.empty())
            props->duration = parsedDuration(uri, LoadTimeout);

        GstDiscovererStreamInfo* top = gst_discoverer_info_get_stream_info(info);
        GstCaps* caps = top ? gst_discoverer_stream_info_get_caps(top) : nullptr;
        const char* format = formatOfContainer(caps);
        if (caps) gst_caps_unref(caps);
        if (top) gst_discoverer_stream_info_unref(top);
        // All the file's tags are filed under the single container format; an unnamed format gives
        // no items, so formats stays empty.
        auto items = itemsOfTags(gst_discoverer_info_get_tags(info), format);
        if (!items.empty()) props->formats.emplace_back(format, std::move(items));
    }
    g_clear_error(&error);
    if (info) gst_discoverer_info_unref(info);
    g_object_unref(discoverer);
    return props;
}

void URLAsset::loadValuesAsynchronously(const std::vector<std::string>& keys,
                                        std::function<void()> completion) {
    // std::less<> lets count take a string_view as well as a string.
    static const std::set<std::string, std::less<>> known = {KeyTracks, KeyDuration, KeyCommonMetadata,
                                                             KeyAvailableMetadataFormats};
    bool start = false;
    bool done = false;
    {
        std::lock_guard lock(mutex_);
        for (const auto& key : keys) {
            if (known.count(key))
                askedKeys_.insert(key);
            else if (std::find(failedKeys_.begin(), failedKeys_.end(), key) == failedKeys_.end())
                failedKeys_.push_back(key);
        }
        bool anyKnown =
            std::any_of(keys.begin(), keys.end(), [&](const auto& k) { return known.count(k) > 0; });
        // With no known key, or a load that already ended, the completion is dispatched at once
        // rather than queued.
        if (!anyKnown || loadStatus_ == KeyValueStatus::Loaded || loadStatus_ == KeyValueStatus::Failed) {
            done = true;
        } else {
            if (completion) waiting_.push_back(std::move(completion));
            // While a load is running, the completion only joins waiting_, so one worker serves
            // every caller.
            if (loadStatus_ != KeyValueStatus::Loading) {
                loadStatus_ = KeyValueStatus::Loading;
                start = true;
            }
        }
    }
    if (done) {
        if (completion)
            dispatchMain([self = shared_from_this(), completion = std::move(completion)] { completion(); });
        return;
    }
    if (!start) return;
    // The third callable covers a worker that could not start: it stores the reason as a failed
    // load, so queued completions still run.
    runInBackground(
        [self = shared_from_this(), uri = url_.absoluteString()] { self->finishLoading(discover(uri)); },
        nullptr,
        [self = shared_from_this()](const std::string& why) {
            auto props = std::make_shared<Properties>();
            props->error = MediaError{kErrorDomain, -1, "could not start loading: " + why};
            self->finishLoading(std::move(props));
        });
}

void URLAsset::finishLoading(std::shared_ptr<const Properties> properties) {
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(mutex_);
        // Failed is final too: later calls complete at once without loading again.
        loadStatus_ = properties->error ? KeyValueStatus::Failed : KeyValueStatus::Loaded;
        properties_ = std::move(properties);
        // Completions are taken under the lock and run outside it, so they can call the asset's
        // accessors without deadlocking on mutex_.
        waiting.swap(waiting_);
    }
    dispatchMain([self = shared_from_this(), waiting = std::move(waiting)] {
        for (const auto& fn : waiting) fn();
    });
}

URLAsset::KeyValueStatus URLAsset::statusOfValueForKey(std::string_view key, MediaError* error) const {
    std::lock_guard lock(mutex_);
    // An unknown key reports Failed before any load state is looked at.
    if (std::find(failedKeys_.begin(), failedKeys_.end(), key) != failedKeys_.end()) {
        if (error) *error = MediaError{kErrorDomain, -2, "unknown key " + std::string(key)};
        return KeyValueStatus::Failed;
    }
    // A known key nobody asked for reports Unknown even after a load for other keys has finished.
    if (!askedKeys_.count(key)) return KeyValueStatus::Unknown;
    // The load's error is copied out only when the whole load failed.
    if (loadStatus_ == KeyValueStatus::Failed && error && properties_ && properties_->error)
        *error = *properties_->error;
    return loadStatus_;
}

std::vector<AssetTrack> URLAsset::tracks() const {
    std::lock_guard lock(mutex_);
    return properties_ ? properties_->tracks : std::vector<AssetTrack>{};
}

// Filters a copy taken under the lock, so the lock is not held while filtering.
std::vector<AssetTrack> URLAsset::tracksWithMediaType(std::string_view mediaType) const {
    std::vector<AssetTrack> out;
    for (auto& t : tracks())
        if (t.mediaType == mediaType) out.push_back(t);
    return out;
}

MediaTime URLAsset::duration() const {
    std::lock_guard lock(mutex_);
    return properties_ ? properties_->duration : MediaTime::invalid();
}

std::vector<MetadataItem> URLAsset::commonMetadata() const {
    std::lock_guard lock(mutex_);
    std::vector<MetadataItem> out;
    if (!properties_) return out;
    // Items come in the order of formats, then in each format's item order.
    for (const auto& [format, items] : properties_->formats)
        for (const auto& item : items)
            if (item.commonKey) out.push_back(item);
    return out;
}

std::vector<std::string> URLAsset::availableMetadataFormats() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    if (properties_)
        for (const auto& entry : properties_->formats) out.push_back(entry.first);
    return out;
}

std::vector<MetadataItem> URLAsset::metadataForFormat(std::string_view format) const {
    std::lock_guard lock(mutex_);
    if (properties_)
        for (const auto& [name, items] : properties_->formats)
            if (name == format) return items;
    return {};
}

}  // namespace tdl
