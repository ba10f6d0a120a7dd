#pragma once
// Closes a presented screen when a tap lands on its window outside the
// screen's view and outside its navigation controller's view: a form sheet on
// a tablet closes like a popover. The screen attaches it when it has appeared
// and detaches it before it disappears.
#include <memory>

namespace tdl {

class TapGestureRecognizer;
class ViewController;

class TapOutsideDismissal {
  public:
    // When the recogniser leaves the window besides the screen's detach().
    enum class Removal {
        OnDisappearance,   // only there: a tap that dismisses nothing keeps it
        BeforeDismissing,  // also at the tap that dismisses
    };

    explicit TapOutsideDismissal(Removal removal = Removal::OnDisappearance) : removal_(removal) {}
    TapOutsideDismissal(const TapOutsideDismissal&) = delete;
    TapOutsideDismissal& operator=(const TapOutsideDismissal&) = delete;

    // Puts a one-tap recogniser that lets the touches through on the window of
    // controller's view, after taking off one attached earlier; none when the
    // view is in no window. controller is not owned.
    void attach(ViewController& controller);
    // Takes the recogniser off the view that holds it.
    void detach();
    // The recogniser while a view holds it (the view owns it).
    std::shared_ptr<TapGestureRecognizer> recognizer() const { return recognizer_.lock(); }
    void setRecognizer(const std::shared_ptr<TapGestureRecognizer>& recognizer) { recognizer_ = recognizer; }

  private:
    Removal removal_;
    std::weak_ptr<TapGestureRecognizer> recognizer_;
};

}  // namespace tdl
