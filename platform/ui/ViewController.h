#pragma once
// A screen controller: owns a root view loaded on first access, receives the
// appearance calls (will/did appear/disappear) as it comes and goes through
// navigation, modal presentation and container changes, and presents other
// controllers modally with a presentation style.
//
// Create controllers with std::make_shared: parents, presenters and delegates
// refer to them through weak references.
//
// Appearance order of a transition from controller A to controller B (push,
// pop, present, dismiss, a container changing its child):
//   A.viewWillDisappear, B.viewWillAppear, A.viewDidDisappear, B.viewDidAppear.
// Transitions finish before the call that started them returns; "animated" is
// passed on to the callbacks and to the views' animations.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/Responder.h"

namespace tdl {

class View;
class Window;
class NavigationItem;
class NavigationController;
class BarButtonItem;

// Platform numbers are kept (the form sheet is 2, the current context 3).
enum class ModalPresentationStyle { FullScreen = 0, PageSheet = 1, FormSheet = 2, CurrentContext = 3 };

enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
  public:
    // Size of a form sheet on a tablet, in points.
    static constexpr double FormSheetWidth = 540;
    static constexpr double FormSheetHeight = 620;

    ViewController();
    ~ViewController() override;
    const char* className() const override { return "ViewController"; }

    // --- the view ---
    // Loads the view on first access (loadView, then viewDidLoad).
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<View> view);
    // Default: a plain view the size of the screen, flexible width and height.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    virtual void didReceiveMemoryWarning() {}

    AppearanceState appearanceState() const { return appearance_; }
    bool isVisible() const { return appearance_ == AppearanceState::Appeared; }
    // Containers drive their children's appearance with these pairs; each call
    // reaches the children that childViewControllersForAppearance names.
    void beginAppearanceTransition(bool isAppearing, bool animated);
    void endAppearanceTransition();
    // The children that appear and disappear with this controller. Default:
    // every child whose view is inside this controller's view.
    virtual std::vector<std::shared_ptr<ViewController>> childViewControllersForAppearance() const;

    // --- title and bar items ---
    const std::string& title() const { return title_; }
    // Also the navigation item's title.
    virtual void setTitle(std::string title);
    NavigationItem& navigationItem();
    const std::shared_ptr<NavigationItem>& navigationItemPtr();
    const std::vector<std::shared_ptr<BarButtonItem>>& toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    // An Edit/Done item that toggles setEditing (made on first use).
    std::shared_ptr<BarButtonItem> editButtonItem();
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated);

    // --- containment ---
    // The nearest navigation controller among the parents (nullptr when none).
    std::shared_ptr<NavigationController> navigationController() const;
    std::shared_ptr<ViewController> parentViewController() const;
    ViewController* parent() const;
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    // Containers call these; they do not move views.
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* parent) { (void)parent; }
    virtual void didMoveToParentViewController(ViewController* parent) { (void)parent; }

    // --- modal presentation ---
    // Refused (logged, completion not called) when this controller already
    // presents one, when vc is already shown somewhere, or when this
    // controller's view is in no window.
    void presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller (or an ancestor) presents, or else the
    // presentation that shows this controller. Does nothing (completion not
    // called) when there is none. The window keeps both ends of a
    // presentation until it is dismissed, so a presenter that its container
    // let go meanwhile still answers for it; a covered controller that is no
    // longer in a window does not appear again.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    // Own, else the parent's (a child of a presenting container sees it too).
    std::shared_ptr<ViewController> presentedViewController() const;
    // Own presenter, else the parent's.
    std::shared_ptr<ViewController> presentingViewController() const;
    // Which presentation style this controller asks for when presented.
    virtual ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { modalStyle_ = style; }
    // The style actually used for the current presentation (phones show
    // sheets full screen).
    ModalPresentationStyle effectivePresentationStyle() const { return usedStyle_; }
    // The dimmed area around a form sheet (nullptr otherwise).
    std::shared_ptr<View> dimmingView() const { return dimmingView_; }

    // --- rotation ---
    // Default: portrait only.
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const;
    // Default: the orientations shouldAutorotateToInterfaceOrientation accepts.
    virtual unsigned supportedInterfaceOrientations() const;
    virtual bool shouldAutorotate() const { return true; }
    InterfaceOrientation interfaceOrientation() const { return statusBarOrientation(); }
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation o, double duration) {
        (void)o;
        (void)duration;
    }
    virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation o, double duration) {
        (void)o;
        (void)duration;
    }
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation from) { (void)from; }
    // Rotates window to o when its frontmost controller (the top presented
    // one, else the root) accepts it: the window takes the rotated screen
    // size and every controller shown hears the rotation calls. Returns
    // whether it rotated.
    static bool rotateWindow(Window& window, InterfaceOrientation o, double duration = 0.3);

    // --- responder chain ---
    Responder* nextResponder() const override;

  protected:
    std::weak_ptr<Responder> weakResponder() override { return weak_from_this(); }
    // Hooks for containers, run after the controller's own call and its children's.
    virtual void appearanceTransitionBegan(bool isAppearing, bool animated) {
        (void)isAppearing;
        (void)animated;
    }
    virtual void appearanceTransitionEnded(bool appeared, bool animated) {
        (void)appeared;
        (void)animated;
    }
    // Forwards a rotation to the controllers this one shows.
    void forwardRotation(int step, InterfaceOrientation o, double duration);

  private:
    friend class ModalPresentation;
    void setParent(ViewController* parent);
    void dismissPresented(bool animated, std::function<void()> completion);
    Window* windowForPresentation();

    std::shared_ptr<View> view_;
    bool loadingView_ = false;
    AppearanceState appearance_ = AppearanceState::Disappeared;
    bool transitionAnimated_ = false;
    std::string title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    std::vector<std::shared_ptr<BarButtonItem>> toolbarItems_;
    std::shared_ptr<BarButtonItem> editButtonItem_;
    bool editing_ = false;

    // The container that holds this one among its children: a tree link the
    // container sets and clears (when it lets the child go or is destroyed),
    // so that containers may add children in their constructors.
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;

    ModalPresentationStyle modalStyle_ = ModalPresentationStyle::FullScreen;
    ModalPresentationStyle usedStyle_ = ModalPresentationStyle::FullScreen;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    // The window that holds this controller's presentation (Window::holdPresentation).
    std::weak_ptr<View> presentationWindow_;
    // The controller whose view the presentation covers (absent for a form sheet on a tablet).
    std::weak_ptr<ViewController> covered_;
    bool coveredWasHidden_ = false;
    std::shared_ptr<View> dimmingView_;
};

}  // namespace tdl
