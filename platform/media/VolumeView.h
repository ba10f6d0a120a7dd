#pragma once
// The volume control of a player screen: a slider on the audio session's
// output volume. Moving it changes what every player sounds like, now and
// after a change of track; a change made elsewhere (the desktop's media
// controls) moves it.
#include "platform/ui/Slider.h"

namespace tdl {

class VolumeView : public Slider {
  public:
    VolumeView();
    explicit VolumeView(Rect frame);
    ~VolumeView() override;
    const char* className() const override { return "VolumeView"; }

  private:
    void follow();
};

}  // namespace tdl
