#pragma once
// Real media for tests, made with GStreamer on first use and kept for the
// process in a temporary folder: short films with a steady tone, and an audio
// sink that records what a player sends to the speakers so that tests can
// measure the tone's pitch.
#include <gst/gst.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tdl::test {

struct FilmSpec {
    std::string container = "mp4";  // "mp4" (H.264, AAC) or "webm" (VP8, Vorbis)
    int seconds = 10;
    int width = 160, height = 120;
    int framesPerSecond = 10;
    int toneHz = 440;
    // videotestsrc's pattern: "ball" moves; "green", "red" or "blue" fill the frame with one colour.
    std::string pattern = "ball";
};

// The path of a film made to spec (made once per spec and process); "" when
// this machine's GStreamer cannot make it.
std::string testFilm(const FilmSpec& spec = {});

// An appsink standing in for the speakers: mono 32-bit float samples at
// 48 kHz, played in step with the clock.
class RecordingAudioSink {
  public:
    static constexpr int kRate = 48000;
    RecordingAudioSink();
    // A new element (floating reference) that records into this sink; hand it to a player.
    GstElement* makeElement();
    // Samples received so far.
    size_t sampleCount() const;
    void clear();
    // Frequency in Hz of the tone in the last `seconds` of sound (zero crossings); 0 without sound.
    double recentFrequency(double seconds = 0.5) const;

  private:
    static GstFlowReturn onSample(GstElement* sink, gpointer self);
    mutable std::mutex mutex_;
    std::vector<float> samples_;
};

}  // namespace tdl::test
