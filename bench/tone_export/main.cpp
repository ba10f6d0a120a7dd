// Ringtone export benchmark: one export of a stretch of a file with the
// ringtone maker's M4A export and its fade, timed in wall and CPU seconds.
//   bench_tone_export INPUT OUTPUT.m4a START_SECONDS LENGTH_SECONDS [--no-fade]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/media/AssetExportSession.h"
#include "platform/media/AudioMix.h"

using namespace tdl;

namespace {

// User plus system CPU time of the whole process so far. Since it is read only once, at the end,
// it covers the asset load as well as the export.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The ringtone maker's fade over [start, end) in whole seconds.
std::shared_ptr<AudioMix> fade(int start, int end, const AssetTrack& track) {
    // A volume reached at a given number of seconds after the start, or before the end when
    // fromEnd is set.
    struct Point {
        float volume;
        bool fromEnd;
        double offset;
    };
    // Volume rises from 0.1 at the start to 1.0 five seconds in, then falls from 1.0 to 0.8 five
    // seconds before the end and on to 0.0 at the end. For start 30 and end 60: 1.0 at 35, 0.8 at
    // 55, 0.0 at 60.
    const Point points[] = {{0.1f, false, 0}, {0.15f, false, 0.8}, {0.2f, false, 1}, {0.4f, false, 2},
                            {0.6f, false, 3}, {0.8f, false, 4},    {1.0f, false, 5}, {0.8f, true, 5},
                            {0.6f, true, 4},  {0.4f, true, 3},     {0.2f, true, 2},  {0.1f, true, 1},
                            {0.0f, true, 0}};
    auto params = AudioMixInputParameters::audioMixInputParametersWithTrack(track);
    for (const Point& p : points) {
        double at = p.fromEnd ? end - p.offset : start + p.offset;
        // Each time is cast to whole seconds on a timescale of 1.
        params->setVolume(p.volume, MediaTime::make(static_cast<int64_t>(at), 1));
    }
    auto mix = AudioMix::audioMix();
    mix->setInputParameters({params});
    return mix;
}

}  // namespace

int main(int argc, char** argv) {
    // INPUT, OUTPUT, START and LENGTH are required; with fewer, the usage line is printed and the
    // exit code is 2.
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT.m4a START_SECONDS LENGTH_SECONDS [--no-fade]\n",
                     argv[0]);
        return 2;
    }
    const std::string input = argv[1];
    const std::string output = argv[2];
    // atoi gives 0 for text that is not a number, so a bad START exports from the beginning.
    const int start = std::atoi(argv[3]);
    const int length = std::atoi(argv[4]);
    // The fade stays on unless the fifth argument is exactly "--no-fade".
    const bool withFade = !(argc > 5 && std::string(argv[5]) == "--no-fade");
    unlink(output.c_str());

    // The clock starts before the asset load, so wall covers load and export, and the export share
    // is wall minus loadWall.
    auto wallStart = std::chrono::steady_clock::now();
    auto asset = URLAsset::assetWithURL(URL::fileURLWithPath(input));
    bool loaded = false;
    asset->loadValuesAsynchronously({URLAsset::KeyTracks}, [&] { loaded = true; });
    // Waits up to 60 s for the tracks to load; a time-out is not reported at this point.
    RunLoop::runUntil([&] { return loaded; }, 60);
    double loadWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    auto audio = asset->tracksWithMediaType(AssetTrack::MediaTypeAudio);
    // The fade is bound to the first audio track.
    if (audio.empty()) {
        std::fprintf(stderr, "no sound in %s\n", input.c_str());
        return 1;
    }
    auto session = AssetExportSession::exportSessionWithAsset(asset, AssetExportSession::PresetAppleM4A);
    session->setOutputFileType(AssetExportSession::FileTypeAppleM4A);
    session->setOutputURL(URL::fileURLWithPath(output));
    // The range is a start and a duration, both in whole seconds.
    session->setTimeRange({MediaTime::make(start, 1), MediaTime::make(length, 1)});
    // The fade ends at start plus length, so its ramps sit at the edges of the exported stretch.
    if (withFade) session->setAudioMix(fade(start, start + length, audio.front()));
    bool done = false;
    session->exportAsynchronously([&] { done = true; });
    RunLoop::runUntil([&] { return done; }, 600);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    // Any status other than Completed, including an export still running after 600 s, exits with
    // code 1.
    if (session->status() != AssetExportSession::Status::Completed) {
        std::fprintf(stderr, "export failed: %s\n",
                     session->error() ? session->error()->description().c_str() : "no error");
        return 1;
    }
    std::printf("export of %d s from %d s%s: wall %.3f s (asset load %.3f s, export %.3f s), cpu %.3f s\n",
                length, start, withFade ? " with fade" : "", wall, loadWall, wall - loadWall, cpuSeconds());
    return 0;
}
