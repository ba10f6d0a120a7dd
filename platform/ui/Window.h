#pragma once
// The top of a view tree: the screen-sized view that holds the root view
// controller's view, a layer above everything for alerts and sheets, and the
// entry point of taps (hit test, recognisers, controls).
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace tdl {

class ViewController;

// A view that lets touches through where none of its subviews is hit.
class PassThroughView : public View {
  public:
    using View::View;
    const char* className() const override { return "PassThroughView"; }
    std::shared_ptr<View> hitTest(Point point) override;
};

class Window : public View {
  public:
    // Screen-sized when no frame is given (Device's screen size).
    Window();
    explicit Window(Rect frame);
    ~Window() override;
    const char* className() const override { return "Window"; }

    // Makes this the application's key window and shows it.
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;

    // Held strongly. The controllers layer installs the hook that puts the
    // controller's view in the window when it changes.
    void setRootViewController(std::shared_ptr<ViewController> controller);
    const std::shared_ptr<ViewController>& rootViewController() const { return rootViewController_; }
    using RootViewControllerHook =
        std::function<void(Window&, const std::shared_ptr<ViewController>& previous,
                           const std::shared_ptr<ViewController>& current)>;
    static void setRootViewControllerHook(RootViewControllerHook hook);

    // The modal presentations shown here: each keeps its presenter and the
    // controller it presents until it is dismissed, so that a presented
    // screen can always be dismissed, whatever became of its presenter
    // elsewhere (a container that let it go, say). The controllers layer
    // calls these.
    void holdPresentation(std::shared_ptr<ViewController> presenter,
                          std::shared_ptr<ViewController> presented);
    void releasePresentation(const ViewController* presented);

    // Above every other subview, always kept frontmost and window-sized; taps
    // pass through it where it has nothing. Alerts and action sheets go here.
    const std::shared_ptr<View>& overlayLayer();

    // The user tapped at point (window coordinates): recognisers on the hit
    // view and its ancestors get it first (a control's own tap wins over its
    // ancestors' recognisers); otherwise the nearest enabled control takes it.
    // Returns the view that was hit (nullptr when none).
    std::shared_ptr<View> sendTap(Point point, int tapCount = 1);

    // A drag (window coordinates): the touch went down at start and has moved
    // to point. The first enabled pan recogniser on the view hit at start or
    // its ancestors takes it and hears the later moves and the end; false
    // when none takes it (the drag is then no concern of the model). A drag
    // whose recogniser leaves the window or is disabled ends as cancelled.
    bool beginPan(Point start, Point point);
    void movePan(Point point);
    void endPan(Point point);
    void cancelPan();
    bool isPanning() const { return panRecognizer_ != nullptr; }

    // Keeps the overlay frontmost.
    void didAddSubview(View* subview) override;
    void layoutSubviews() override;

  private:
    std::shared_ptr<ViewController> rootViewController_;
    struct Presentation {
        std::shared_ptr<ViewController> presenter, presented;
    };
    std::vector<Presentation> presentations_;
    std::shared_ptr<View> overlay_;
    bool keepingOverlayFront_ = false;
    // The recogniser that took the drag under way.
    std::shared_ptr<GestureRecognizer> panRecognizer_;
    bool panStillValid();
};

}  // namespace tdl
