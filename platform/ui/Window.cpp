/*
 * A top-level view that registers with the application, owns the root controller and the strong
 * references that keep modal presentations alive, keeps an optional pass-through overlay
 * frontmost, and routes synthetic taps and pans. Touches are hit-tested and offered to gesture
 * recognisers from the touched view up to the window; a tap falls back to the first enabled
 * control on that path. A pan remembers the recogniser that accepted it, so move and end calls
 * reach it until it is disabled or leaves the window. A hook installed by the controller layer
 * runs on each root change.
 */
#include "platform/ui/Window.h"

#include "platform/foundation/Device.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"

namespace tdl {

namespace {
Window::RootViewControllerHook& rootHook() {
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static auto* hook = new Window::RootViewControllerHook();
    return *hook;
}

Rect screenRect() {
    Size s = Device::current().screenSize();
    return Rect(0, 0, s.width, s.height);
}
}  // namespace

std::shared_ptr<View> PassThroughView::hitTest(Point point) {
    // Touches on the overlay itself fall through; its subviews still receive them.
    auto hit = View::hitTest(point);
    return hit.get() == this ? nullptr : hit;
}

Window::Window() : Window(screenRect()) {}

Window::Window(Rect frame) : View(frame) {
    setBackgroundColor(Color::black());
    Application::shared().registerWindow(this);
}

Window::~Window() {
    // The controller's view may hold views that point back here; let it go first.
    presentations_.clear();
    rootViewController_.reset();
    Application::shared().unregisterWindow(this);
}

void Window::makeKeyAndVisible() {
    makeKeyWindow();
    setHidden(false);
}

void Window::makeKeyWindow() {
    Application::shared().setKeyWindow(this);
}

bool Window::isKeyWindow() const {
    return Application::shared().keyWindow() == this;
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    // The local previous keeps the old controller alive while the hook removes its view.
    if (controller == rootViewController_) return;
    auto previous = std::move(rootViewController_);
    rootViewController_ = std::move(controller);
    if (auto& hook = rootHook()) hook(*this, previous, rootViewController_);
}

void Window::holdPresentation(std::shared_ptr<ViewController> presenter,
                              std::shared_ptr<ViewController> presented) {
    presentations_.push_back({std::move(presenter), std::move(presented)});
}

void Window::releasePresentation(const ViewController* presented) {
    // Moved out first: letting go of the controllers may run their destructors.
    std::vector<Presentation> released;
    for (auto it = presentations_.begin(); it != presentations_.end();) {
        // Removes every pair for that presented controller; the released pairs are destroyed at
        // return, after the list is already consistent.
        if (it->presented.get() == presented) {
            released.push_back(std::move(*it));
            it = presentations_.erase(it);
        } else {
            ++it;
        }
    }
}

void Window::setRootViewControllerHook(RootViewControllerHook hook) {
    rootHook() = std::move(hook);
}

const std::shared_ptr<View>& Window::overlayLayer() {
    // Created lazily to fill the bounds; later calls put it back in front.
    if (!overlay_) {
        overlay_ = std::make_shared<PassThroughView>(bounds());
        overlay_->setAutoresizingMask(Autoresizing::FlexibleSize);
        addSubview(overlay_);
    } else if (subviews().empty() || subviews().back() != overlay_) {
        bringSubviewToFront(overlay_);
    }
    return overlay_;
}

void Window::didAddSubview(View* subview) {
    // Each subview added after the overlay goes back under it; the flag stops this path from
    // re-entering while the overlay is moved.
    if (overlay_ && subview != overlay_.get() && !keepingOverlayFront_) {
        keepingOverlayFront_ = true;
        bringSubviewToFront(overlay_);
        keepingOverlayFront_ = false;
    }
}

void Window::layoutSubviews() {
    if (overlay_) overlay_->setFrame(bounds());
}

std::shared_ptr<View> Window::sendTap(Point point, int tapCount) {
    auto keep = weak_from_this().lock();
    if (overlay_ && subviews().back() != overlay_) bringSubviewToFront(overlay_);
    layoutIfNeeded();
    // Example: bounds origin (0, 100) and a tap at (10, 10) hit-test (10, 110).
    Point local{point.x + bounds().x(), point.y + bounds().y()};
    std::shared_ptr<View> hit = hitTest(local);
    if (!hit) return nullptr;
    hit->touchBeganInSubtree(*hit);
    // From the touched view up: its recognisers, then itself as a control.
    for (View* v = hit.get(); v; v = v->superviewPointer()) {
        auto recognizers = v->gestureRecognizers();  // an action may change the list
        for (auto& r : recognizers) {
            if (!r->isEnabled()) continue;
            if (r->shouldReceiveTouch && !r->shouldReceiveTouch(*r, hit.get())) continue;
            // The first recogniser that handles the tap ends dispatch.
            if (r->handleTap(point, tapCount)) return hit;
        }
        if (auto* control = dynamic_cast<Control*>(v); control && control->isEnabled()) {
            // A control consumes multi-taps too, but only a single tap fires it.
            if (tapCount == 1) control->tap();
            return hit;
        }
        if (v == this) break;
    }
    return hit;
}

bool Window::beginPan(Point start, Point point) {
    auto keep = weak_from_this().lock();
    // A new pan cancels one still in progress.
    if (panRecognizer_) cancelPan();
    if (overlay_ && subviews().back() != overlay_) bringSubviewToFront(overlay_);
    layoutIfNeeded();
    std::shared_ptr<View> hit = hitTest({start.x + bounds().x(), start.y + bounds().y()});
    if (!hit) return false;
    for (View* v = hit.get(); v; v = v->superviewPointer()) {
        auto recognizers = v->gestureRecognizers();
        for (auto& r : recognizers) {
            if (!r->isEnabled()) continue;
            if (r->shouldReceiveTouch && !r->shouldReceiveTouch(*r, hit.get())) continue;
            // Set before handlePanBegan so the recogniser is current during its own callback;
            // cleared when it declines, and the next one is tried.
            panRecognizer_ = r;
            if (r->handlePanBegan(start, point)) return true;
            panRecognizer_.reset();
        }
        if (v == this) break;
    }
    return false;
}

bool Window::panStillValid() {
    if (!panRecognizer_) return false;
    auto v = panRecognizer_->view();
    // Otherwise the pan is cancelled and the recogniser hears it ended with the cancel flag.
    if (v && panRecognizer_->isEnabled() && v->window() == this) return true;
    cancelPan();
    return false;
}

void Window::movePan(Point point) {
    auto keep = weak_from_this().lock();
    if (!panStillValid()) return;
    auto r = panRecognizer_;
    r->handlePanMoved(point);
}

void Window::endPan(Point point) {
    auto keep = weak_from_this().lock();
    if (!panStillValid()) return;
    // Moved out so panRecognizer_ is empty while the handler runs and the recogniser stays alive
    // until it returns.
    auto r = std::move(panRecognizer_);
    r->handlePanEnded(point, false);
}

void Window::cancelPan() {
    auto r = std::move(panRecognizer_);
    if (r) r->handlePanEnded({}, true);
}

}  // namespace tdl
