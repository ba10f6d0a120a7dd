/*
 * Builds a slider with a square step button at each end. Both constructors run build(), which
 * creates the buttons, wires their touch-up actions to move the value by fineTuneAmount, and
 * places them. setFrame and layoutSubviews place them again after each change, and
 * trackRectForBounds narrows the track to the space between them. Every setValue, whether from a
 * button, the user or the program, ends by calling the value-changed handler.
 */
#include "platform/ui/FineTuneSlider.h"

#include <algorithm>

namespace tdl {

FineTuneSlider::FineTuneSlider() {
    build();
}

FineTuneSlider::FineTuneSlider(Rect frame) : Slider(frame) {
    build();
}

void FineTuneSlider::build() {
    decrease_ = std::make_shared<Button>(ButtonType::Custom);
    increase_ = std::make_shared<Button>(ButtonType::Custom);
    decrease_->setTag(0);
    increase_->setTag(0);
    // Image-only buttons: named here, renamed by the screens that know what the value is.
    decrease_->setAccessibilityLabel("Decrease");
    increase_->setAccessibilityLabel("Increase");
    decrease_->setAutoresizingMask(Autoresizing::FlexibleRightMargin);
    increase_->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    // A button reaches the slider through its superview, so a button taken out
    // (or outliving the slider) steps nothing.
    auto step = [](Control& button, float sign) {
        auto* slider = dynamic_cast<FineTuneSlider*>(button.superviewPointer());
        if (slider && slider->isEnabled())
            slider->setValue(slider->value() + sign * slider->fineTuneAmount());
    };
    decrease_->addTarget(
        this, [step](Control& b) { step(b, -1); }, ControlEvent::TouchUpInside);
    increase_->addTarget(
        this, [step](Control& b) { step(b, +1); }, ControlEvent::TouchUpInside);
    // built_ lets placeButtons return early while the buttons do not exist yet.
    built_ = true;
    placeButtons();
}

void FineTuneSlider::placeButtons() {
    if (!built_) return;
    double h = bounds().height();
    decrease_->setFrame(Rect(0, 0, h, h));
    // The increase button is flush right. The max keeps x from going negative when the slider is
    // narrower than it is high: width 20 and height 30 give x 0, and the two buttons overlap.
    increase_->setFrame(Rect(std::max(0.0, bounds().width() - h), 0, h, h));
    // The superview check adds each button only once, however often layout runs.
    if (!decrease_->superviewPointer()) addSubview(decrease_);
    if (!increase_->superviewPointer()) addSubview(increase_);
}

void FineTuneSlider::setValue(float v, bool animated) {
    Slider::setValue(v, animated);
    if (handler_) {
        // Calls a copy, so the handler can replace itself through setValueChangedHandler without
        // destroying the callable that is running.
        auto handler = handler_;
        handler(*this);
    }
}

void FineTuneSlider::setFrame(Rect frame) {
    Slider::setFrame(frame);
    placeButtons();
}

void FineTuneSlider::layoutSubviews() {
    Slider::layoutSubviews();
    placeButtons();
}

Rect FineTuneSlider::trackRectForBounds(Rect b) const {
    Rect track = Slider::trackRectForBounds(b);
    double h = b.height();
    // Example: bounds height 30 and a base track at x 0 with width 200 give x 30 and width 140.
    // The max keeps the width at 0 once the two buttons fill the track.
    double w = std::max(0.0, track.width() - 2 * h);
    return Rect(track.x() + h, track.y(), w, track.height());
}

}  // namespace tdl
