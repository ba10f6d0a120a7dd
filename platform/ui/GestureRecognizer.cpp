#include "platform/ui/GestureRecognizer.h"

#include "platform/ui/View.h"

namespace tdl {

GestureRecognizer::GestureRecognizer(Action action) : action_(std::move(action)) {}

View* GestureRecognizer::view() const {
    return viewAlive_.expired() ? nullptr : view_;
}

void GestureRecognizer::attach(View* view) {
    view_ = view;
    viewAlive_ = view ? view->lifetimeToken() : std::weak_ptr<void>();
}

Point GestureRecognizer::locationInView(const View* v) const {
    View* own = view();
    if (!v) return location_;
    if (own) return v->convertPointFromView(location_, nullptr);
    return location_;
}

void GestureRecognizer::fire(GestureRecognizerState state, Point locationInWindow) {
    auto keep = weak_from_this().lock();
    state_ = state;
    location_ = locationInWindow;
    if (action_) {
        auto action = action_;  // the action may replace itself
        action(*this);
    }
    if (state == GestureRecognizerState::Ended || state == GestureRecognizerState::Cancelled ||
        state == GestureRecognizerState::Failed)
        state_ = GestureRecognizerState::Possible;
}

}  // namespace tdl
