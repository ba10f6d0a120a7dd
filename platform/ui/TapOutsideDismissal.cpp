/*
 * Puts one tap recogniser on the window of a presented controller's view. On each completed tap
 * outside both that view and its navigation controller's view, it dismisses the controller with
 * animation. The window owns the recogniser; this object keeps only a weak link, which detach()
 * uses to take it off again.
 */
#include "platform/ui/TapOutsideDismissal.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace tdl {

namespace {

bool containsWindowPoint(ViewController& controller, Point location) {
    if (!controller.isViewLoaded()) return false;
    auto view = controller.view();
    return view->pointInside(view->convertPointFromView(location, nullptr));
}

void removeFromItsView(GestureRecognizer& recognizer) {
    if (auto view = recognizer.view()) view->removeGestureRecognizer(recognizer.shared_from_this());
}

}  // namespace

void TapOutsideDismissal::attach(ViewController& controller) {
    // Calling attach twice leaves only the newer recogniser on a window.
    detach();
    Window* window = controller.isViewLoaded() ? controller.view()->window() : nullptr;
    if (!window) return;
    // Weak, so the window-owned closure does not keep the screen alive; the removal mode is copied
    // so the closure never reads this object.
    std::weak_ptr<ViewController> weak = controller.weak_from_this();
    const Removal removal = removal_;
    auto tap = std::make_shared<TapGestureRecognizer>([weak, removal](GestureRecognizer& r) {
        auto screen = weak.lock();
        if (!screen || r.state() != GestureRecognizerState::Ended) return;
        Point location = r.locationInView(nullptr);
        // A point in a view that is not loaded counts as outside.
        if (containsWindowPoint(*screen, location)) return;
        if (auto nav = screen->navigationController(); nav && containsWindowPoint(*nav, location)) return;
        if (removal == Removal::BeforeDismissing) removeFromItsView(r);
        screen->dismissViewControllerAnimated(true);
    });
    tap->setNumberOfTapsRequired(1);
    // Touches still reach the views under the tap.
    tap->setCancelsTouchesInView(false);
    window->addGestureRecognizer(tap);
    recognizer_ = tap;
}

void TapOutsideDismissal::detach() {
    if (auto tap = recognizer_.lock()) removeFromItsView(*tap);
    recognizer_.reset();
}

}  // namespace tdl
