#pragma once
// The side-drawer container: a centre screen that slides to the right to
// uncover a left panel. The ledge is the strip of the centre that stays
// visible while the panel is open; a tap on that strip closes the panel.
#include <functional>
#include <memory>

#include "platform/ui/ViewController.h"

namespace tdl {

class Button;

class DrawerController : public ViewController {
  public:
    static constexpr double AnimationDuration = 0.3;

    DrawerController(std::shared_ptr<ViewController> center, std::shared_ptr<ViewController> left);
    ~DrawerController() override;
    const char* className() const override { return "DrawerController"; }

    // The drawer that holds vc: vc itself, one of its parents (its navigation
    // controller, a wrapping controller) or, for a presented screen, the
    // drawer of the screen that presented it. nullptr when none.
    static std::shared_ptr<DrawerController> containing(const ViewController& vc);

    const std::shared_ptr<ViewController>& centerController() const { return center_; }
    // The old centre disappears and the new one appears (when the drawer is
    // shown); the panel stays as it is. Refused (logged) for a controller
    // that sits in another container or is presented.
    void setCenterController(std::shared_ptr<ViewController> center);
    const std::shared_ptr<ViewController>& leftController() const { return left_; }

    // Points of the centre left visible while the panel is open.
    double leftLedge() const { return ledge_; }
    void setLeftLedge(double points);
    // Width of the open left panel: the drawer's width minus the ledge.
    double leftViewWidth();

    bool isLeftOpen() const { return open_; }
    // The completion runs once the panel has finished moving (at once when
    // it is already where it was asked to be).
    void openLeft(bool animated, std::function<void()> completion = {});
    void closeLeft(bool animated, std::function<void()> completion = {});
    void toggleLeft(bool animated, std::function<void()> completion = {});

    // The view that holds the centre controller's view (it slides).
    std::shared_ptr<View> centerContainerView();

    void loadView() override;
    std::vector<std::shared_ptr<ViewController>> childViewControllersForAppearance() const override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const override;
    unsigned supportedInterfaceOrientations() const override;
    // An open panel keeps the ledge in the new width.
    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation o, double duration) override;

  private:
    // The drawer's own view: an open panel keeps the ledge when it changes size.
    class DrawerView;
    void keepLedge();
    bool shown() const;
    void placeCenter();
    void slide(bool open, bool animated, std::function<void()> completion);

    std::shared_ptr<ViewController> center_, left_;
    std::shared_ptr<View> centerContainer_;
    std::shared_ptr<Button> closeOverlay_;
    double ledge_ = 44;
    bool open_ = false;
};

}  // namespace tdl
