// Music player benchmark (run by hand, see bench/README.md):
//   bench_music start FILE [TAPS] [SINK]  time from a tap on a song row to the
//                                         output sink playing its first buffer
//   bench_music cpu FILE [SINK]           CPU of playing FILE to its end at 1.0x,
//                                         against gst-play-1.0 on the same file
// SINK is a gst-launch description of the output ("pulsesink",
// "fakesink sync=true"); by default the player's own choice.
#include <gst/gst.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audioplayer/KQAudioFile.h"
#include "audioplayer/KQAudioPlayerController.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/TableView.h"

using namespace tdl;
using Clock = std::chrono::steady_clock;

namespace {

// Written from the bus sync handler on the thread that changes the sink's state, and read on the
// main loop, hence atomic. Only the first PLAYING after a reset is kept.
std::atomic<int64_t> g_playingAt{0};  // steady-clock nanoseconds; 0 until the sink plays

// Uses the same steady clock as the tap time, so the two values can be subtracted directly.
int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The element at the end of the player's output (the first sink found in it).
GstElement* findSink(GstElement* pipeline) {
    // Reading audio-sink returns a reference, which is released at the end. A sink that is not a
    // bin is returned with that reference as is. Otherwise the first non-bin sink inside it is
    // referenced, or, for a nested bin, the first sink of that inner bin. The caller unrefs the
    // result, which is null when nothing is found.
    GstElement* output = nullptr;
    g_object_get(pipeline, "audio-sink", &output, nullptr);
    if (!output) return nullptr;
    if (!GST_IS_BIN(output)) return output;
    GstIterator* it = gst_bin_iterate_sinks(GST_BIN(output));
    GValue item = G_VALUE_INIT;
    GstElement* sink = nullptr;
    // The search stops at the first sink or at any result other than OK, a resync included.
    while (!sink && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElement* e = GST_ELEMENT(g_value_get_object(&item));
        sink = GST_IS_BIN(e) ? nullptr : GST_ELEMENT(gst_object_ref(e));
        if (GST_IS_BIN(e) && !sink) {
            // autoaudiosink: the sink it chose.
            GstIterator* inner = gst_bin_iterate_sinks(GST_BIN(e));
            GValue v = G_VALUE_INIT;
            if (gst_iterator_next(inner, &v) == GST_ITERATOR_OK)
                sink = GST_ELEMENT(gst_object_ref(g_value_get_object(&v)));
            g_value_unset(&v);
            gst_iterator_free(inner);
        }
        // Resetting item between steps drops the object it held before the next call fills it.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    gst_object_unref(output);
    return sink;
}

// Notes the moment the sink starts playing, on the thread that changes its state.
GstBusSyncReply onSync(GstBus*, GstMessage* message, gpointer sink) {
    // Only state changes posted by the sink itself count, and only the first move to PLAYING is
    // stamped. GST_BUS_PASS lets the message go on to the normal bus queue.
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STATE_CHANGED &&
        GST_MESSAGE_SRC(message) == GST_OBJECT(sink)) {
        GstState from, to;
        gst_message_parse_state_changed(message, &from, &to, nullptr);
        if (to == GST_STATE_PLAYING && g_playingAt.load() == 0) g_playingAt = now();
    }
    return GST_BUS_PASS;
}

double cpuSeconds(const rusage& r) {
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The playlist holds the same file twice, so each tap picks the other row: tap 0 selects row 1,
// tap 1 selects row 0, and so on. Every tap therefore changes the song.
int start(const std::string& file, int taps) {
    auto c = KQAudioPlayerController::create(std::nullopt, "/", 0);
    const std::string url = URL::fileURLWithPath(file).absoluteString();
    KQAudioPlayerController::Playlist list = {std::make_shared<KQAudioFile>(url),
                                              std::make_shared<KQAudioFile>(url)};
    c->setSoundFiles(list, "/", 0);
    c->view();
    auto table = c->songTableView();
    // A 320 x 400 frame gives the table a size, so its rows can be laid out and selected.
    table->setFrame(Rect(0, 0, 320, 400));
    table->reloadData();
    std::vector<double> ms;
    for (int i = 0; i < taps; ++i) {
        // A 0.3 s pause on the run loop lets the previous song's playback settle before the next
        // tap.
        RunLoop::runFor(0.3);
        // Cleared before the tap, so a PLAYING from the previous song cannot count.
        g_playingAt = 0;
        const int64_t tap = now();
        table->selectRowFromUser(IndexPath{0, (i + 1) % 2});
        auto player = c->player();
        if (!player) {
            std::fprintf(stderr, "the song did not open\n");
            return 1;
        }
        GstElement* sink = findSink(player->pipeline());
        GstBus* bus = gst_element_get_bus(player->pipeline());
        // The handler goes on only after the tap has opened the player. A sink that reached
        // PLAYING before that is caught by the state check below.
        gst_bus_set_sync_handler(bus, onSync, sink, nullptr);
        GstState current = GST_STATE_NULL;
        // A zero timeout makes get_state report the current state without waiting for a change in
        // progress.
        if (sink) gst_element_get_state(sink, &current, nullptr, 0);
        if (current == GST_STATE_PLAYING && g_playingAt.load() == 0) g_playingAt = now();  // already there
        RunLoop::runUntil([] { return g_playingAt.load() != 0; }, 5);
        // The handler is removed before the sink is unref'd, because its user data is that sink
        // pointer and it has no destroy notify.
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        if (sink) gst_object_unref(sink);
        if (g_playingAt.load() == 0) {
            std::fprintf(stderr, "the sink never played\n");
            return 1;
        }
        // Nanoseconds become milliseconds: 85,000,000 ns gives 85.0 ms.
        ms.push_back(double(g_playingAt.load() - tap) / 1e6);
    }
    // After sorting, front is the best tap, back the worst, and index size/2 the median: for 20
    // taps, index 10.
    std::sort(ms.begin(), ms.end());
    std::printf(
        "tap to playing sink over %d taps: median %.1f ms, worst %.1f ms, best %.1f ms (target < 150 ms: "
        "%s)\n",
        taps, ms[ms.size() / 2], ms.back(), ms.front(), ms[ms.size() / 2] < 150 ? "met" : "missed");
    return 0;
}

// Runs the main loop until cond holds, looking five times a second: RunLoop::runUntil wakes
// every 10 ms, which would count a test harness's polling as the player's CPU.
void waitQuietlyUntil(const std::function<bool()>& cond, double timeoutSeconds) {
    // Wait lives on this stack frame and is handed to the timeout by pointer. The source is gone
    // before the function returns.
    struct Wait {
        const std::function<bool()>* cond;
        GMainLoop* loop;
        Clock::time_point deadline;
    } wait{&cond, g_main_loop_new(nullptr, FALSE),
           Clock::now() +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds))};
    // If cond already holds, the function returns without running a loop.
    if (cond()) {
        g_main_loop_unref(wait.loop);
        return;
    }
    // Every 200 ms the callback checks cond and the deadline. When either ends the wait, it quits
    // the loop and removes itself, so the later lookup by id finds nothing to destroy.
    guint check = g_timeout_add(
        200,
        [](gpointer data) -> gboolean {
            auto* w = static_cast<Wait*>(data);
            if (!(*w->cond)() && Clock::now() < w->deadline) return G_SOURCE_CONTINUE;
            g_main_loop_quit(w->loop);
            return G_SOURCE_REMOVE;
        },
        &wait);
    // The loop runs on the default context, so the player's own sources keep being dispatched
    // while this waits.
    g_main_loop_run(wait.loop);
    if (GSource* s = g_main_context_find_source_by_id(nullptr, check)) g_source_destroy(s);
    g_main_loop_unref(wait.loop);
}

