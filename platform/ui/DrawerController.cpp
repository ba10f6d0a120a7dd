/*
 * Builds the drawer's view as a black root holding a full-size centre container. The left panel's
 * view is inserted beneath that container when the panel opens, and opening slides the container
 * right by the panel width so only the ledge stays on screen. While open, a full-size custom
 * button laid over the centre turns taps on the ledge into closeLeft. slide sets open_ before any
 * animation runs, so later slides and keepLedge already see the target state.
 */
#include "platform/ui/DrawerController.h"

#include <algorithm>

#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace tdl {

class DrawerController::DrawerView : public View {
  public:
    using View::View;
    void layoutSubviews() override {
        // When the view's controller is a DrawerController, every relayout recomputes the open
        // offset, e.g. after the width changes.
        if (auto d = std::dynamic_pointer_cast<DrawerController>(viewControllerResponder())) d->keepLedge();
    }
};

DrawerController::DrawerController(std::shared_ptr<ViewController> center,
                                   std::shared_ptr<ViewController> left)
    : center_(std::move(center)), left_(std::move(left)) {
    if (center_) addChildViewController(center_);
    if (left_) addChildViewController(left_);
}

DrawerController::~DrawerController() = default;

std::shared_ptr<DrawerController> DrawerController::containing(const ViewController& vc) {
    std::shared_ptr<ViewController> keep;
    const ViewController* c = &vc;
    // Walks each controller's parent chain first; if none of them is a drawer, it moves to
    // whatever presented the chain's topmost ancestor and repeats until nothing presented it.
    while (c) {
        const ViewController* top = c;
        for (const ViewController* p = c; p; p = p->parent()) {
            if (auto* d = dynamic_cast<const DrawerController*>(p))
                return std::static_pointer_cast<DrawerController>(
                    const_cast<DrawerController*>(d)->weak_from_this().lock());
            top = p;
        }
        // keep holds the presenter alive while c points at it.
        keep = top->presentingViewController();
        c = keep.get();
    }
    return nullptr;
}

void DrawerController::loadView() {
    Size s = Device::current().screenSize();
    auto v = std::make_shared<DrawerView>(Rect(0, 0, s.width, s.height));
    v->setAutoresizingMask(Autoresizing::FlexibleSize);
    v->setBackgroundColor(Color::black());
    centerContainer_ = std::make_shared<View>(Rect(0, 0, s.width, s.height));
    centerContainer_->setAutoresizingMask(Autoresizing::FlexibleSize);
    v->addSubview(centerContainer_);
    closeOverlay_ = std::make_shared<Button>(Rect(0, 0, s.width, s.height), ButtonType::Custom);
    closeOverlay_->setAutoresizingMask(Autoresizing::FlexibleSize);
    closeOverlay_->setAccessibilityLabel("Close Menu");
    // The overlay captures the controller weakly, so the button the controller owns holds no
    // reference back to it.
    std::weak_ptr<ViewController> weak = weak_from_this();
    closeOverlay_->addTarget(
        this,
        [weak](Control&) {
            if (auto self = std::static_pointer_cast<DrawerController>(weak.lock())) self->closeLeft(true);
        },
        ControlEvent::TouchUpInside);
    setView(v);
    placeCenter();
}

std::shared_ptr<View> DrawerController::centerContainerView() {
    // Called so the view is loaded first, because loadView is what creates the container.
    view();
    return centerContainer_;
}

void DrawerController::placeCenter() {
    if (!center_ || !centerContainer_) return;
    auto cv = center_->view();
    Rect b = centerContainer_->bounds();
    cv->setFrame(Rect(0, 0, b.width(), b.height()));
    cv->setAutoresizingMask(Autoresizing::FlexibleSize);
    // Index 0 keeps the centre view beneath the close overlay, which is added on top while the
    // panel is open.
    if (cv->superview() != centerContainer_) centerContainer_->insertSubview(cv, 0);
}

bool DrawerController::shown() const {
    return appearanceState() == AppearanceState::Appeared || appearanceState() == AppearanceState::Appearing;
}

void DrawerController::setCenterController(std::shared_ptr<ViewController> center) {
    if (!center || center == center_) return;
    // A controller that already belongs to a different container is refused; one that is already a
    // child of this drawer passes.
    if (center->parent() && center->parent() != this) {
        logLine("setCenterController: %s already sits in %s", center->className(),
                center->parent()->className());
        return;
    }
    // Taking the view of a presented screen would leave its presentation
    // behind, and dismissing it later would empty the centre.
    if (!center->parent() && center->presentingViewController()) {
        logLine("setCenterController: %s is presented over another screen", center->className());
        return;
    }
    auto self = weak_from_this().lock();
    auto old = center_;
    addChildViewController(center);
    center_ = center;
    // Before the view loads, only the parent links change; loadView places the new centre later.
    if (!isViewLoaded()) {
        if (old) old->removeFromParentViewController();
        return;
    }
    bool vis = shown();
    placeCenter();
    // The appearance transitions begin before the views are swapped and end after the swap,
    // without animation.
    if (vis) {
        if (old) old->beginAppearanceTransition(false, false);
        center->beginAppearanceTransition(true, false);
    }
    if (old && old->isViewLoaded() && old->view()->superview() == centerContainer_)
        old->view()->removeFromSuperview();
    if (vis) {
        if (old) old->endAppearanceTransition();
        center->endAppearanceTransition();
    }
    if (old) old->removeFromParentViewController();
    // Raises the overlay again so it keeps covering the centre while the panel is open.
    if (open_) centerContainer_->bringSubviewToFront(closeOverlay_);
}

