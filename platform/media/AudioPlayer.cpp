#include "platform/media/AudioPlayer.h"

#include <fcntl.h>
#include <gst/app/gstappsrc.h>
#include <sys/stat.h>
#include <taglib/tfilestream.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include "platform/foundation/Log.h"
#include "platform/media/AudioSession.h"
#include "platform/media/BoundedTagStream.h"
#include "platform/media/TagFile.h"

namespace tdl {

namespace {

// playbin's GstPlayFlags (not in a public header): audio only, volume applied
// in the pipeline so that the stream's volume on the sound server stays the user's.
constexpr unsigned kPlayFlagAudio = 1u << 1;
constexpr unsigned kPlayFlagSoftVolume = 1u << 4;

// Creation waits this long for the file to be opened and its first data decoded.
constexpr GstClockTime kPrerollTimeout = 5 * GST_SECOND;
// A seek waits this long for the new position to be reached.
constexpr GstClockTime kSeekTimeout = 2 * GST_SECOND;

std::string& sinkDescription() {
    static std::string description;
    return description;
}

// Whether a PulseAudio (or PipeWire) server answers; asked once per process.
bool soundServerAnswers() {
    static std::optional<bool> answers;
    if (answers) return *answers;
    GstElementPtr probe(gst_element_factory_make("pulsesink", nullptr));
    if (!probe) return *(answers = false);
    gst_object_ref_sink(probe.get());
    answers = gst_element_set_state(probe.get(), GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS;
    gst_element_set_state(probe.get(), GST_STATE_NULL);
    return *answers;
}

// The sink at the end of the output: the sound server with the session's
// role, else whatever the desktop has (autoaudiosink falls back to a silent
// sink that keeps time).
GstElement* makeSink() {
    if (!sinkDescription().empty()) {
        GError* error = nullptr;
        GstElement* sink = gst_parse_launch(sinkDescription().c_str(), &error);
        if (error) {
            logLine("Audio output \"%s\" cannot be made: %s", sinkDescription().c_str(), error->message);
            g_error_free(error);
        }
        if (sink) return sink;
    }
    if (soundServerAnswers()) {
        GstElement* sink = gst_element_factory_make("pulsesink", nullptr);
        std::string role = AudioSession::sharedInstance().mediaRole();
        if (sink && !role.empty()) {
            GstStructure* props =
                gst_structure_new("props", "media.role", G_TYPE_STRING, role.c_str(), nullptr);
            g_object_set(sink, "stream-properties", props, nullptr);
            gst_structure_free(props);
        }
        if (sink) return sink;
    }
    return gst_element_factory_make("autoaudiosink", nullptr);
}

std::string errorText(GError* error, const char* fallback) {
    return error && error->message ? error->message : fallback;
}

// The first error message waiting on the bus, as text; fallback when none.
std::string pendingError(GstElement* pipeline, const char* fallback) {
    GstBusPtr bus(gst_element_get_bus(pipeline));
    GstMessagePtr message(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
    if (!message) return fallback;
    GError* error = nullptr;
    gst_message_parse_error(message.get(), &error, nullptr);
    std::string text = errorText(error, fallback);
    if (error) g_error_free(error);
    return text;
}

// The audio of a file whose ID3v2 tag is too large to hand to GStreamer:
// its demuxer reads every frame of a tag whole, so a 40 MB title would hold
// the opening for seconds and hundreds of MB. playbin reads the file from
// the tag's end instead, through an appsrc that answers reads at any offset;
// the player shows the tag's texts from its own bounded reading.
struct AudioAfterTag {
    std::string path;
    long start = 0;  // the first byte after the tag
};

// Where the audio of the file at path starts, when its tag is too large for
// GStreamer; nullopt for a file with an ordinary tag or none.
std::optional<AudioAfterTag> audioAfterLargeTag(const std::string& uri) {
    if (uri.rfind("file://", 0) != 0) return std::nullopt;
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!path) return std::nullopt;
    AudioAfterTag audio{path, -1};
    g_free(path);
    TagLib::FileStream file(audio.path.c_str(), true);
    if (file.isOpen()) audio.start = BoundedTagStream::largeTagEnd(file);
    if (audio.start <= 0) return std::nullopt;
    return audio;
}

// The appsrc's reads: an open file, at an offset from the audio's start.
struct AudioReader {
    int fd = -1;
    off_t start = 0;
    std::atomic<off_t> position{0};
    ~AudioReader() {
        if (fd >= 0) close(fd);
    }
};

// The largest read answered at once, for a request of no particular size.
constexpr guint kReadBytes = 64 << 10;

void readAudio(GstAppSrc* source, guint length, gpointer data) {
    auto* reader = static_cast<AudioReader*>(data);
    const guint want = length == 0 || length > (16u << 20) ? kReadBytes : length;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, want, nullptr);
    GstMapInfo map;
    ssize_t got = -1;
    const off_t at = reader->position.load();
    if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        got = pread(reader->fd, map.data, want, reader->start + at);
        gst_buffer_unmap(buffer, &map);
    }
    if (got <= 0) {
        gst_buffer_unref(buffer);
        gst_app_src_end_of_stream(source);
        return;
    }
    gst_buffer_set_size(buffer, got);
    GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(at);
    reader->position = at + got;
    gst_app_src_push_buffer(source, buffer);
}

gboolean seekAudio(GstAppSrc*, guint64 offset, gpointer data) {
    static_cast<AudioReader*>(data)->position = static_cast<off_t>(offset);
    return TRUE;
}

void deleteAudioReader(gpointer data) {
    delete static_cast<AudioReader*>(data);
}

// playbin's source-setup: the appsrc reads the file from the audio's start.
void setUpAudioSource(GstElement*, GstElement* source, gpointer data) {
    if (!GST_IS_APP_SRC(source)) return;
    const auto* audio = static_cast<const AudioAfterTag*>(data);
    auto* reader = new AudioReader;
    reader->fd = open(audio->path.c_str(), O_RDONLY | O_CLOEXEC);
    reader->start = audio->start;
    struct stat st {};
    const gint64 size = reader->fd >= 0 && fstat(reader->fd, &st) == 0 ? st.st_size - audio->start : -1;
    g_object_set(source, "stream-type", GST_APP_STREAM_TYPE_RANDOM_ACCESS, "format", GST_FORMAT_BYTES, "size",
                 std::max<gint64>(size, -1), nullptr);
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = readAudio;
    callbacks.seek_data = seekAudio;
    gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, reader, deleteAudioReader);
}

