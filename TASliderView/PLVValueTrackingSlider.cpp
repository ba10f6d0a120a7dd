/*
 * Builds the speed slider on the fine-tune base: a value bubble kept above the thumb, chevron step
 * buttons with a step of 0.01, spoken labels, and a value-changed handler that defers the
 * touch-up-inside actions to the main loop. A touch that starts near the thumb refreshes the
 * bubble's place and text before the base class handles it, and so does every move while tracking.
 */
#include "TASliderView/PLVValueTrackingSlider.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Image.h"

namespace tdl {

PLVValueTrackingSlider::PLVValueTrackingSlider(Rect frame) : FineTuneSlider(frame) {
    constructSlider();
    positionAndUpdatePopupView();
    fadePopupViewInAndOut(true);
}

void PLVValueTrackingSlider::constructSlider() {
    // The bubble is a subview of the slider, so its frame is in the slider's coordinates and can
    // lie above the slider's bounds.
    popup_ = std::make_shared<PLVSliderValuePopupView>(Rect());
    popup_->setBackgroundColor(Color::clear());
    popup_->setAlpha(1.0);
    popup_->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin |
                                Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin);
    addSubview(popup_);
    decreaseButton()->setImage(Image::named("chevron-rew"));
    decreaseButton()->setContentEdgeInsets(EdgeInsets{1, 0, 0, 0});
    increaseButton()->setImage(Image::named("chevron-fwd"));
    increaseButton()->setContentEdgeInsets(EdgeInsets{1, 0, 0, 0});
    setFineTuneAmount(0.01f);
    // The playback speed, as a screen reader says it.
    setAccessibilityLabel("Playback speed");
    setAccessibilityValueText([](const Slider& slider) {
        char text[32];
        // The value is read out with a multiplication sign, so 1.5 becomes "1.50×".
        std::snprintf(text, sizeof text, "%.2f\u00d7", double(slider.value()));
        return std::string(text);
    });
    decreaseButton()->setAccessibilityLabel("Slower");
    increaseButton()->setAccessibilityLabel("Faster");
    // Runs inside each assignment of the value: the actions follow on the next turn of the loop.
    setValueChangedHandler([](FineTuneSlider& slider) {
        // Only a weak pointer goes into the queued work, so a slider freed before the loop turns
        // sends nothing.
        std::weak_ptr<View> weak = slider.weak_from_this();
        dispatchMain([weak] {
            if (auto self = std::dynamic_pointer_cast<PLVValueTrackingSlider>(weak.lock()))
                self->valueChangedAction();
        });
    });
}

void PLVValueTrackingSlider::positionAndUpdatePopupView() {
    Rect r = thumbRect();
    // For a 20 by 20 thumb at (100, 0), lift is 30 and the bubble's frame is (80, -40, 60, 40), so
    // its pointer tip sits at y 0, the thumb's top.
    double lift = std::floor(r.height() * 1.5);
    Rect above(r.x(), r.y() - lift, r.width(), r.height());
    popup_->setFrame(Rect(above.x() - 20, above.y() - 10, above.width() + 40, above.height() + 20));
    popup_->setValue(value());
}

void PLVValueTrackingSlider::fadePopupViewInAndOut(bool in) {
    // The animation holds its own reference to the bubble.
    auto popup = popup_;
    View::animate(0.5, [popup, in] { popup->setAlpha(in ? 1.0 : 0.0); });
}

void PLVValueTrackingSlider::valueChangedAction() {
    sendActionsForControlEvents(ControlEvent::TouchUpInside);
}

bool PLVValueTrackingSlider::beginTrackingWithTouch(Point at) {
    Rect t = thumbRect();
    Rect grown(t.x() - kThumbTouchMargin, t.y() - kThumbTouchMargin, t.width() + 2 * kThumbTouchMargin,
               t.height() + 2 * kThumbTouchMargin);
    if (grown.contains(at)) {
        positionAndUpdatePopupView();
        fadePopupViewInAndOut(true);
    }
    return FineTuneSlider::beginTrackingWithTouch(at);
}

void PLVValueTrackingSlider::continueTrackingWithTouch(Point at) {
    positionAndUpdatePopupView();
    FineTuneSlider::continueTrackingWithTouch(at);
}

}  // namespace tdl
