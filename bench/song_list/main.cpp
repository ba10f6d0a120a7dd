// Song list benchmark (run by hand, see bench/README.md): the time to make the
// music player's playlist entries (tags, artwork, length) for a folder of
// MP3s without a length header, half of variable bitrate (their frames are
// counted) and half of constant bitrate, against TagLib's own reading of the
// same files (title and estimated length, no counting).
//   bench_song_list [SONGS] [SECONDS] [RUNS]
#include <gst/gst.h>
#include <taglib/fileref.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audioplayer/KQAudioFile.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/URL.h"
#include "platform/media/GstSupport.h"

using namespace tdl;
using Clock = std::chrono::steady_clock;

namespace {

bool encode(const std::string& path, int seconds, bool variable) {
    // Each buffer holds 4410 samples at 44100 Hz, which is 0.1 s, so seconds * 10 buffers last the
    // requested time: 180 s needs 1800 buffers. variable picks quality-targeted VBR; otherwise the
    // encoder uses a fixed 128 kbit/s.
    const std::string description =
        "audiotestsrc num-buffers=" + std::to_string(seconds * 10) +
        " samplesperbuffer=4410 wave=pink-noise volume=0.2 ! audio/x-raw,rate=44100,channels=2 ! "
        "audioconvert ! " +
        (variable ? std::string("lamemp3enc target=quality quality=4")
                  : std::string("lamemp3enc target=bitrate cbr=true bitrate=128")) +
        " ! id3v2mux ! filesink location=\"" + path + "\"";
    GError* error = nullptr;
    GstElementPtr pipeline(gst_parse_launch(description.c_str(), &error));
    // Any error set by the parse counts as failure, even when an element came back.
    if (error) {
        std::fprintf(stderr, "%s\n", error->message);
        g_error_free(error);
        return false;
    }
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstBusPtr bus(gst_element_get_bus(pipeline.get()));
    // Blocks with no timeout until the end of the stream or an error. Only EOS counts as success.
    GstMessagePtr done(gst_bus_timed_pop_filtered(bus.get(), GST_CLOCK_TIME_NONE,
                                                  GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    const bool ok = done && GST_MESSAGE_TYPE(done.get()) == GST_MESSAGE_EOS;
    // Going back to NULL makes the file sink close the file before it is read.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return ok;
}

// Returns the upper middle element, e.g. index 4 of 9 runs.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F>
double millis(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults are 20 songs of 180 s and 9 runs. The atoi values are used unclamped.
    const int songs = argc > 1 ? std::atoi(argv[1]) : 20;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 180;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 9;
    ensureGstInitialized();
    char pattern[] = "/tmp/tdl-song-list-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string folder = pattern;
    // The app home sits inside the temporary folder, so the final remove_all clears it too.
    AppContainer::setHome(folder + "/home");

    std::vector<std::string> paths;
    std::printf("making %d songs of %d s ...\n", songs, seconds);
    for (int i = 0; i < songs; ++i) {
        const std::string path = folder + "/song" + std::to_string(i) + ".mp3";
        // Even-numbered songs are variable bitrate, so song0, song2 and so on get their frames
        // counted.
        if (!encode(path, seconds, i % 2 == 0)) return 1;
        paths.push_back(path);
    }

    std::vector<double> entries, taglib;
    double listed = 0;
    for (int r = 0; r < runs; ++r) {
        entries.push_back(millis([&] {
            // Reset in every run, so the printout shows the last run's total. Compare it with
            // songs * seconds, e.g. 20 * 180 = 3600 s.
            listed = 0;
            for (const auto& path : paths)
                listed += KQAudioFile(URL::fileURLWithPath(path).absoluteString()).duration();
        }));
        taglib.push_back(millis([&] {
            for (const auto& path : paths) {
                // Reads the tags and the Average-accuracy audio properties. The title and length
                // are fetched and discarded, so only the reading is timed.
                TagLib::FileRef file(path.c_str(), true, TagLib::AudioProperties::Average);
                if (file.tag()) (void)file.tag()->title();
                if (file.audioProperties()) (void)file.audioProperties()->lengthInMilliseconds();
            }
        }));
    }
    std::printf("playlist entries  median %8.2f ms  (%d songs, %.0f s listed of %d s)\n", median(entries),
                songs, listed, songs * seconds);
    std::printf("TagLib alone      median %8.2f ms\n", median(taglib));
    // Divides each median by the song count to give a per-song time.
    std::printf("per song          %8.3f ms vs %.3f ms\n", median(entries) / songs, median(taglib) / songs);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
