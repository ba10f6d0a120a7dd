#pragma once
// A view whose content (its subviews) is larger than itself and is moved by
// the content offset (the bounds origin).
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/View.h"

namespace tdl {

class ScrollView;
class ScrollDragRecognizer;

class ScrollViewDelegate {
  public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) { (void)willDecelerate; }
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    virtual std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) { return nullptr; }
    virtual void scrollViewDidZoom(ScrollView&) {}
    virtual void scrollViewDidScrollToTop(ScrollView&) {}
};

class ScrollView : public View {
  public:
    ScrollView();
    explicit ScrollView(Rect frame);
    const char* className() const override { return "ScrollView"; }

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s);
    Point contentOffset() const { return bounds().origin; }
    // Tells scrollViewDidScroll when the offset changes (animated or not; an
    // animated change also tells scrollViewDidEndScrollingAnimation).
    void setContentOffset(Point p, bool animated = false);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets i);
    EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(EdgeInsets i) { indicatorInsets_ = i; }
    // The offsets the user can reach: 0..contentSize - bounds, widened by the insets.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;
    // Scrolls the least needed to show rect (content coordinates).
    void scrollRectToVisible(Rect rect, bool animated);

    bool showsHorizontalScrollIndicator() const { return showsH_; }
    void setShowsHorizontalScrollIndicator(bool on) { showsH_ = on; }
    bool showsVerticalScrollIndicator() const { return showsV_; }
    void setShowsVerticalScrollIndicator(bool on) { showsV_ = on; }
    void flashScrollIndicators();
    int scrollIndicatorFlashCount() const { return flashCount_; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool on) { scrollEnabled_ = on; }
    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool on) { paging_ = on; }
    bool bounces() const { return bounces_; }
    void setBounces(bool on) { bounces_ = on; }
    bool alwaysBounceVertical() const { return bounceV_; }
    void setAlwaysBounceVertical(bool on) { bounceV_ = on; }
    bool alwaysBounceHorizontal() const { return bounceH_; }
    void setAlwaysBounceHorizontal(bool on) { bounceH_ = on; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool on) { scrollsToTop_ = on; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return false; }

    double zoomScale() const { return zoomScale_; }
    void setZoomScale(double s, bool animated = false);  // clamped to min..max
    double minimumZoomScale() const { return minZoom_; }
    void setMinimumZoomScale(double s) { minZoom_ = s; }
    double maximumZoomScale() const { return maxZoom_; }
    void setMaximumZoomScale(double s) { maxZoom_ = s; }

    void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }

    // Helpers riding on the scroll view (a pull-to-refresh header) hear what
    // the delegate hears, before it; owner is the key for removal.
    enum class ScrollEvent { DidScroll, WillBeginDragging, DidEndDragging };
    void addScrollObserver(const void* owner, std::function<void(ScrollView&, ScrollEvent)> fn);
    void removeScrollObserver(const void* owner);

    // The user dragged the content to offset (clamped to the reachable range
    // unless bouncing shows beyond it): will-begin-dragging, did-scroll,
    // did-end-dragging(false). Ignored when scrolling is disabled.
    void dragFromUser(Point offset);
    // The same drag followed step by step while the finger moves: the
    // content goes where the finger takes it (beyond the reachable range only
    // when bouncing) with isDragging() true, and springs back within the
    // range once the drag has ended. Ignored when scrolling is disabled.
    void beginDraggingFromUser();
    void dragContentFromUser(Point offset);
    void endDraggingFromUser();
    // The wheel turned by (dx, dy) notches: the content moves 40 points a
    // notch, within the reachable range. False when it cannot move that way
    // (an outer scroll view may take the turn).
    bool scrollByWheelFromUser(double dx, double dy);
    // The recogniser that tells drags that scroll from sideways swipes.
    const std::shared_ptr<ScrollDragRecognizer>& dragRecognizer() const { return dragRecognizer_; }

  protected:
    // Subclasses (tables) hear about offset changes before the delegate.
    virtual void contentOffsetChanged() {}
    // A sideways swipe that began at point (content coordinates); tables
    // offer to delete the row there.
    virtual void swipedFromUser(Point startInContent) { (void)startInContent; }

  private:
    Size contentSize_;
    EdgeInsets contentInset_, indicatorInsets_;
    bool showsH_ = true, showsV_ = true, scrollEnabled_ = true, paging_ = false, bounces_ = true;
    bool bounceV_ = false, bounceH_ = false, scrollsToTop_ = true, dragging_ = false;
    int flashCount_ = 0;
    double zoomScale_ = 1, minZoom_ = 1, maxZoom_ = 1;
    std::weak_ptr<ScrollViewDelegate> delegate_;
    std::shared_ptr<ScrollDragRecognizer> dragRecognizer_;
    void setUpDragging();
    Point clampedOffset(Point p) const;
    std::vector<std::pair<const void*, std::function<void(ScrollView&, ScrollEvent)>>> observers_;
    void tellObservers(ScrollEvent e);
};

}  // namespace tdl
