#pragma once
// The bottom bar of the movie player's overlay: its transport buttons,
// centred, on a translucent dark background.
#include <memory>

#include "platform/media/MPTransportButton.h"
#include "platform/ui/View.h"

namespace tdl {

class MPFullScreenTransportControls : public View {
  public:
    static constexpr double kHeight = 60;
    static constexpr double kButtonSize = 44;

    explicit MPFullScreenTransportControls(Rect frame);
    const char* className() const override { return "MPFullScreenTransportControls"; }
    const std::shared_ptr<MPTransportButton>& playPauseButton() const { return playPause_; }
    // Shows the pause symbol while playing, the play symbol otherwise.
    void setPlaying(bool playing);
    void layoutSubviews() override;

  private:
    std::shared_ptr<MPTransportButton> playPause_;
    bool playing_ = false;
};

}  // namespace tdl
