#pragma once
// A slider with a decrease button at its left end and an increase button at
// its right end that move the value by a settable step, and a handler called
// after every assignment of the value (by the user, a button or the program).
#include <functional>
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Slider.h"

namespace tdl {

class FineTuneSlider : public Slider {
  public:
    FineTuneSlider();
    explicit FineTuneSlider(Rect frame);
    const char* className() const override { return "FineTuneSlider"; }

    // Square buttons as high as the slider, subviews at both ends; subclasses
    // give them images and insets.
    const std::shared_ptr<Button>& decreaseButton() const { return decrease_; }
    const std::shared_ptr<Button>& increaseButton() const { return increase_; }
    float fineTuneAmount() const { return fineTuneAmount_; }
    void setFineTuneAmount(float step) { fineTuneAmount_ = step; }
    // Called with the slider after every setValue, changed or not. The
    // handler must not keep the slider alive (capture a weak reference).
    void setValueChangedHandler(std::function<void(FineTuneSlider&)> handler) {
        handler_ = std::move(handler);
    }

    void setValue(float v, bool animated = false) override;
    void setFrame(Rect frame) override;
    void layoutSubviews() override;
    // The track runs between the two buttons.
    Rect trackRectForBounds(Rect bounds) const override;

  private:
    void build();
    void placeButtons();
    std::shared_ptr<Button> decrease_, increase_;
    float fineTuneAmount_ = 0.01f;
    std::function<void(FineTuneSlider&)> handler_;
    bool built_ = false;
};

}  // namespace tdl