void deleteAudioAfterTag(gpointer data, GClosure*) {
    delete static_cast<AudioAfterTag*>(data);
}

}  // namespace

void AudioPlayer::setOutputSinkDescription(std::string description) {
    sinkDescription() = std::move(description);
}

std::shared_ptr<AudioPlayer> AudioPlayer::createWithContentsOfURL(const std::string& url,
                                                                  std::string* error) {
    ensureGstInitialized();
    std::shared_ptr<AudioPlayer> player(new AudioPlayer(url));
    std::string reason;
    if (player->uri_.empty()) {
        if (error) *error = "The address is not a file address.";
        return nullptr;
    }
    if (!player->preroll(&reason)) {
        if (error) *error = reason;
        return nullptr;
    }
    return player;
}

AudioPlayer::AudioPlayer(std::string url) : url_(std::move(url)) {
    if (!url_.empty()) uri_ = gstUriForLocation(url_);
    AudioSession::sharedInstance().addObserver(this, [this] { applyOutputVolume(); });
}

AudioPlayer::~AudioPlayer() {
    AudioSession::sharedInstance().removeObserver(this);
    teardown();
    AudioSession::sharedInstance().playerStateChanged(*this);
}

void AudioPlayer::teardown() {
    if (busWatch_) {
        g_source_remove(busWatch_);
        busWatch_ = 0;
    }
    if (pipeline_) gstStopPipeline(pipeline_.get());
    pipeline_.reset();
    outputVolume_.reset();
    prepared_ = false;
}

