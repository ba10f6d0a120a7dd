// The movie player on screen with a local film: time from the coordinator's
// playURL to the first frame drawn in the window, CPU use while playing at a
// given rate, and frames received, shown and dropped.
//   bench_video FILM [RATE] [SECONDS] [cold]
// As in the program, the media framework is warmed up at launch and the film
// is asked for once that is done; "cold" asks at once, without the warm-up.
// Needs a display (run.sh starts Xvfb when there is none). Prints one line:
//   first-frame-ms <ms> rate <r> cpu-s <user+system> wall-s <s> received <n> shown <n> dropped <n>
// Target: first frame under 300 ms.
#include <glib.h>
#include <gtk/gtk.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "MPSharedDelegate/MPSharedDelegate.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/gtk/GtkShell.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/media/MoviePipeline.h"
#include "platform/media/VideoFrameSource.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

using namespace tdl;

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_video FILM [RATE] [SECONDS]\n");
        return 2;
    }
    const std::string film = argv[1];
    const float rate = argc > 2 ? static_cast<float>(std::atof(argv[2])) : 1.0f;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 10;
    const bool cold = argc > 4 && std::string(argv[4]) == "cold";
    if (!gtk_init_check()) {
        std::fprintf(stderr, "bench_video: no display\n");
        return 1;
    }
    gchar* made = g_dir_make_tmp("tdl-bench-video-XXXXXX", nullptr);
    if (!made) return 1;
    AppContainer::setHome(made);
    g_free(made);

    if (!cold) MoviePipeline::warmUp();
    GtkShell shell;
    auto window = std::make_shared<Window>();
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    shell.flush();
    RunLoop::runFor(0.5);
    if (!cold && !RunLoop::runUntil([] { return MoviePipeline::isWarm(); }, 20)) {
        std::fprintf(stderr, "bench_video: the warm-up did not finish\n");
        return 1;
    }

    auto coordinator = MPSharedDelegate::sharedInstance();
    auto url = URL::parse("file://" + film);
    if (!url) return 1;
    const int64_t asked = g_get_monotonic_time();
    coordinator->playURL(*url, root, false);
    auto player = coordinator->temporaryMovieController.lock();
    if (!player) {
        std::fprintf(stderr, "bench_video: no player\n");
        return 1;
    }
    auto frames = player->frames();
    if (!RunLoop::runUntil([&] { return frames->firstShownTime() != 0; }, 10)) {
        std::fprintf(stderr, "bench_video: no frame on screen within 10 s\n");
        return 1;
    }
    const double firstFrameMs = (frames->firstShownTime() - asked) / 1000.0;

    if (rate != 1.0f) player->setCurrentPlaybackRate(rate);
    RunLoop::runFor(0.5);  // the rate's seek settles
    const uint64_t received0 = frames->framesReceived(), shown0 = frames->framesShown(),
                   dropped0 = frames->framesDropped();
    const double cpu0 = cpuSeconds();
    const int64_t wall0 = g_get_monotonic_time();
    RunLoop::runFor(seconds);
    const double cpu = cpuSeconds() - cpu0;
    const double wall = (g_get_monotonic_time() - wall0) / 1e6;
    std::printf(
        "first-frame-ms %.1f rate %.2f cpu-s %.3f wall-s %.3f received %llu shown %llu dropped %llu\n",
        firstFrameMs, rate, cpu, wall, static_cast<unsigned long long>(frames->framesReceived() - received0),
        static_cast<unsigned long long>(frames->framesShown() - shown0),
        static_cast<unsigned long long>(frames->framesDropped() - dropped0));
    player->finish(MPMovieFinishReason::UserExited);
    RunLoop::runFor(0.2);
    return 0;
}
