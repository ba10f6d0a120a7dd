#pragma once
// The base of gesture recognisers attached to views: an action, a state and
// the touch location.
#include <functional>
#include <memory>

#include "platform/foundation/Geometry.h"

namespace tdl {

class View;

enum class GestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
  public:
    using Action = std::function<void(GestureRecognizer& recognizer)>;
    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer() = default;
    virtual const char* className() const { return "GestureRecognizer"; }

    void setAction(Action a) { action_ = std::move(a); }
    // The view it is attached to; nullptr once that view is gone.
    std::shared_ptr<View> view() const { return view_.lock(); }
    GestureRecognizerState state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    bool cancelsTouchesInView() const { return cancelsTouches_; }
    void setCancelsTouchesInView(bool on) { cancelsTouches_ = on; }
    // Asked before a touch on touched is handed over; false lets it pass.
    std::function<bool(GestureRecognizer&, View* touched)> shouldReceiveTouch;

    // Where the touch is, in view's coordinates (nullptr = the window's).
    Point locationInView(const View* view) const;

    // Internal: set by View::addGestureRecognizer.
    void attach(std::weak_ptr<View> view) { view_ = std::move(view); }

  protected:
    // Sets the state and the window location, then calls the action.
    void fire(GestureRecognizerState state, Point locationInWindow);
    friend class Window;
    // A tap arriving at the window; true when it recognised it.
    virtual bool handleTap(Point locationInWindow, int tapCount) {
        (void)locationInWindow;
        (void)tapCount;
        return false;
    }
    // A drag arriving at the window: the touch went down at start and has
    // moved to location; true when this recogniser takes the drag. The window
    // then sends it the later moves and the end.
    virtual bool handlePanBegan(Point startInWindow, Point locationInWindow) {
        (void)startInWindow;
        (void)locationInWindow;
        return false;
    }
    virtual void handlePanMoved(Point locationInWindow) { (void)locationInWindow; }
    virtual void handlePanEnded(Point locationInWindow, bool cancelled) {
        (void)locationInWindow;
        (void)cancelled;
    }

  private:
    Action action_;
    std::weak_ptr<View> view_;
    GestureRecognizerState state_ = GestureRecognizerState::Possible;
    bool enabled_ = true;
    bool cancelsTouches_ = true;
    Point location_;
};

}  // namespace tdl