bool AudioPlayer::preroll(std::string* error) {
    teardown();
    GstElementPtr playbin(gst_element_factory_make("playbin", nullptr));
    GstElement* bin = gst_bin_new(nullptr);
    // Not a "volume" element: playbin would take any such element in its sink
    // for its own volume and so overwrite the session's.
    GstElement* volume = gst_element_factory_make("audioamplify", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* sink = makeSink();
    if (!playbin || !bin || !volume || !convert || !sink) {
        for (GstElement* e : {bin, volume, convert, sink})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        if (error) *error = "The audio playback elements are not installed.";
        return false;
    }
    gst_object_ref_sink(playbin.get());
    // playbin's output: the session's volume, then the sink.
    gst_bin_add_many(GST_BIN(bin), volume, convert, sink, nullptr);
    gst_element_link_many(volume, convert, sink, nullptr);
    GstPadPtr pad(gst_element_get_static_pad(volume, "sink"));
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad.get()));
    outputVolume_.reset(GST_ELEMENT(gst_object_ref(volume)));
    std::string uri = uri_;
    if (auto audio = audioAfterLargeTag(uri_)) {
        uri = "appsrc://";
        g_signal_connect_data(playbin.get(), "source-setup", G_CALLBACK(setUpAudioSource),
                              new AudioAfterTag(std::move(*audio)), deleteAudioAfterTag, GConnectFlags(0));
    }
    g_object_set(playbin.get(), "uri", uri.c_str(), "flags", kPlayFlagAudio | kPlayFlagSoftVolume,
                 "audio-sink", bin, "volume", volume_, nullptr);
    pipeline_ = std::move(playbin);
    applyOutputVolume();

    GstStateChangeReturn result = gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED);
    if (result != GST_STATE_CHANGE_FAILURE)
        result = gst_element_get_state(pipeline_.get(), nullptr, nullptr, kPrerollTimeout);
    if (result == GST_STATE_CHANGE_FAILURE || result == GST_STATE_CHANGE_ASYNC) {
        std::string reason =
            pendingError(pipeline_.get(), result == GST_STATE_CHANGE_ASYNC ? "The file took too long to open."
                                                                           : kCannotBePlayedText);
        teardown();
        if (error) *error = reason;
        return false;
    }
    if (!durationFromFile_) readDuration();  // a preroll after a stop keeps the count
    if (duration_ <= 0 && uri_.rfind("file://", 0) == 0) {
        // An MP3 without a length header: GStreamer only estimates its length
        // while playing, from the bitrate so far (59 s of a 65 s song at first),
        // and says nothing yet. The file's frames counted give the length now.
        gchar* path = g_filename_from_uri(uri_.c_str(), nullptr, nullptr);
        if (path) {
            if (auto seconds = TagFile(path).durationSeconds()) {
                duration_ = *seconds;
                durationFromFile_ = true;
            }
            g_free(path);
        }
    }
    prepared_ = true;
    loopsLeft_ = numberOfLoops_;
    watchBus();
    return true;
}

void AudioPlayer::watchBus() {
    GstBusPtr bus(gst_element_get_bus(pipeline_.get()));
    // Messages of the preroll are over; the watch sees what happens from now on.
    gst_bus_set_flushing(bus.get(), TRUE);
    gst_bus_set_flushing(bus.get(), FALSE);
    // On the main loop (this runs on the main thread); removed before the player goes.
    busWatch_ =
        gst_bus_add_watch_full(bus.get(), G_PRIORITY_DEFAULT, &AudioPlayer::onBusMessage, this, nullptr);
}

gboolean AudioPlayer::onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<AudioPlayer*>(data);
    std::shared_ptr<AudioPlayer> keep = self->weak_from_this().lock();
    if (keep) self->handleMessage(message);
    return G_SOURCE_CONTINUE;
}

