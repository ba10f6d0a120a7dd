#pragma once
// The mix an export applies: input parameters per track.
#include <memory>
#include <vector>

#include "platform/media/AudioMixInputParameters.h"

namespace tdl {

class AudioMix {
  public:
    static std::shared_ptr<AudioMix> audioMix() { return std::make_shared<AudioMix>(); }

    const std::vector<std::shared_ptr<AudioMixInputParameters>>& inputParameters() const { return inputs_; }
    void setInputParameters(std::vector<std::shared_ptr<AudioMixInputParameters>> inputs) {
        inputs_ = std::move(inputs);
    }
    // The parameters of a track (nullptr when the mix has none for it).
    std::shared_ptr<AudioMixInputParameters> inputParametersForTrack(int trackID) const;

  private:
    std::vector<std::shared_ptr<AudioMixInputParameters>> inputs_;
};

}  // namespace tdl
