/*
 * Moves content by rewriting the bounds origin. Every offset change goes through setContentOffset,
 * which tells the subclass hook, then the observers, then the delegate. The drag recogniser's
 * callback and the wheel each make one clamped dragFromUser call per step. The
 * begin/dragContent/end trio follows a finger step by step and springs back into range after the
 * end. Content size and inset changes notify the view but leave the offset where it is.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/ScrollDragRecognizer.h"

namespace tdl {

ScrollView::ScrollView() {
    setUpDragging();
}

ScrollView::ScrollView(Rect frame) : View(frame) {
    setUpDragging();
}

void ScrollView::setUpDragging() {
    setClipsToBounds(true);
    // Made in the constructor: the recogniser finds its scroll view when it fires.
    dragRecognizer_ = std::make_shared<ScrollDragRecognizer>([](GestureRecognizer& r) {
        auto& drag = static_cast<ScrollDragRecognizer&>(r);
        auto self = std::dynamic_pointer_cast<ScrollView>(r.view());
        if (!self) return;
        // A swipe fires Ended at the lift and goes to the subclass instead of moving the content.
        if (drag.kind() == ScrollDragRecognizer::Kind::Swipe) {
            self->swipedFromUser(drag.startInContent());
            return;
        }
        if (r.state() == GestureRecognizerState::Cancelled) return;  // stays where the drag got to
        Point from = drag.startOffset(), t = drag.translation();
        Point to = self->clampedOffset({from.x - t.x, from.y - t.y});
        // An unchanged offset sends no will-begin or did-end dragging events.
        if (!(to == self->contentOffset())) self->dragFromUser(to);
    });
    dragRecognizer_->setCancelsTouchesInView(false);
    addGestureRecognizer(dragRecognizer_);
}

Point ScrollView::clampedOffset(Point p) const {
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // Example: with a top inset of 60, the minimum y is -60. Content 400 high in a 500-high view
    // gives 400 - 500 = -100, which maximumContentOffset raises to -60, so y is pinned at -60.
    return {std::clamp(p.x, lo.x, std::max(lo.x, hi.x)), std::clamp(p.y, lo.y, std::max(lo.y, hi.y))};
}

bool ScrollView::scrollByWheelFromUser(double dx, double dy) {
    if (!scrollEnabled_) return false;
    constexpr double step = 40;  // points per notch
    Point from = contentOffset();
    Point to = clampedOffset({from.x + dx * step, from.y + dy * step});
    // Example: dy = 1.5 notches moves 60 points. At the edge this returns false so an outer scroll
    // view can take the turn.
    if (to == from) return false;
    dragFromUser(to);
    return true;
}

void ScrollView::setContentSize(Size s) {
    if (s == contentSize_) return;
    contentSize_ = s;
    notifyChanged(ViewChange::ContentOffset);
}

void ScrollView::setContentOffset(Point p, bool animated) {
    if (p == contentOffset()) return;
    // Observer and delegate callbacks below may release the last other owner.
    auto keep = weak_from_this().lock();
    Rect b = bounds();
    setBounds(Rect(p.x, p.y, b.width(), b.height()));
    contentOffsetChanged();
    tellObservers(ScrollEvent::DidScroll);
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
    if (!animated) return;
    // With animations off, the end-of-animation callback comes at once, inside this call.
    if (!View::areAnimationsEnabled()) {
        if (auto d = delegate()) d->scrollViewDidEndScrollingAnimation(*this);
        return;
    }
    std::weak_ptr<View> weak = weak_from_this();
    // The offset has already changed; only the end notification waits. A scroll view released
    // before 0.3 s gets none.
    performAfter(0.3, [weak] {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!self) return;
        if (auto d = self->delegate()) d->scrollViewDidEndScrollingAnimation(*self);
    });
}

void ScrollView::setContentInset(EdgeInsets i) {
    if (i == contentInset_) return;
    contentInset_ = i;
    notifyChanged(ViewChange::ContentOffset);
}

Point ScrollView::minimumContentOffset() const {
    return {-contentInset_.left, -contentInset_.top};
}

Point ScrollView::maximumContentOffset() const {
    Point lo = minimumContentOffset();
    double x = contentSize_.width + contentInset_.right - bounds().width();
    double y = contentSize_.height + contentInset_.bottom - bounds().height();
    return {std::max(x, lo.x), std::max(y, lo.y)};
}

void ScrollView::scrollRectToVisible(Rect r, bool animated) {
    Point o = contentOffset();
    Rect b = bounds();
    // Example: offset x 0, width 320, rect from 300 to 400. Since 400 > 320, x = min(300, 80) =
    // 80. A rect wider than the view keeps its leading edge visible through min.
    if (r.x() < o.x)
        o.x = r.x();
    else if (r.maxX() > o.x + b.width())
        o.x = std::min(r.x(), r.maxX() - b.width());
    if (r.y() < o.y)
        o.y = r.y();
    else if (r.maxY() > o.y + b.height())
        o.y = std::min(r.y(), r.maxY() - b.height());
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    o.x = std::clamp(o.x, lo.x, hi.x);
    o.y = std::clamp(o.y, lo.y, hi.y);
    setContentOffset(o, animated);
}

void ScrollView::flashScrollIndicators() {
    // Only counts requests, which scrollIndicatorFlashCount exposes.
    ++flashCount_;
    notifyChanged(ViewChange::Other);
}

void ScrollView::setZoomScale(double s, bool) {
    // Clamping first means a request above the maximum, made while the scale is already at the
    // maximum, sends no notification.
    s = std::clamp(s, minZoom_, std::max(minZoom_, maxZoom_));
    if (s == zoomScale_) return;
    zoomScale_ = s;
    notifyChanged(ViewChange::Layer);
    if (auto d = delegate()) d->scrollViewDidZoom(*this);
}

void ScrollView::dragFromUser(Point offset) {
    if (!scrollEnabled_) return;
    auto keep = weak_from_this().lock();
    // Recogniser and wheel callers clamp already; this clamp matters for other callers when
    // bouncing is off.
    if (!bounces_) {
        Point lo = minimumContentOffset(), hi = maximumContentOffset();
        offset.x = std::clamp(offset.x, lo.x, hi.x);
        offset.y = std::clamp(offset.y, lo.y, hi.y);
    }
    // isDragging() is true only during this one synchronous offset change, so DidScroll handlers
    // see a drag in progress.
    dragging_ = true;
    tellObservers(ScrollEvent::WillBeginDragging);
    if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
    setContentOffset(offset, false);
    dragging_ = false;
    tellObservers(ScrollEvent::DidEndDragging);
    if (auto d = delegate()) d->scrollViewDidEndDragging(*this, false);
}

void ScrollView::beginDraggingFromUser() {
    // A second begin during a drag sends no duplicate WillBeginDragging.
    if (!scrollEnabled_ || dragging_) return;
    auto keep = weak_from_this().lock();
    dragging_ = true;
    tellObservers(ScrollEvent::WillBeginDragging);
    if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
}

void ScrollView::dragContentFromUser(Point offset) {
    // Steps without a preceding begin are dropped.
    if (!dragging_) return;
    if (!bounces_) offset = clampedOffset(offset);
    setContentOffset(offset, false);
}

void ScrollView::endDraggingFromUser() {
    if (!dragging_) return;
    auto keep = weak_from_this().lock();
    dragging_ = false;
    tellObservers(ScrollEvent::DidEndDragging);
    if (auto d = delegate()) d->scrollViewDidEndDragging(*this, false);
    // What the end of the drag left (a header kept in view widens the range) is where it springs back to.
    Point back = clampedOffset(contentOffset());
    if (!(back == contentOffset())) setContentOffset(back, false);
}

void ScrollView::addScrollObserver(const void* owner, std::function<void(ScrollView&, ScrollEvent)> fn) {
    // Empty functions are ignored. An owner may register several times, and removal drops all of
    // its entries.
    if (fn) observers_.emplace_back(owner, std::move(fn));
}

void ScrollView::removeScrollObserver(const void* owner) {
    std::erase_if(observers_, [&](const auto& o) { return o.first == owner; });
}

void ScrollView::tellObservers(ScrollEvent e) {
    // Observers removed during the loop still get this event; ones added during it do not.
    auto copy = observers_;  // an observer may remove itself
    for (auto& [owner, fn] : copy) fn(*this, e);
}

}  // namespace tdl
