#pragma once
// Tells the drags across a scroll view apart: a drag that moves the content,
// and a quick sideways stroke over content no wider than the view (a swipe),
// which the view takes as a gesture of its own (a table offers to delete the
// row). Every scroll view has one; the mirror feeds it the pointer.
#include "platform/ui/GestureRecognizer.h"

namespace tdl {

class ScrollView;

class ScrollDragRecognizer : public GestureRecognizer {
  public:
    // Movement (points) below which a drag is still a touch in place.
    static constexpr double Slop = 4;
    // A swipe runs at least this far sideways, and at least twice as far
    // sideways as up or down.
    static constexpr double SwipeMinimumDistance = 30;

    enum class Kind { Undecided, Scroll, Swipe };

    using GestureRecognizer::GestureRecognizer;
    const char* className() const override { return "ScrollDragRecognizer"; }

    // The pointer, in window coordinates: down, moved, up, taken away.
    void pointerDown(Point locationInWindow);
    void pointerMoved(Point locationInWindow);
    void pointerUp(Point locationInWindow);
    void pointerCancelled();

    // What the drag under way (or the last one) turned out to be. Scroll
    // drags report Began/Changed/Ended; a swipe reports Ended at the lift.
    Kind kind() const { return kind_; }
    // Where the drag began, in the content coordinates of the scroll view.
    Point startInContent() const { return startInContent_; }
    // The content offset when the drag began.
    Point startOffset() const { return startOffset_; }
    // How far the pointer moved since it went down (window coordinates).
    Point translation() const { return {current_.x - start_.x, current_.y - start_.y}; }

  private:
    std::shared_ptr<ScrollView> scrollView() const;
    bool down_ = false;
    Kind kind_ = Kind::Undecided;
    Point start_, current_;
    Point startInContent_, startOffset_;
};

}  // namespace tdl
