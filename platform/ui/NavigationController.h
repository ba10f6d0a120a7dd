#pragma once
// A stack of screens with a navigation bar on top and an optional toolbar at
// the bottom: push, pop, pop to root, and a delegate told before and after a
// screen is shown.
#include <memory>
#include <vector>

#include "platform/ui/ViewController.h"

namespace tdl {

class NavigationBar;
class Toolbar;
class NavigationController;

class NavigationControllerDelegate {
  public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void navigationControllerWillShowViewController(NavigationController&, ViewController&,
                                                            bool animated) {
        (void)animated;
    }
    virtual void navigationControllerDidShowViewController(NavigationController&, ViewController&,
                                                           bool animated) {
        (void)animated;
    }
};

class NavigationController : public ViewController {
  public:
    explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);
    ~NavigationController() override;
    const char* className() const override { return "NavigationController"; }

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    std::shared_ptr<ViewController> topViewController() const;
    // What the user sees: the top screen's presented controller, else the top screen.
    std::shared_ptr<ViewController> visibleViewController() const;

    // Refused (logged) for a controller that is already in a stack or another container.
    void pushViewController(const std::shared_ptr<ViewController>& vc, bool animated);
    // nullptr when only the root is left.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(
        const std::shared_ptr<ViewController>& vc, bool animated);

    std::shared_ptr<NavigationBar> navigationBar();
    std::shared_ptr<Toolbar> toolbar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated = false);
    // Shows the top screen's toolbar items (called when they change).
    void refreshToolbar(bool animated);
    // Re-applies the bar appearance for this controller's containers.
    void applyBarAppearance();

    // Not owned.
    void setDelegate(std::weak_ptr<NavigationControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }

    void loadView() override;
    std::vector<std::shared_ptr<ViewController>> childViewControllersForAppearance() const override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const override;
    unsigned supportedInterfaceOrientations() const override;

  protected:
    void appearanceTransitionBegan(bool isAppearing, bool animated) override;
    void appearanceTransitionEnded(bool appeared, bool animated) override;

  private:
    Rect contentFrame() const;
    void layoutContent();
    void install(const std::shared_ptr<ViewController>& vc);
    // From the current top to newStack's top, with the appearance calls.
    void transition(std::vector<std::shared_ptr<ViewController>> newStack, bool animated);
    void syncBarItems();

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<Toolbar> toolbar_;
    bool barHidden_ = false;
    bool toolbarHidden_ = true;
    bool transitioning_ = false;
    std::weak_ptr<NavigationControllerDelegate> delegate_;
};

}  // namespace tdl
