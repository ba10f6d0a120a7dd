/*
 * Finds a track's parameters by linear scan; the first match wins and null entries are skipped.
 */
#include "platform/media/AudioMix.h"

namespace tdl {

std::shared_ptr<AudioMixInputParameters> AudioMix::inputParametersForTrack(int trackID) const {
    for (const auto& p : inputs_)
        if (p && p->trackID() == trackID) return p;
    return nullptr;
}

}  // namespace tdl