void DrawerController::setLeftLedge(double points) {
    // Negative ledges become 0, and an open panel moves at once; e.g. a 320-point-wide drawer with
    // ledge 60 puts the centre at x 260.
    ledge_ = std::max(0.0, points);
    if (open_ && centerContainer_) centerContainer_->setFrameX(leftViewWidth());
}

double DrawerController::leftViewWidth() {
    // Never negative: a ledge wider than the view gives 0.
    return std::max(0.0, view()->bounds().width() - ledge_);
}

void DrawerController::openLeft(bool animated, std::function<void()> completion) {
    slide(true, animated, std::move(completion));
}
void DrawerController::closeLeft(bool animated, std::function<void()> completion) {
    slide(false, animated, std::move(completion));
}
void DrawerController::toggleLeft(bool animated, std::function<void()> completion) {
    slide(!open_, animated, std::move(completion));
}

void DrawerController::slide(bool open, bool animated, std::function<void()> completion) {
    view();
    // Asking for the current state, or opening without a left controller, changes nothing but
    // still runs the completion.
    if (open == open_ || (open && !left_)) {
        if (completion) completion();
        return;
    }
    // Holds the drawer during the synchronous part; the completion below captures only a weak
    // reference.
    auto self = std::static_pointer_cast<DrawerController>(weak_from_this().lock());
    bool vis = shown();
    open_ = open;
    Rect b = view()->bounds();
    if (open) {
        auto lv = left_->view();
        // The panel fills the drawer's bounds and sits at index 0, beneath the centre container
        // that slides off it.
        lv->setFrame(Rect(0, 0, b.width(), b.height()));
        lv->setAutoresizingMask(Autoresizing::FlexibleSize);
        if (lv->superview() != view()) view()->insertSubview(lv, 0);
        if (vis) left_->beginAppearanceTransition(true, animated);
        Rect cb = centerContainer_->bounds();
        closeOverlay_->setFrame(Rect(0, 0, cb.width(), cb.height()));
        centerContainer_->addSubview(closeOverlay_);
    } else {
        if (vis && left_) left_->beginAppearanceTransition(false, animated);
        closeOverlay_->removeFromSuperview();
    }
    // Target x of the container: e.g. width 320 and the default ledge of 44 give 276 when opening,
    // and 0 when closing.
    double x = open ? leftViewWidth() : 0;
    std::weak_ptr<DrawerController> weak = self;
    auto done = [weak, open, completion = std::move(completion)](bool) {
        auto me = weak.lock();
        if (!me) return;
        // A later slide may have turned the panel round meanwhile.
        if (!open && !me->open_ && me->left_ && me->left_->isViewLoaded())
            me->left_->view()->removeFromSuperview();
        if (me->left_) me->left_->endAppearanceTransition();
        if (completion) completion();
    };
    // The lambda holds its own reference to the container, so the move stays valid if the drawer
    // goes away during the animation.
    auto move = [container = centerContainer_, x] { container->setFrameX(x); };
    if (animated) {
        View::animate(AnimationDuration, move, done);
    } else {
        move();
        done(true);
    }
}

void DrawerController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation, double) {
    keepLedge();
}

void DrawerController::keepLedge() {
    if (open_ && centerContainer_) centerContainer_->setFrameX(leftViewWidth());
}

std::vector<std::shared_ptr<ViewController>> DrawerController::childViewControllersForAppearance() const {
    std::vector<std::shared_ptr<ViewController>> out;
    // The left panel counts as a child for appearance only while it is open; the centre counts
    // whenever its view is loaded.
    if (center_ && center_->isViewLoaded()) out.push_back(center_);
    if (open_ && left_ && left_->isViewLoaded()) out.push_back(left_);
    return out;
}

bool DrawerController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const {
    // Rotation follows the centre controller, and falls back to the base rules when there is none.
    return center_ ? center_->shouldAutorotateToInterfaceOrientation(o)
                   : ViewController::shouldAutorotateToInterfaceOrientation(o);
}

unsigned DrawerController::supportedInterfaceOrientations() const {
    return center_ ? center_->supportedInterfaceOrientations()
                   : ViewController::supportedInterfaceOrientations();
}

}  // namespace tdl
