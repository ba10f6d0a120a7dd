/*
 * Keeps volume points sorted by time; setVolume binary-searches each point's place and replaces
 * any point at the same nanosecond.
 */
#include "platform/media/AudioMixInputParameters.h"

#include <algorithm>

namespace tdl {

std::shared_ptr<AudioMixInputParameters> AudioMixInputParameters::audioMixInputParametersWithTrack(
    const AssetTrack& track) {
    return std::make_shared<AudioMixInputParameters>(track.trackID);
}

void AudioMixInputParameters::setVolume(float volume, MediaTime time) {
    // Invalid times are dropped silently.
    if (!time.isValid()) return;
    int64_t ns = time.nanoseconds();
    // Finds the first point not earlier; for example, with points at 0 s and 2 s, a point at 1 s
    // goes between them.
    auto it = std::lower_bound(points_.begin(), points_.end(), ns,
                               [](const VolumePoint& p, int64_t t) { return p.time.nanoseconds() < t; });
    if (it != points_.end() && it->time.nanoseconds() == ns)
        *it = {time, volume};
    else
        points_.insert(it, {time, volume});
}

}  // namespace tdl
