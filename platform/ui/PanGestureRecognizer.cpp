#include "platform/ui/PanGestureRecognizer.h"

namespace tdl {

// Views differ from the window by an offset only (transforms are drawn, not
// applied to touches), so a movement reads the same in every view.
Point PanGestureRecognizer::translationInView(const View* view) const {
    (void)view;
    return {current_.x - origin_.x, current_.y - origin_.y};
}

void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
    (void)view;
    origin_ = {current_.x - translation.x, current_.y - translation.y};
}

bool PanGestureRecognizer::handlePanBegan(Point startInWindow, Point locationInWindow) {
    if (!isEnabled()) return false;
    origin_ = startInWindow;
    current_ = locationInWindow;
    fire(GestureRecognizerState::Began, locationInWindow);
    return true;
}

void PanGestureRecognizer::handlePanMoved(Point locationInWindow) {
    if (state() != GestureRecognizerState::Began && state() != GestureRecognizerState::Changed) return;
    current_ = locationInWindow;
    fire(GestureRecognizerState::Changed, locationInWindow);
}

void PanGestureRecognizer::handlePanEnded(Point locationInWindow, bool cancelled) {
    if (state() != GestureRecognizerState::Began && state() != GestureRecognizerState::Changed) return;
    if (!cancelled) current_ = locationInWindow;
    fire(cancelled ? GestureRecognizerState::Cancelled : GestureRecognizerState::Ended,
         cancelled ? current_ : locationInWindow);
}

}  // namespace tdl