void AudioPlayer::handleMessage(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS: {
            if (loopsLeft_ != 0) {
                if (loopsLeft_ > 0) --loopsLeft_;
                seekTo(0);
                return;
            }
            // Ready to play again from the start, as a finished player is.
            gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED);
            seekTo(0);
            loopsLeft_ = numberOfLoops_;
            changeState(PlaybackState::Stopped);
            if (auto d = delegate()) d->audioPlayerDidFinishPlaying(*this, true);
            return;
        }
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            const bool decoding = error && error->domain == GST_STREAM_ERROR;
            std::string text = errorText(error, "Playback failed.");
            if (error) g_error_free(error);
            logLine("Audio playback of %s failed: %s", url_.c_str(), text.c_str());
            resumeAt_ = 0;
            teardown();
            changeState(PlaybackState::Stopped);
            auto d = delegate();
            if (!d) return;
            if (decoding)
                d->audioPlayerDecodeErrorDidOccur(*this, text);
            else
                d->audioPlayerDidFinishPlaying(*this, false);
            return;
        }
        case GST_MESSAGE_DURATION_CHANGED: {
            // The file's own measure is exact; GStreamer's later figure is its estimate.
            if (durationFromFile_) return;
            const double before = duration_;
            readDuration();
            if (duration_ != before)
                if (auto d = delegate()) d->audioPlayerDurationDidChange(*this);
            return;
        }
        case GST_MESSAGE_REQUEST_STATE: {
            // The sound server corks our stream (a call) and later uncorks it.
            GstState wanted = GST_STATE_VOID_PENDING;
            gst_message_parse_request_state(message, &wanted);
            if (wanted <= GST_STATE_PAUSED && state_ == PlaybackState::Playing) {
                gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED);
                interrupted_ = true;
                changeState(PlaybackState::Paused);
                if (auto d = delegate()) d->audioPlayerBeginInterruption(*this);
            } else if (wanted == GST_STATE_PLAYING && interrupted_) {
                interrupted_ = false;
                if (auto d = delegate()) d->audioPlayerEndInterruption(*this);
            }
            return;
        }
        default:
            return;
    }
}

bool AudioPlayer::prepareToPlay() {
    if (prepared_) return true;
    if (!preroll(nullptr)) return false;
    if (resumeAt_ > 0) seekTo(resumeAt_);
    return true;
}

bool AudioPlayer::play() {
    if (state_ == PlaybackState::Playing) return true;
    if (!prepareToPlay()) return false;
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        logLine("Audio playback of %s cannot start: %s", url_.c_str(),
                pendingError(pipeline_.get(), "the output refused").c_str());
        return false;
    }
    interrupted_ = false;
    state_ = PlaybackState::Playing;
    AudioSession::sharedInstance().playerStarted(shared_from_this());
    return true;
}

void AudioPlayer::pause() {
    if (state_ != PlaybackState::Playing) return;
    gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED);
    changeState(PlaybackState::Paused);
}

void AudioPlayer::stop() {
    if (!prepared_ && state_ == PlaybackState::Stopped) return;
    resumeAt_ = currentTime();
    teardown();
    interrupted_ = false;
    changeState(PlaybackState::Stopped);
}

void AudioPlayer::changeState(PlaybackState state) {
    if (state == state_) return;
    state_ = state;
    AudioSession::sharedInstance().playerStateChanged(*this);
}

double AudioPlayer::currentTime() const {
    if (!prepared_) return resumeAt_;
    gint64 position = -1;
    if (gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &position) && position >= 0)
        return double(position) / GST_SECOND;
    return resumeAt_;
}

void AudioPlayer::setCurrentTime(double seconds) {
    if (!std::isfinite(seconds)) return;
    seconds = std::max(0.0, duration_ > 0 ? std::min(seconds, duration_) : seconds);
    if (!prepared_) {
        resumeAt_ = seconds;
        return;
    }
    seekTo(seconds);
}

void AudioPlayer::seekTo(double seconds) {
    resumeAt_ = seconds;
    if (!pipeline_) return;
    gst_element_seek_simple(pipeline_.get(), GST_FORMAT_TIME,
                            GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            static_cast<gint64>(seconds * GST_SECOND));
    // Until the data at the new position arrives, positions would be the old ones.
    gst_element_get_state(pipeline_.get(), nullptr, nullptr, kSeekTimeout);
}

void AudioPlayer::readDuration() {
    gint64 length = -1;
    if (pipeline_ && gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &length) && length > 0)
        duration_ = double(length) / GST_SECOND;
}

void AudioPlayer::setVolume(double volume) {
    volume_ = std::clamp(volume, 0.0, 1.0);
    if (pipeline_) g_object_set(pipeline_.get(), "volume", volume_, nullptr);
}

void AudioPlayer::setNumberOfLoops(int loops) {
    numberOfLoops_ = std::max(-1, loops);
    loopsLeft_ = numberOfLoops_;
}

void AudioPlayer::applyOutputVolume() {
    if (outputVolume_)
        g_object_set(outputVolume_.get(), "amplification",
                     static_cast<gfloat>(AudioSession::sharedInstance().outputVolume()), nullptr);
}

}  // namespace tdl
