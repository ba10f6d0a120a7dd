#pragma once
// The speed slider: a fine-tune slider that shows its value in a bubble above
// the thumb and reports every assignment of its value (a drag, a fine-tune
// step, the program's) to its touch-up-inside targets once the main loop turns.
// Create with std::make_shared.
#include <memory>

#include "TASliderView/PLVSliderValuePopupView.h"
#include "platform/ui/FineTuneSlider.h"

namespace tdl {

class PLVValueTrackingSlider : public FineTuneSlider {
  public:
    // The bubble is grown by this much around the thumb for a touch to count as on it.
    static constexpr double kThumbTouchMargin = 12;

    explicit PLVValueTrackingSlider(Rect frame);
    const char* className() const override { return "PLVValueTrackingSlider"; }

    const std::shared_ptr<PLVSliderValuePopupView>& valuePopupView() const { return popup_; }
    // Places the bubble above the thumb and gives it the slider's value.
    void positionAndUpdatePopupView();
    // Animates the bubble's alpha to 1 (in) or 0 (out) over half a second.
    void fadePopupViewInAndOut(bool in);
    // Sends the touch-up-inside actions.
    void valueChangedAction();

  protected:
    bool beginTrackingWithTouch(Point at) override;
    void continueTrackingWithTouch(Point at) override;

  private:
    void constructSlider();
    std::shared_ptr<PLVSliderValuePopupView> popup_;
};

}  // namespace tdl
