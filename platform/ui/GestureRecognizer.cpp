/*
 * Holds a gesture recogniser's action, state and window-space touch location, set and dispatched
 * by fire.
 */
#include "platform/ui/GestureRecognizer.h"

#include "platform/ui/View.h"

namespace tdl {

GestureRecognizer::GestureRecognizer(Action action) : action_(std::move(action)) {}

Point GestureRecognizer::locationInView(const View* v) const {
    if (!v) return location_;
    // Converts from window coordinates only while the attached view still exists. Otherwise the
    // window location is returned unchanged.
    if (view()) return v->convertPointFromView(location_, nullptr);
    return location_;
}

void GestureRecognizer::fire(GestureRecognizerState state, Point locationInWindow) {
    // Keeps this recogniser alive while its action runs when it is owned by a shared_ptr; the lock
    // gives null otherwise.
    auto keep = weak_from_this().lock();
    state_ = state;
    location_ = locationInWindow;
    if (action_) {
        auto action = action_;  // the action may replace itself
        action(*this);
    }
    // The action sees the terminal state; afterwards state() reads Possible again, ready for the
    // next gesture.
    if (state == GestureRecognizerState::Ended || state == GestureRecognizerState::Cancelled ||
        state == GestureRecognizerState::Failed)
        state_ = GestureRecognizerState::Possible;
}

}  // namespace tdl
