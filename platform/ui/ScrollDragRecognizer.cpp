/*
 * Classifies a pointer sequence on its scroll view. A drag stays Undecided until it leaves the
 * Slop square, then becomes a Scroll that reports Began, Changed, and Ended or Cancelled. It does
 * not become a Scroll if it is mostly sideways over content no wider than the view, or if
 * scrolling is off. A drag that never became a Scroll is tested for a swipe when the pointer
 * lifts. Other calls return early until pointerDown has set down_.
 */
#include "platform/ui/ScrollDragRecognizer.h"

#include <cmath>

#include "platform/ui/ScrollView.h"

namespace tdl {

std::shared_ptr<ScrollView> ScrollDragRecognizer::scrollView() const {
    return std::dynamic_pointer_cast<ScrollView>(view());
}

void ScrollDragRecognizer::pointerDown(Point p) {
    auto keep = weak_from_this().lock();
    auto s = scrollView();
    if (!s || !isEnabled()) return;
    down_ = true;
    kind_ = Kind::Undecided;
    start_ = current_ = p;
    startInContent_ = s->convertPointFromView(p, nullptr);
    startOffset_ = s->contentOffset();
}

void ScrollDragRecognizer::pointerMoved(Point p) {
    if (!down_) return;
    // Keeps this recognizer owned for the rest of the call even if a fired callback drops its
    // other owners.
    auto keep = weak_from_this().lock();
    auto s = scrollView();
    if (!s) return pointerCancelled();
    current_ = p;
    Point t = translation();
    if (kind_ == Kind::Undecided) {
        // Example: a translation of (3, -3) stays Undecided, while (5, 1) goes on to be
        // classified.
        if (std::abs(t.x) < Slop && std::abs(t.y) < Slop) return;
        // Sideways over content that cannot move sideways: not a scroll.
        bool sideways = std::abs(t.x) > 2 * std::abs(t.y);
        // Example: t = (12, 5) is sideways because 12 > 10. If the content is 320 wide in a
        // 320-wide view, the drag stays Undecided, so the lift can still make it a swipe.
        if (sideways && s->contentSize().width <= s->bounds().width()) return;
        if (!s->isScrollEnabled()) return;
        kind_ = Kind::Scroll;
        fire(GestureRecognizerState::Began, p);
        return;
    }
    if (kind_ == Kind::Scroll) fire(GestureRecognizerState::Changed, p);
}

void ScrollDragRecognizer::pointerUp(Point p) {
    if (!down_) return;
    auto keep = weak_from_this().lock();
    down_ = false;
    current_ = p;
    Point t = translation();
    if (kind_ == Kind::Scroll) {
        fire(GestureRecognizerState::Ended, p);
        return;
    }
    // Example: t = (-40, 15) is a swipe because 40 ≥ 30 and 40 ≥ 30. t = (-40, 25) is not, because
    // 40 < 50.
    if (std::abs(t.x) >= SwipeMinimumDistance && std::abs(t.x) >= 2 * std::abs(t.y)) {
        kind_ = Kind::Swipe;
        fire(GestureRecognizerState::Ended, p);
    }
}

void ScrollDragRecognizer::pointerCancelled() {
    if (!down_) return;
    auto keep = weak_from_this().lock();
    down_ = false;
    // Only a decided Scroll reports a cancellation. An undecided drag ends silently.
    if (kind_ == Kind::Scroll) fire(GestureRecognizerState::Cancelled, current_);
}

}  // namespace tdl