int cpu(const std::string& file, const std::string& sink) {
    // The program's player, in this process.
    rusage before{}, after{};
    // The two rusage readings bracket the player's creation and its whole playback, across all
    // threads of this process.
    getrusage(RUSAGE_SELF, &before);
    auto wallStart = Clock::now();
    auto c = KQAudioPlayerController::create(std::nullopt, "/", 0);
    c->setSoundFiles({std::make_shared<KQAudioFile>(URL::fileURLWithPath(file).absoluteString())}, "/", 0);
    if (!c->player()) {
        std::fprintf(stderr, "the song did not open\n");
        return 1;
    }
    const double length = c->player()->duration();
    // The timeout is the song's length plus 30 s.
    waitQuietlyUntil([&] { return !c->player()->isPlaying(); }, length + 30);
    const double ourWall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    getrusage(RUSAGE_SELF, &after);
    const double ours = cpuSeconds(after) - cpuSeconds(before);

    // gst-play-1.0 on the same file and sink, as a child.
    auto theirStart = Clock::now();
    // The child runs gst-play-1.0 and passes --audiosink only when a sink was given. _exit(127)
    // ends a child whose exec failed without running the parent's exit handlers.
    pid_t pid = fork();
    if (pid == 0) {
        std::string sinkArg = "--audiosink=" + sink;
        if (sink.empty())
            execlp("gst-play-1.0", "gst-play-1.0", "--no-interactive", "-q", file.c_str(), (char*)nullptr);
        else
            execlp("gst-play-1.0", "gst-play-1.0", "--no-interactive", "-q", sinkArg.c_str(), file.c_str(),
                   (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    rusage child{};
    // wait4 also returns the child's rusage. A failed fork, a failed wait, an abnormal exit or a
    // nonzero status such as 127 all end the run with status 1.
    if (pid < 0 || wait4(pid, &status, 0, &child) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "gst-play-1.0 did not run (package gstreamer1.0-plugins-base-apps)\n");
        return 1;
    }
    const double theirWall = std::chrono::duration<double>(Clock::now() - theirStart).count();
    const double theirs = cpuSeconds(child);
    // The ratio is ours / theirs, e.g. 0.9 / 1.2 = 0.75, which is met. When theirs is 0, the ratio
    // prints as 0.00 and the target is missed.
    std::printf(
        "%.1f s of audio: player cpu %.3f s (wall %.1f s) | gst-play-1.0 cpu %.3f s (wall %.1f s) | "
        "ratio %.2f (target <= 1.00: %s)\n",
        length, ours, ourWall, theirs, theirWall, theirs > 0 ? ours / theirs : 0.0,
        theirs > 0 && ours <= theirs ? "met" : "missed");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s start FILE [TAPS] [SINK] | cpu FILE [SINK]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1], file = argv[2];
    // mkdtemp rewrites the XXXXXX in this array in place, which is why it is a writable array.
    char home[] = "/tmp/tdl-bench-music-XXXXXX";
    if (!mkdtemp(home)) return 1;
    AppContainer::setHome(home);
    AudioSession::sharedInstance().setCategory(AVAudioSessionCategoryPlayback);
    ensureGstInitialized();
    // Stays 2 when the mode is neither start nor cpu.
    int result = 2;
    if (mode == "start") {
        if (argc > 4) AudioPlayer::setOutputSinkDescription(argv[4]);
        // Taps default to 20 and are raised to at least 1.
        result = start(file, argc > 3 ? std::max(1, std::atoi(argv[3])) : 20);
    } else if (mode == "cpu") {
        const std::string sink = argc > 3 ? argv[3] : "";
        if (!sink.empty()) AudioPlayer::setOutputSinkDescription(sink);
        result = cpu(file, sink);
    }
    // The shared controller is reset before the temporary home is removed.
    KQAudioPlayerController::resetSharedInstance();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return result;
}
