#pragma once
// How one track of an asset is mixed on export: volume points, each holding
// its volume from its time until the next point's time.
#include <memory>
#include <vector>

#include "platform/media/AssetTrack.h"
#include "platform/media/MediaTime.h"

namespace tdl {

class AudioMixInputParameters {
  public:
    struct VolumePoint {
        MediaTime time;  // a position in the asset
        float volume;    // 1 is the track's own volume
    };

    static std::shared_ptr<AudioMixInputParameters> audioMixInputParametersWithTrack(const AssetTrack& track);
    explicit AudioMixInputParameters(int trackID) : trackID_(trackID) {}

    int trackID() const { return trackID_; }
    // A point at a time that already has one takes its place: the later
    // setting wins.
    void setVolume(float volume, MediaTime time);
    // The points in time order.
    const std::vector<VolumePoint>& volumePoints() const { return points_; }

  private:
    int trackID_;
    std::vector<VolumePoint> points_;
};

}  // namespace tdl
