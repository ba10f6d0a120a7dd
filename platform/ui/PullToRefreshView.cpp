/*
 * Builds a header that sits just above a scroll view's content (y = −kHeight) and follows its
 * scroll events. Dragging more than kHeight + 5 points down switches it to Pulling. Releasing
 * there switches it to Loading, widens the top inset so the header stays visible, and calls the
 * refresh handler. finishedLoading restores the saved inset and returns to Normal. While Loading,
 * scroll events are ignored.
 */
#include "platform/ui/PullToRefreshView.h"

namespace tdl {

PullToRefreshView::PullToRefreshView(const std::shared_ptr<ScrollView>& scrollView)
    : View(Rect(0, -kHeight, scrollView ? scrollView->bounds().width() : 0, kHeight)),
      scrollView_(scrollView) {
    setAutoresizingMask(Autoresizing::FlexibleWidth);
    setBackgroundColor(Color::rgb255(226, 231, 237));
    // The label sits 38 points above the header's bottom edge and spans its width.
    status_ = std::make_shared<Label>(Rect(0, kHeight - 38, frameWidth(), 20));
    status_->setAutoresizingMask(Autoresizing::FlexibleWidth);
    status_->setFont(Font::boldSystemFont(13));
    status_->setTextColor(Color::rgb255(87, 108, 137));
    status_->setTextAlignment(TextAlignment::Center);
    status_->setBackgroundColor(Color::clear());
    addSubview(status_);
    setState(State::Normal);
    if (scrollView) {
        // Removed again in the destructor, so the raw this never outlives us.
        scrollView->addScrollObserver(
            this, [this](ScrollView& s, ScrollView::ScrollEvent e) { scrollEvent(s, e); });
    }
}

PullToRefreshView::~PullToRefreshView() {
    // A weak reference, so the header never keeps the scroll view alive; if the scroll view is
    // gone, nothing needs removing.
    if (auto s = scrollView_.lock()) s->removeScrollObserver(this);
}

// Each state sets its own status text, and observers get a State change even when the state is
// unchanged.
void PullToRefreshView::setState(State s) {
    state_ = s;
    switch (s) {
        case State::Normal:
            status_->setText("Pull down to refresh...");
            break;
        case State::Pulling:
            status_->setText("Release to refresh...");
            break;
        case State::Loading:
            status_->setText("Loading...");
            break;
    }
    notifyChanged(ViewChange::State);
}

void PullToRefreshView::scrollEvent(ScrollView& s, ScrollView::ScrollEvent e) {
    if (state_ == State::Loading) return;
    // How far the content is pulled past its resting top: with inset top 0 and offset y −70,
    // pulled is 70.
    double pulled = -(s.contentOffset().y + s.contentInset().top);
    switch (e) {
        case ScrollView::ScrollEvent::WillBeginDragging:
        case ScrollView::ScrollEvent::DidScroll:
            if (!s.isDragging()) return;
            // Only while the finger is down; the text flips as the pull crosses the threshold
            // either way.
            setState(pulled > kHeight + 5 ? State::Pulling : State::Normal);
            break;
        case ScrollView::ScrollEvent::DidEndDragging:
            if (pulled > kHeight + 5) {
                setState(State::Loading);
                // Keep the header in view while loading.
                EdgeInsets inset = s.contentInset();
                // Saved so finishedLoading can put back exactly the inset in use before.
                insetBefore_ = inset.top;
                inset.top += kHeight;
                s.setContentInset(inset);
                // Moves the offset so the whole header shows under the widened inset.
                s.setContentOffset({s.contentOffset().x, -inset.top});
                if (onRefresh_) {
                    // Keeps the header alive while the handler runs, and calls a copy in case the
                    // handler replaces it.
                    auto keep = weak_from_this().lock();
                    auto fn = onRefresh_;
                    fn();
                }
            } else {
                setState(State::Normal);
            }
            break;
    }
}

void PullToRefreshView::finishedLoading() {
    // Does nothing unless loading, so repeated calls do no harm.
    if (state_ != State::Loading) return;
    setState(State::Normal);
    if (auto s = scrollView_.lock()) {
        EdgeInsets inset = s->contentInset();
        inset.top = insetBefore_;
        s->setContentInset(inset);
        // Pulls the content back only if it still shows the removed inset area; a view the user
        // has scrolled down stays where it is.
        if (s->contentOffset().y < -inset.top) s->setContentOffset({s->contentOffset().x, -inset.top});
    }
}

}  // namespace tdl
