/*
 * Implements the screen controller: a root view loaded on first access, an appearance state
 * machine driven by begin/end pairs that cascade to children whose views sit inside its own, a
 * parent/children tree, and modal presentation that places the presented view in the window, hides
 * the covered controller and lets the window hold both ends. A hook installed on first
 * construction makes a window's root controller change run the same appearance pairs. Rotation
 * starts from the window's frontmost controller and fans out through forwardRotation. The current
 * orientation lives in a file-level global.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <mutex>

#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace tdl {

namespace {

// The one orientation shared by every window: statusBarOrientation reads it and rotateWindow
// writes it.
InterfaceOrientation gOrientation = InterfaceOrientation::Portrait;

// The root controller's view fills the window below the status bar (which
// has no height here: the window's top).
Rect rootFrame(const Window& window) {
    // Example: a 320x480 window with a 20-point status bar gives Rect(0, 20, 320, 460); the max
    // keeps the height at 0 when the window is shorter than the bar.
    double top =
        Application::shared().isStatusBarHidden() ? 0 : Application::shared().statusBarFrame().height();
    Rect b = window.bounds();
    return Rect(0, top, b.width(), std::max(0.0, b.height() - top));
}

void installRootHook() {
    static std::once_flag once;
    // call_once installs the hook once, however many controllers are made; a later
    // Window::setRootViewControllerHook call would replace it.
    std::call_once(once, [] {
        Window::setRootViewControllerHook([](Window& window, const std::shared_ptr<ViewController>& previous,
                                             const std::shared_ptr<ViewController>& current) {
            if (previous == current) return;
            // An old root whose view never loaded never appeared, so it gets no disappear calls;
            // the steps follow the header's order: old will-disappear, new will-appear, old
            // did-disappear, new did-appear.
            if (previous && previous->isViewLoaded()) previous->beginAppearanceTransition(false, false);
            if (current) {
                auto v = current->view();
                // view() loads the view if needed; index 0 puts it beneath presented views and the
                // overlay added later.
                v->setFrame(rootFrame(window));
                v->setAutoresizingMask(Autoresizing::FlexibleSize);
                window.insertSubview(v, 0);
                current->beginAppearanceTransition(true, false);
            }
            // The old view leaves the window between its will and did calls.
            if (previous && previous->isViewLoaded()) {
                previous->view()->removeFromSuperview();
                previous->endAppearanceTransition();
            }
            if (current) current->endAppearanceTransition();
        });
    });
}

}  // namespace

InterfaceOrientation statusBarOrientation() {
    return gOrientation;
}
void setStatusBarOrientation(InterfaceOrientation o) {
    gOrientation = o;
}

ViewController::ViewController() {
    installRootHook();
}

ViewController::~ViewController() {
    // Children may outlive this controller through other owners, so their raw parent link is
    // cleared instead of left dangling.
    for (auto& c : children_) c->parent_ = nullptr;
}

std::shared_ptr<View> ViewController::view() {
    // loadingView_ makes a view() call made from inside loadView return the current, possibly
    // null, view instead of loading again. An overriding loadView that sets no view gets the
    // default one. viewDidLoad runs after the flag is cleared, so view() inside it returns the
    // loaded view.
    if (!view_ && !loadingView_) {
        loadingView_ = true;
        loadView();
        if (!view_) ViewController::loadView();
        loadingView_ = false;
        viewDidLoad();
    }
    // A view set inside the constructor could not link back to us yet.
    if (view_ && !view_->viewControllerResponder()) view_->setViewControllerResponder(weak_from_this());
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    // The old view's link back is cleared so it stops naming this controller as its responder.
    if (view_ == view) return;
    if (view_) view_->setViewControllerResponder({});
    view_ = std::move(view);
    if (view_) view_->setViewControllerResponder(weak_from_this());
}

void ViewController::loadView() {
    // The screen size is only a start: the root hook and presentation set the real frame
    // afterwards.
    Size s = Device::current().screenSize();
    auto v = std::make_shared<View>(Rect(0, 0, s.width, s.height));
    v->setAutoresizingMask(Autoresizing::FlexibleSize);
    v->setBackgroundColor(Color::white());
    setView(std::move(v));
}

// --- appearance ---

void ViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
    if (isAppearing) {
        // A repeated begin in the same direction is ignored, so a container and the root hook may
        // both call it without doubled callbacks.
        if (appearance_ == AppearanceState::Appeared || appearance_ == AppearanceState::Appearing) return;
        // Loads the view so viewWillAppear always finds one.
        view();
        appearance_ = AppearanceState::Appearing;
        transitionAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == AppearanceState::Disappeared || appearance_ == AppearanceState::Disappearing)
            return;
        appearance_ = AppearanceState::Disappearing;
        transitionAnimated_ = animated;
        viewWillDisappear(animated);
    }
    // Children are collected after this controller's own callback, so a child added in
    // viewWillAppear with its view inside still gets the call.
    for (auto& c : childViewControllersForAppearance()) c->beginAppearanceTransition(isAppearing, animated);
    appearanceTransitionBegan(isAppearing, animated);
}

void ViewController::endAppearanceTransition() {
    bool appeared;
    // Without a begun transition this returns early, so an unpaired end does nothing; the animated
    // flag is the one the begin stored.
    if (appearance_ == AppearanceState::Appearing) {
        appearance_ = AppearanceState::Appeared;
        appeared = true;
        viewDidAppear(transitionAnimated_);
    } else if (appearance_ == AppearanceState::Disappearing) {
        appearance_ = AppearanceState::Disappeared;
        appeared = false;
        viewDidDisappear(transitionAnimated_);
    } else {
        return;
    }
    // Children that began with this controller end with it; the list is read
    // again because the callbacks may have changed it.
    auto kids = children_;
    // Only children still in transition are ended; children that never began (views outside this
    // one) are left alone.
    for (auto& c : kids) {
        if (c->appearance_ == AppearanceState::Appearing || c->appearance_ == AppearanceState::Disappearing)
            c->endAppearanceTransition();
    }
    appearanceTransitionEnded(appeared, transitionAnimated_);
}

std::vector<std::shared_ptr<ViewController>> ViewController::childViewControllersForAppearance() const {
    std::vector<std::shared_ptr<ViewController>> out;
    // With no loaded view no child view can be inside it.
    if (!view_) return out;
    for (auto& c : children_) {
        if (c->view_ && c->view_->isDescendantOf(view_.get())) out.push_back(c);
    }
    return out;
}

// --- title and items ---

void ViewController::setTitle(std::string title) {
    title_ = std::move(title);
    // navigationItem() creates the item if needed, so setting a title always makes one.
    navigationItem().setTitle(title_);
}

const std::shared_ptr<NavigationItem>& ViewController::navigationItemPtr() {
    // Made lazily with the current title; later titles reach it through setTitle.
    if (!navigationItem_) navigationItem_ = std::make_shared<NavigationItem>(title_);
    return navigationItem_;
}

NavigationItem& ViewController::navigationItem() {
    return *navigationItemPtr();
}

void ViewController::setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated) {
    toolbarItems_ = std::move(items);
    // Only the top controller's items show on the toolbar, so only then does the navigation
    // controller refresh it.
    if (auto nav = navigationController(); nav && nav->topViewController().get() == this)
        nav->refreshToolbar(animated);
}

std::shared_ptr<BarButtonItem> ViewController::editButtonItem() {
    if (!editButtonItem_) {
        // Captured weakly because this controller owns the item; a strong capture would keep both
        // alive forever.
        std::weak_ptr<ViewController> weak = weak_from_this();
        editButtonItem_ = BarButtonItem::withTitle(
            editing_ ? "Done" : "Edit", editing_ ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered,
            [weak](BarButtonItem&) {
                if (auto self = weak.lock()) self->setEditing(!self->isEditing(), true);
            });
    }
    return editButtonItem_;
}

void ViewController::setEditing(bool editing, bool animated) {
    (void)animated;
    editing_ = editing;
    // Without the item only the flag changes; editButtonItem reads editing_ when it makes the
    // item.
    if (editButtonItem_) {
        editButtonItem_->setTitle(editing ? "Done" : "Edit");
        editButtonItem_->setStyle(editing ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered);
    }
}

// --- containment ---

ViewController* ViewController::parent() const {
    return parent_;
}

std::shared_ptr<ViewController> ViewController::parentViewController() const {
    auto* p = parent();
    // The parent link is raw; locking yields nullptr when the parent is not owned by a shared_ptr.
    return p ? p->weak_from_this().lock() : nullptr;
}

void ViewController::setParent(ViewController* parent) {
    parent_ = parent;
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // Walks the raw parent links upward, so the innermost navigation controller wins.
    for (auto* p = parent(); p; p = p->parent()) {
        if (auto* nav = dynamic_cast<NavigationController*>(p)) {
            return std::static_pointer_cast<NavigationController>(nav->weak_from_this().lock());
        }
    }
    return nullptr;
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    // Null, self and re-adding the current parent are ignored.
    if (!child || child.get() == this) return;
    if (child->parent() == this) return;
    // A child held by another container is detached first, so it hears a move to nullptr before
    // the move to this one.
    child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->setParent(this);
    child->didMoveToParentViewController(this);
}

void ViewController::removeFromParentViewController() {
    auto* p = parent();
    if (!p) return;
    auto self = weak_from_this().lock();  // keeps this alive while the parent lets go
    willMoveToParentViewController(nullptr);
    // Erases every entry pointing at this controller.
    auto& kids = p->children_;
    kids.erase(std::remove_if(kids.begin(), kids.end(), [this](auto& c) { return c.get() == this; }),
               kids.end());
    setParent(nullptr);
    didMoveToParentViewController(nullptr);
}

// --- modal presentation ---

Window* ViewController::windowForPresentation() {
    // A controller whose view is unloaded or in no window cannot present.
    return view_ ? view_->window() : nullptr;
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    if (presented_) return presented_;
    auto* p = parent();
    return p ? p->presentedViewController() : nullptr;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    if (auto p = presenting_.lock()) return p;
    auto* p = parent();
    return p ? p->presentingViewController() : nullptr;
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                                           std::function<void()> completion) {
    // A presenter not owned by a shared_ptr locks to nullptr; it could then be neither stored in
    // presenting_ nor held by the window.
    auto self = weak_from_this().lock();
    if (!self || !vc) {
        logLine("presentViewController: %s",
                self ? "nothing to present" : "the presenter is not shared-owned");
        return;
    }
    if (presented_) {
        logLine("presentViewController: %s already presents %s", className(), presented_->className());
        return;
    }
    if (vc.get() == this || vc->presenting_.lock() || vc->parent() ||
        (vc->isViewLoaded() && vc->view_->superview())) {
        logLine("presentViewController: %s is already shown", vc->className());
        return;
    }
    Window* window = windowForPresentation();
    if (!window) {
        logLine("presentViewController: %s is not in a window", className());
        return;
    }

    ModalPresentationStyle style = vc->modalPresentationStyle();
    bool tablet = Device::current().isTablet();
    // Sheets become full screen on phones, and CurrentContext needs a superview to insert beside;
    // the chosen style is recorded in usedStyle_.
    if (!tablet && (style == ModalPresentationStyle::FormSheet || style == ModalPresentationStyle::PageSheet))
        style = ModalPresentationStyle::FullScreen;
    if (style == ModalPresentationStyle::CurrentContext && !view_->superview())
        style = ModalPresentationStyle::FullScreen;

    auto v = vc->view();
    std::shared_ptr<ViewController> covered;
    Rect wb = window->bounds();
    switch (style) {
        case ModalPresentationStyle::FullScreen: {
            // Everything below goes out of sight: the window's frontmost full-screen controller.
            covered = window->rootViewController();
            // Walks the presentation chain from the root past full-screen and current-context
            // presentations; a sheet leaves its presenter in view, so the walk stops there and
            // that presenter is covered.
            while (covered && covered->presented_ &&
                   covered->presented_->usedStyle_ != ModalPresentationStyle::FormSheet &&
                   covered->presented_->usedStyle_ != ModalPresentationStyle::PageSheet)
                covered = covered->presented_;
            if (!covered) covered = self;
            v->setFrame(rootFrame(*window));
            v->setAutoresizingMask(Autoresizing::FlexibleSize);
            window->addSubview(v);
            break;
        }
        case ModalPresentationStyle::FormSheet:
        case ModalPresentationStyle::PageSheet: {
            // The dimming view is added before the sheet, so it lies beneath it.
            auto dim = std::make_shared<View>(Rect(0, 0, wb.width(), wb.height()));
            dim->setBackgroundColor(Color::black().withAlpha(0.4));
            dim->setAutoresizingMask(Autoresizing::FlexibleSize);
            window->addSubview(dim);
            vc->dimmingView_ = dim;
            // Example: a form sheet in a 1024x768 window is 540x620 at (242, 74); a page sheet is
            // min(768, width) wide and full height; FlexibleAllMargins keeps it centred.
            double w =
                style == ModalPresentationStyle::FormSheet ? FormSheetWidth : std::min(768.0, wb.width());
            double h = style == ModalPresentationStyle::FormSheet ? FormSheetHeight : wb.height();
            v->setFrame(Rect((wb.width() - w) / 2, (wb.height() - h) / 2, w, h));
            v->setAutoresizingMask(Autoresizing::FlexibleAllMargins);
            window->addSubview(v);
            break;
        }
        case ModalPresentationStyle::CurrentContext: {
            // Only the presenter is covered: the new view takes its frame and mask and sits
            // directly above it.
            covered = self;
            v->setFrame(view_->frame());
            v->setAutoresizingMask(view_->autoresizingMask());
            view_->superview()->insertSubviewAbove(v, view_);
            break;
        }
    }

    // Links are set before the appearance calls so the callbacks see presentingViewController.
    vc->usedStyle_ = style;
    presented_ = vc;
    vc->presenting_ = self;
    vc->covered_ = covered;
    // The window keeps strong references to both ends, so a presenter its container lets go
    // survives until dismissal.
    window->holdPresentation(self, vc);
    vc->presentationWindow_ = window->weak_from_this();

    // Same A/B order as the root hook; the covered view's hidden flag is saved before it is
    // hidden. With a tablet sheet covered is null and the presenter hears nothing.
    if (covered) covered->beginAppearanceTransition(false, animated);
    vc->beginAppearanceTransition(true, animated);
    if (covered) {
        auto cv = covered->view();
        vc->coveredWasHidden_ = cv->isHidden();
        cv->setHidden(true);
        covered->endAppearanceTransition();
    }
    vc->endAppearanceTransition();
    if (completion) completion();
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    // The dismissal may let go of the last reference to this controller.
    auto keep = weak_from_this().lock();
    // What this controller or a container around it presents goes first.
    for (ViewController* c = this; c; c = c->parent()) {
        if (c->presented_) {
            auto presenter = c->weak_from_this().lock();
            c->dismissPresented(animated, std::move(completion));
            return;
        }
    }
    // Nothing presented anywhere up the chain: asks the presenter of the presentation that shows
    // this controller or an ancestor. With neither, the completion is dropped.
    for (ViewController* c = this; c; c = c->parent()) {
        if (auto p = c->presenting_.lock()) {
            p->dismissPresented(animated, std::move(completion));
            return;
        }
    }
}

void ViewController::dismissPresented(bool animated, std::function<void()> completion) {
    // Releasing the window's hold may drop the last reference to this presenter.
    auto self = weak_from_this().lock();
    auto vc = presented_;
    if (!vc) return;
    // What the presented controller presents goes first, without its own animation.
    if (vc->presented_) vc->dismissPresented(false, {});

    // covered_ is weak: null for a tablet sheet or a destroyed controller.
    auto covered = vc->covered_.lock();
    // A covered controller that left the window meanwhile (its container
    // showed another) gets its view back as it was, but does not appear.
    const bool coveredReturns = covered && covered->isViewLoaded() && covered->view_->window();
    vc->beginAppearanceTransition(false, animated);
    if (coveredReturns) covered->beginAppearanceTransition(true, animated);
    // Restores the hidden flag saved at presentation, so a view hidden before stays hidden.
    if (covered && covered->isViewLoaded()) covered->view_->setHidden(vc->coveredWasHidden_);
    if (vc->view_) vc->view_->removeFromSuperview();
    if (vc->dimmingView_) {
        vc->dimmingView_->removeFromSuperview();
        vc->dimmingView_.reset();
    }
    presented_.reset();
    vc->presenting_.reset();
    vc->covered_.reset();
    // vc stays alive through the local copy until the end calls below.
    if (auto window = std::static_pointer_cast<Window>(vc->presentationWindow_.lock()))
        window->releasePresentation(vc.get());
    vc->presentationWindow_.reset();
    vc->endAppearanceTransition();
    if (coveredReturns) covered->endAppearanceTransition();
    if (completion) completion();
}

// --- rotation ---

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const {
    // Default: portrait only.
    return o == InterfaceOrientation::Portrait;
}

unsigned ViewController::supportedInterfaceOrientations() const {
    unsigned mask = 0;
    for (auto o : {InterfaceOrientation::Portrait, InterfaceOrientation::PortraitUpsideDown,
                   InterfaceOrientation::LandscapeRight, InterfaceOrientation::LandscapeLeft}) {
        if (shouldAutorotateToInterfaceOrientation(o)) mask |= maskForOrientation(o);
    }
    return mask;
}

void ViewController::forwardRotation(int step, InterfaceOrientation o, double duration) {
    // Step 0 is will-rotate, 1 will-animate, any other did-rotate; the same step reaches children
    // inside the view and the presented chain.
    switch (step) {
        case 0:
            willRotateToInterfaceOrientation(o, duration);
            break;
        case 1:
            willAnimateRotationToInterfaceOrientation(o, duration);
            break;
        default:
            didRotateFromInterfaceOrientation(o);
            break;
    }
    for (auto& c : childViewControllersForAppearance()) c->forwardRotation(step, o, duration);
    if (presented_) presented_->forwardRotation(step, o, duration);
}

bool ViewController::rotateWindow(Window& window, InterfaceOrientation o, double duration) {
    auto front = window.rootViewController();
    if (!front) return false;
    while (front->presented_) front = front->presented_;
    if (!front->shouldAutorotate() || !(front->supportedInterfaceOrientations() & maskForOrientation(o)))
        return false;
    InterfaceOrientation from = statusBarOrientation();
    // Already there: reports success without any callbacks.
    if (from == o) return true;
    auto root = window.rootViewController();
    // will-rotate runs while the old orientation is still current; did-rotate gets the previous
    // one.
    root->forwardRotation(0, o, duration);
    setStatusBarOrientation(o);
    Size s = Device::current().screenSize();
    // Example: a 320x480 screen turned to landscape gives a 480x320 window; the origin is kept.
    Size rotated = isPortrait(o) ? Size{s.width, s.height} : Size{s.height, s.width};
    Rect f = window.frame();
    window.setFrame(Rect(f.x(), f.y(), rotated.width, rotated.height));
    window.layoutIfNeeded();
    root->forwardRotation(1, o, duration);
    root->forwardRotation(2, from, duration);
    return true;
}

Responder* ViewController::nextResponder() const {
    // Null when there is no view or it has no superview.
    if (!view_) return nullptr;
    return view_->superview().get();
}

}  // namespace tdl
