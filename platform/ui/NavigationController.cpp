/*
 * Keeps a stack of child controllers and shows the top one's view between a navigation bar and a
 * toolbar. Every push, pop and replace builds a new stack and hands it to transition(), which
 * updates child links, the bar's items, the toolbar and the visible view, and sends the appearance
 * and delegate calls. Until the view is loaded, only the stack and parent links change; loadView()
 * then builds the bar and toolbar, installs the top view and applies the bar appearance. The bar's
 * items mirror the stack, root first.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/View.h"

namespace tdl {

// A null root leaves the stack empty.
NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    if (root) {
        addChildViewController(root);
        stack_.push_back(std::move(root));
    }
}

NavigationController::~NavigationController() = default;

void NavigationController::loadView() {
    Size s = Device::current().screenSize();
    auto v = std::make_shared<View>(Rect(0, 0, s.width, s.height));
    v->setAutoresizingMask(Autoresizing::FlexibleSize);
    v->setBackgroundColor(Color::white());
    v->setClipsToBounds(true);
    // Bar and toolbar hidden flags may have been set before loading, so they are applied here.
    bar_ = std::make_shared<NavigationBar>(Rect(0, 0, s.width, NavigationBar::Height));
    bar_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleBottomMargin);
    bar_->setHidden(barHidden_);
    // The bar is owned by this controller's view, so the closure holds only a weak reference; a
    // strong one would form a cycle through the bar.
    std::weak_ptr<ViewController> weak = weak_from_this();
    bar_->onBackButton = [weak] {
        if (auto self = std::static_pointer_cast<NavigationController>(weak.lock()))
            self->popViewControllerAnimated(true);
    };
    toolbar_ = std::make_shared<Toolbar>(Rect(0, s.height - Toolbar::Height, s.width, Toolbar::Height));
    toolbar_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    toolbar_->setHidden(toolbarHidden_);
    v->addSubview(bar_);
    v->addSubview(toolbar_);
    // The view must be set before install() and layout, which read view() and contentFrame().
    setView(v);
    syncBarItems();
    if (auto top = topViewController()) install(top);
    refreshToolbar(false);
    applyBarAppearance();
}

std::shared_ptr<NavigationBar> NavigationController::navigationBar() {
    // Forces loadView() so the returned bar is never null.
    view();
    return bar_;
}

std::shared_ptr<Toolbar> NavigationController::toolbar() {
    view();
    return toolbar_;
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    auto top = topViewController();
    if (!top) return nullptr;
    if (auto p = top->presentedViewController()) return p;
    return top;
}

// Content fills what the visible bars leave, never negative. Example: bounds 320x480, bar 44 high,
// toolbar hidden gives (0, 44, 320, 436).
Rect NavigationController::contentFrame() const {
    auto v = const_cast<NavigationController*>(this)->view();
    Rect b = v->bounds();
    double top = barHidden_ ? 0 : bar_->frameHeight();
    double bottom = toolbarHidden_ ? 0 : toolbar_->frameHeight();
    return Rect(0, top, b.width(), std::max(0.0, b.height() - top - bottom));
}

void NavigationController::layoutContent() {
    if (!isViewLoaded()) return;
    // Only the top view that this controller placed is resized.
    if (auto top = topViewController(); top && top->isViewLoaded() && top->view()->superview() == view())
        top->view()->setFrame(contentFrame());
}

void NavigationController::install(const std::shared_ptr<ViewController>& vc) {
    auto v = vc->view();
    v->setFrame(contentFrame());
    v->setAutoresizingMask(Autoresizing::FlexibleSize);
    // Index 0 keeps the content below the bar and toolbar; the frame is reset even when the view
    // is already here.
    if (v->superview() != view()) view()->insertSubview(v, 0);
}

void NavigationController::syncBarItems() {
    if (!bar_) return;
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (auto& vc : stack_) items.push_back(vc->navigationItemPtr());
    bar_->setItems(std::move(items));
}

void NavigationController::refreshToolbar(bool animated) {
    if (!toolbar_) return;
    auto top = topViewController();
    toolbar_->setItems(top ? top->toolbarItems() : std::vector<std::shared_ptr<BarButtonItem>>{}, animated);
}

void NavigationController::applyBarAppearance() {
    if (!bar_) return;
    std::vector<const ViewController*> chain;
    // Nearest first, starting with this controller itself, so a setting for a container type can
    // match this controller too.
    for (const ViewController* c = this; c; c = c->parent()) chain.push_back(c);
    bar_->applyAppearance(NavigationBar::resolvedAppearance(chain));
}

void NavigationController::transition(std::vector<std::shared_ptr<ViewController>> newStack, bool animated) {
    // Holds this controller alive while callbacks run, even if one drops its last other owner.
    auto self = weak_from_this().lock();
    auto old = topViewController();
    auto newTop = newStack.empty() ? nullptr : newStack.back();
    // Controllers in the old stack but not the new one lose their parent only in finish(), after
    // the appearance calls, so they are still children while told they disappear.
    std::vector<std::shared_ptr<ViewController>> removed;
    for (auto& vc : stack_) {
        if (std::find(newStack.begin(), newStack.end(), vc) == newStack.end()) removed.push_back(vc);
    }
    for (auto& vc : newStack) {
        if (vc->parent() != this) addChildViewController(vc);
    }
    stack_ = std::move(newStack);

    auto finish = [&] {
        for (auto& vc : removed) vc->removeFromParentViewController();
    };
    // Without a view there is nothing to show; loadView() syncs the bar and toolbar later.
    if (!isViewLoaded()) {
        finish();
        return;
    }
    syncBarItems();
    refreshToolbar(animated);
    // A changed stack below the same top needs no appearance or delegate calls.
    if (old == newTop) {
        finish();
        return;
    }
    // Appearance calls are sent only while this controller is on screen or coming on.
    bool shown =
        appearanceState() == AppearanceState::Appeared || appearanceState() == AppearanceState::Appearing;
    auto delegate = delegate_.lock();
    if (newTop) install(newTop);
    // The appearance calls may push or pop in turn: what is on top afterwards
    // keeps its view, and the delegate hears only of a screen still on top.
    auto stillTop = [&] { return newTop && newTop == topViewController(); };
    if (shown) {
        if (old) old->beginAppearanceTransition(false, animated);
        if (newTop) newTop->beginAppearanceTransition(true, animated);
        if (delegate && stillTop())
            delegate->navigationControllerWillShowViewController(*this, *newTop, animated);
    }
    // The old view is removed only if it is no longer on top (a callback may have put it back) and
    // still sits in this view.
    if (old && old != topViewController() && old->isViewLoaded() && old->view()->superview() == view())
        old->view()->removeFromSuperview();
    if (shown) {
        if (old) old->endAppearanceTransition();
        if (newTop) newTop->endAppearanceTransition();
        if (delegate && stillTop())
            delegate->navigationControllerDidShowViewController(*this, *newTop, animated);
    }
    finish();
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& vc, bool animated) {
    if (!vc) return;
    if (dynamic_cast<NavigationController*>(vc.get())) {
        logLine("pushViewController: a navigation controller cannot be pushed");
        return;
    }
    // Refused when it has a parent (including this controller), is presented, or is already in the
    // stack.
    if (vc->parent() || vc->presentingViewController() ||
        std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) {
        logLine("pushViewController: %s is already shown elsewhere", vc->className());
        return;
    }
    auto next = stack_;
    next.push_back(vc);
    transition(std::move(next), animated);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    // The root is never popped: with one or zero screens nothing happens.
    if (stack_.size() < 2) return nullptr;
    auto popped = stack_.back();
    auto next = stack_;
    next.pop_back();
    transition(std::move(next), animated);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(
    bool animated) {
    if (stack_.size() < 2) return {};
    // Returned bottom to top; the vector keeps them alive after they leave the stack.
    std::vector<std::shared_ptr<ViewController>> popped(stack_.begin() + 1, stack_.end());
    transition({stack_.front()}, animated);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& vc, bool animated) {
    auto it = std::find(stack_.begin(), stack_.end(), vc);
    if (it == stack_.end()) {
        logLine("popToViewController: the controller is not in the stack");
        return {};
    }
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    // Popping to the current top changes nothing and sends no calls.
    if (popped.empty()) return popped;
    transition(std::vector<std::shared_ptr<ViewController>>(stack_.begin(), it + 1), animated);
    return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool animated) {
    std::vector<std::shared_ptr<ViewController>> accepted;
    // Nulls are skipped and a repeated controller is kept only at its first place. An empty result
    // is allowed and empties the stack.
    for (auto& vc : controllers) {
        if (!vc || std::find(accepted.begin(), accepted.end(), vc) != accepted.end()) continue;
        // Controllers already children of this one are accepted, so the list can reorder the
        // current stack.
        if ((vc->parent() && vc->parent() != this) || dynamic_cast<NavigationController*>(vc.get())) {
            logLine("setViewControllers: %s is already shown elsewhere", vc->className());
            continue;
        }
        accepted.push_back(vc);
    }
    transition(std::move(accepted), animated);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    // Stored even before loading so loadView() picks it up.
    barHidden_ = hidden;
    if (!isViewLoaded()) return;
    auto apply = [this, hidden] {
        bar_->setHidden(hidden);
        layoutContent();
    };
    // Hiding and relayout run inside the animation block so the content resizes along with the
    // bar.
    if (animated)
        View::animate(0.3, apply);
    else
        apply();
}

void NavigationController::setToolbarHidden(bool hidden, bool animated) {
    // Same flow as the bar: stored first, applied only once the view exists.
    toolbarHidden_ = hidden;
    if (!isViewLoaded()) return;
    auto apply = [this, hidden] {
        toolbar_->setHidden(hidden);
        layoutContent();
    };
    if (animated)
        View::animate(0.3, apply);
    else
        apply();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::childViewControllersForAppearance() const {
    auto top = topViewController();
    // Only a loaded top view receives forwarded appearance calls.
    if (top && top->isViewLoaded()) return {top};
    return {};
}

bool NavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const {
    auto top = topViewController();
    // Rotation follows the top screen; with an empty stack the base rules apply.
    return top ? top->shouldAutorotateToInterfaceOrientation(o)
               : ViewController::shouldAutorotateToInterfaceOrientation(o);
}

unsigned NavigationController::supportedInterfaceOrientations() const {
    auto top = topViewController();
    return top ? top->supportedInterfaceOrientations() : ViewController::supportedInterfaceOrientations();
}

void NavigationController::appearanceTransitionBegan(bool isAppearing, bool animated) {
    if (!isAppearing) return;
    // The container chain may have changed since loading, so the appearance is resolved again each
    // time this appears.
    applyBarAppearance();
    auto top = topViewController();
    if (auto d = delegate_.lock(); d && top)
        d->navigationControllerWillShowViewController(*this, *top, animated);
}

void NavigationController::appearanceTransitionEnded(bool appeared, bool animated) {
    // Only a finished appearance is reported; disappearing sends nothing to the delegate.
    if (!appeared) return;
    auto top = topViewController();
    if (auto d = delegate_.lock(); d && top)
        d->navigationControllerDidShowViewController(*this, *top, animated);
}

}  // namespace tdl
