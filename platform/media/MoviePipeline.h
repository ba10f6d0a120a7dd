#pragma once
// The GStreamer side of the movie player: a playbin whose video goes to an
// appsink (BGRA frames at the size the window shows them) and whose audio passes
// through scaletempo, so that rates other than 1 keep the pitch. Bus messages
// come back as callbacks on the main thread (the pipeline must be made there).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/GstSupport.h"

namespace tdl {

class VideoFrameSource;
struct HttpAnswerWatch;

class MoviePipeline {
  public:
    struct Callbacks {
        // The first preroll is done: duration and seeking are known.
        std::function<void()> prerolled;
        // The pipeline reached PLAYING (again after every flushing seek).
        std::function<void()> playing;
        std::function<void()> endOfStream;
        std::function<void(const std::string& message)> error;
        // Network buffering, 0..100.
        std::function<void(int percent)> buffering;
        std::function<void()> durationChanged;
    };
    // What the player's HTTP source sends: the user agent and "name=value" cookies.
    struct HttpSettings {
        std::string userAgent;
        std::string cookieHeader;
    };

    MoviePipeline(std::string uri, std::shared_ptr<VideoFrameSource> frames, Callbacks callbacks);
    ~MoviePipeline();
    MoviePipeline(const MoviePipeline&) = delete;
    MoviePipeline& operator=(const MoviePipeline&) = delete;

    // False when the pipeline could not be built (GStreamer missing parts).
    bool isValid() const { return playbin_ != nullptr; }
    void setHttpSettings(HttpSettings settings) { http_ = std::move(settings); }
    // A role for the sound server ("video" by default).
    void setAudioRole(std::string role) { audioRole_ = std::move(role); }

    // Starts loading and prerolling (PAUSED).
    void preroll();
    void play();
    void pause();
    // Back to NULL; the pipeline can be prerolled again.
    void stop();

    // Seconds; nullopt while unknown.
    std::optional<double> duration() const;
    // Seconds; the target of a seek still under way, else the last known position.
    double position() const;
    // Flushing, accurate seek keeping the current rate. Negative targets go to 0.
    bool seek(double seconds);
    // A flushing seek from the current position with the new rate (0.5..2.5 is
    // what the player allows; any positive rate works here).
    bool setRate(double rate);
    double rate() const { return rate_; }
    bool isPrerolled() const { return prerolled_; }
    // Tests: how long a local file may take to open (20 s otherwise).
    static void setLocalOpenTimeForTesting(unsigned seconds) { localOpenSeconds_ = seconds; }

    GstElement* playbin() const { return playbin_.get(); }

    // Loads, on a worker thread, what the first film needs (GStreamer, its
    // playback, demuxer and decoder plugins) and probes the audio outputs, so
    // that the first film does not wait for them. Once per process; the
    // program calls it at launch.
    static void warmUp();
    // True once the warm-up has finished.
    static bool isWarm();

    // Tests: the audio sink of pipelines made from now on (nullptr: choose
    // one). The factory is called once per pipeline and gives a floating ref.
    static void setAudioSinkFactoryForTesting(std::function<GstElement*()> factory);

  private:
    static gboolean onBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    static void onSourceSetup(GstElement* playbin, GstElement* source, gpointer self);
    static void onElementSetup(GstElement* playbin, GstElement* element, gpointer);
    void handle(GstMessage* message);
    GstElement* makeVideoSink();
    GstElement* makeAudioSink();
    // Whether autoaudiosink finds a working output (probed once per process).
    static bool chooseAutomaticAudio();
    bool doSeek(double seconds, double rate);
    // Lets an HTTP answer that is on its way arrive before the source stops.
    void awaitHttpAnswer();
    // Takes the whole pipeline down to NULL and forgets its HTTP source.
    void shutDown();

    GstElementPtr playbin_;
    std::shared_ptr<VideoFrameSource> frames_;
    Callbacks callbacks_;
    HttpSettings http_;
    // The HTTP source of the current pass, and whether it waits for an answer.
    GstElementPtr httpSource_;
    std::shared_ptr<HttpAnswerWatch> httpAnswer_;
    std::string audioRole_ = "video";
    unsigned busWatch_ = 0;
    // A local file that has not opened in this time has failed: decodebin drops
    // a demuxer's error that comes while it is still starting that demuxer.
    static unsigned localOpenSeconds_;
    unsigned openWatch_ = 0;
    bool isLocalFile_ = false;
    void stopOpenWatch();
    bool prerolled_ = false;
    bool seeking_ = false;
    double pendingSeek_ = 0;
    mutable double lastPosition_ = 0;
    double rate_ = 1.0;
    GstState target_ = GST_STATE_NULL;
};

}  // namespace tdl
