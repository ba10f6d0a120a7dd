/*
 * Implements the view tree: subviews are owned by shared_ptr, while each view points to its
 * superview with a raw pointer. Setters store geometry and appearance and report each real change
 * to one global ViewObserver. Helper views also report to their owner as a content change.
 * setNeedsLayout queues views for one deferred pass that runs through layoutIfNeeded down the
 * tree. attach and removeFromSuperview keep the move callbacks in order: willMove, the
 * first-responder resign, unlinking, relinking, then didMove. Coordinate conversion walks parent
 * links to the root and ignores the transform.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"

namespace tdl {

namespace {
// One observer for all views; while it is null, notifyChanged reports nothing.
ViewObserver* g_observer = nullptr;

// Views waiting for the layout pass, and the pass's pending call.
std::vector<std::weak_ptr<View>>& pendingLayout() {
    // Never deleted, so it is still valid for calls made while the program shuts down.
    static auto* list = new std::vector<std::weak_ptr<View>>();
    return *list;
}
// Keeps at most one scheduled pass outstanding.
bool g_layoutScheduled = false;

void runLayoutPass() {
    // The flag is cleared and the list moved out first, so views marked during the pass go into a
    // fresh list and schedule another pass. The clear() puts the moved-from vector into a known
    // empty state.
    g_layoutScheduled = false;
    auto list = std::move(pendingLayout());
    pendingLayout().clear();
    for (auto& w : list)
        if (auto v = w.lock()) v->layoutIfNeeded();
}
}  // namespace

void setViewObserver(ViewObserver* observer) {
    g_observer = observer;
}
ViewObserver* viewObserver() {
    return g_observer;
}

View::View() = default;

View::View(Rect frame) : frame_(frame), bounds_(0, 0, frame.width(), frame.height()) {}

// Observer first; then children that other owners keep alive lose their parent pointer, and
// recognisers lose their view.
View::~View() {
    if (g_observer) g_observer->viewDestroyed(this);
    for (auto& sub : subviews_) {
        sub->parent_ = nullptr;
    }
    for (auto& g : gestureRecognizers_) g->attach({});
}

bool View::classNameContains(std::string_view part, bool caseInsensitive) const {
    std::string_view name = className();
    if (!caseInsensitive) return name.find(part) != std::string_view::npos;
    // ASCII-only folding; other bytes compare exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    auto it = std::search(name.begin(), name.end(), part.begin(), part.end(),
                          [&](char a, char b) { return lower(a) == lower(b); });
    // An empty part matches, including against an empty name, where search returns end.
    return it != name.end() || part.empty();
}

std::string View::description() const {
    char geometry[160];
    std::snprintf(geometry, sizeof geometry, "frame = (%g %g; %g %g); tag = %d", frame_.x(), frame_.y(),
                  frame_.width(), frame_.height(), tag_);
    return std::string("<") + className() + ": " + geometry + ">";
}

void View::touchBeganInSubtree(View& touched) {
    if (parent_) parent_->touchBeganInSubtree(touched);
}

void View::notifyChanged(ViewChange what) {
    if (!g_observer) return;
    g_observer->notifyChanged(*this, what);
    // A change in a helper view is also reported to its owner as Content.
    if (auto owner = helperOwner_.lock()) g_observer->notifyChanged(*owner, ViewChange::Content);
}

void View::adoptHelperView(const std::shared_ptr<View>& helper) {
    // Null, self and duplicates are ignored, and expired entries are pruned before adding.
    if (!helper || helper.get() == this) return;
    for (auto& h : helpers_)
        if (h.lock() == helper) return;
    std::erase_if(helpers_, [](const std::weak_ptr<View>& h) { return h.expired(); });
    helpers_.push_back(helper);
    helper->helperOwner_ = weak_from_this();
}

void View::releaseHelperView(const std::shared_ptr<View>& helper) {
    if (!helper) return;
    std::erase_if(helpers_, [&](const std::weak_ptr<View>& h) {
        auto live = h.lock();
        return !live || live == helper;
    });
    // The back-link is cleared only if it points here.
    if (helper->helperOwner_.lock().get() == this) helper->helperOwner_.reset();
}

void View::bindLinksToSelf() {
    // Recognisers and helpers linked while this view had no shared_ptr owner got an empty weak
    // link; attach calls this once the view is owned, to fill them in.
    auto self = weak_from_this();
    if (self.expired()) return;
    for (auto& g : gestureRecognizers_)
        if (!g->view()) g->attach(self);
    for (auto& h : helpers_)
        if (auto helper = h.lock(); helper && helper->helperOwner_.expired()) helper->helperOwner_ = self;
}

// --- geometry ---

void View::setFrame(Rect frame) {
    if (frame == frame_) return;
    Rect old = frame_;
    // The animation starts from the presentation frame, which may be mid-flight.
    if (AnimationEngine::isRecording()) AnimationEngine::recordFrame(*this, presentationFrame(), frame);
    frame_ = frame;
    Size oldSize = bounds_.size;
    // Bounds take the frame size but keep their origin, which holds the scroll offset.
    bounds_.size = frame.size;
    if (!(oldSize == frame.size)) boundsSizeChanged(oldSize);
    (void)old;
    notifyChanged(ViewChange::Frame);
}

void View::setBounds(Rect bounds) {
    if (bounds == bounds_) return;
    Size oldSize = bounds_.size;
    bool originChanged = !(bounds.origin == bounds_.origin);
    if (!(oldSize == bounds.size)) {
        // The frame grows or shrinks around its centre.
        Point c = center();
        // A size change keeps the centre. Example: centre (100,50) with new bounds 40x20 gives
        // frame (80,40,40,20).
        Rect f(c.x - bounds.width() / 2, c.y - bounds.height() / 2, bounds.width(), bounds.height());
        if (AnimationEngine::isRecording()) AnimationEngine::recordFrame(*this, presentationFrame(), f);
        frame_ = f;
        bounds_ = bounds;
        boundsSizeChanged(oldSize);
        notifyChanged(ViewChange::Frame);
    } else {
        bounds_ = bounds;
    }
    // A change to the bounds origin is a scroll, reported separately.
    if (originChanged) notifyChanged(ViewChange::ContentOffset);
}

Point View::center() const {
    return {frame_.x() + frame_.width() / 2, frame_.y() + frame_.height() / 2};
}

void View::setCenter(Point c) {
    setFrame(Rect(c.x - frame_.width() / 2, c.y - frame_.height() / 2, frame_.width(), frame_.height()));
}

void View::setTransform(const AffineTransform& t) {
    if (t == transform_) return;
    transform_ = t;
    notifyChanged(ViewChange::Layer);
}

void View::setFrameX(double x) {
    setFrame(Rect(x, frame_.y(), frame_.width(), frame_.height()));
}
void View::setFrameY(double y) {
    setFrame(Rect(frame_.x(), y, frame_.width(), frame_.height()));
}
void View::setFrameWidth(double w) {
    setFrame(Rect(frame_.x(), frame_.y(), w, frame_.height()));
}
void View::setFrameHeight(double h) {
    setFrame(Rect(frame_.x(), frame_.y(), frame_.width(), h));
}
void View::setFrameOrigin(Point p) {
    setFrame(Rect(p.x, p.y, frame_.width(), frame_.height()));
}
void View::setFrameSize(Size s) {
    setFrame(Rect(frame_.x(), frame_.y(), s.width, s.height));
}
void View::setFrameRight(double right) {
    // Keeps the width: right 100 with width 30 puts x at 70.
    setFrameX(right - frame_.width());
}
void View::setFrameBottom(double bottom) {
    setFrameY(bottom - frame_.height());
}

void View::boundsSizeChanged(Size oldSize) {
    if (autoresizesSubviews_) {
        // Copy: a subview's hooks may change the list.
        auto subs = subviews_;
        for (auto& s : subs) s->applyAutoresizing(oldSize, bounds_.size);
    }
    // Layout is marked even when no subview autoresizes.
    setNeedsLayout();
}

namespace {
// Spreads delta over the flexible parts of one axis in proportion to their
// current lengths (equally when they are all zero). Returns the new
// (margin before, length).
std::pair<double, double> resizeAxis(double before, double length, double after, bool flexBefore,
                                     bool flexLength, bool flexAfter, double delta) {
    // Example: superview 300 to 400 wide, view x 20 width 100, after 180, FlexibleWidth and
    // FlexibleRightMargin. The total is 280, so the width grows by 100*100/280, about 35.7, while
    // x stays 20; the right margin takes the rest implicitly.
    double total = (flexBefore ? before : 0) + (flexLength ? length : 0) + (flexAfter ? after : 0);
    int count = int(flexBefore) + int(flexLength) + int(flexAfter);
    if (count == 0) return {before, length};
    auto share = [&](bool flex, double part) {
        if (!flex) return 0.0;
        if (total > 0) return delta * (part / total);
        return delta / count;
    };
    double newBefore = before + share(flexBefore, before);
    double newLength = length + share(flexLength, length);
    // A shrink never makes the length negative.
    if (newLength < 0) newLength = 0;
    return {newBefore, newLength};
}
}  // namespace

void View::applyAutoresizing(Size oldSuper, Size newSuper) {
    unsigned m = autoresizingMask_;
    if (m == Autoresizing::None) return;
    Rect f = frame_;
    // The right margin is measured against the old superview size.
    auto [x, w] = resizeAxis(f.x(), f.width(), oldSuper.width - f.maxX(),
                             m & Autoresizing::FlexibleLeftMargin, m & Autoresizing::FlexibleWidth,
                             m & Autoresizing::FlexibleRightMargin, newSuper.width - oldSuper.width);
    auto [y, h] = resizeAxis(f.y(), f.height(), oldSuper.height - f.maxY(),
                             m & Autoresizing::FlexibleTopMargin, m & Autoresizing::FlexibleHeight,
                             m & Autoresizing::FlexibleBottomMargin, newSuper.height - oldSuper.height);
    setFrame(Rect(x, y, w, h));
}

// --- appearance ---

void View::setAccessibilityLabel(std::string label) {
    label = validUTF8(label);  // sent to screen readers as UTF-8
    if (label == accessibilityLabel_) return;
    accessibilityLabel_ = std::move(label);
    notifyChanged(ViewChange::Other);
}

void View::setAccessibilityValue(std::string value) {
    if (value == accessibilityValue_) return;
    accessibilityValue_ = std::move(value);
    notifyChanged(ViewChange::Other);
}

void View::setIsAccessibilityElement(bool on) {
    if (on == accessibilityElement_) return;
    accessibilityElement_ = on;
    notifyChanged(ViewChange::Other);
}

std::string View::accessibleName() const {
    // Without a label, the name is the view's displayed text.
    return accessibilityLabel_.empty() ? displayText() : accessibilityLabel_;
}

void View::setTag(int tag) {
    if (tag == tag_) return;
    tag_ = tag;
    notifyChanged(ViewChange::Other);
}

void View::setAlpha(double alpha) {
    // NaN becomes 0, and values clamp into range: 1.5 becomes 1.
    if (std::isnan(alpha)) alpha = 0;
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == alpha_) return;
    if (AnimationEngine::isRecording()) AnimationEngine::recordAlpha(*this, presentationAlpha(), alpha);
    alpha_ = alpha;
    notifyChanged(ViewChange::Alpha);
}

void View::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    hidden_ = hidden;
    notifyChanged(ViewChange::Hidden);
}

void View::setUserInteractionEnabled(bool enabled) {
    if (enabled == userInteractionEnabled_) return;
    userInteractionEnabled_ = enabled;
    notifyChanged(ViewChange::Interaction);
}

void View::setBackgroundColor(Color color) {
    if (color == backgroundColor_) return;
    backgroundColor_ = color;
    notifyChanged(ViewChange::Background);
}

void View::setBackgroundPattern(std::shared_ptr<Image> image) {
    if (image == backgroundPattern_) return;
    backgroundPattern_ = std::move(image);
    notifyChanged(ViewChange::Background);
}

void View::setCornerRadius(double r) {
    if (r == cornerRadius_) return;
    cornerRadius_ = r;
    notifyChanged(ViewChange::Layer);
}

void View::setBorderWidth(double w) {
    if (w == borderWidth_) return;
    borderWidth_ = w;
    notifyChanged(ViewChange::Layer);
}

void View::setBorderColor(Color c) {
    if (c == borderColor_) return;
    borderColor_ = c;
    notifyChanged(ViewChange::Layer);
}

void View::setClipsToBounds(bool clips) {
    if (clips == clipsToBounds_) return;
    clipsToBounds_ = clips;
    notifyChanged(ViewChange::Layer);
}

void View::setContentMode(ContentMode mode) {
    if (mode == contentMode_) return;
    contentMode_ = mode;
    notifyChanged(ViewChange::Other);
}

// --- hierarchy ---

std::shared_ptr<View> View::superview() const {
    if (!parent_) return nullptr;
    // A parent owned by a shared_ptr is returned as a real owner.
    if (auto owned = parent_->weak_from_this().lock()) return owned;
    // For a parent with no shared_ptr owner, the aliasing constructor returns a non-owning pointer
    // that does not keep it alive.
    return std::shared_ptr<View>(std::shared_ptr<View>(), parent_);
}

Window* View::window() const {
    const View* v = this;
    while (v->parent_) v = v->parent_;
    // The root must be a Window, otherwise nullptr.
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

size_t View::indexOf(const View* v) const {
    for (size_t i = 0; i < subviews_.size(); ++i)
        if (subviews_[i].get() == v) return i;
    // A view that is not a subview gives size().
    return subviews_.size();
}

bool View::isDescendantOf(const View* view) const {
    // Counts the view itself as its own descendant.
    for (const View* v = this; v; v = v->parent_)
        if (v == view) return true;
    return false;
}

void View::propagateWillMoveToWindow(Window* w) {
    willMoveToWindow(w);
    auto subs = subviews_;
    for (auto& s : subs) s->propagateWillMoveToWindow(w);
}

void View::propagateDidMoveToWindow() {
    didMoveToWindow();
    auto subs = subviews_;
    for (auto& s : subs) s->propagateDidMoveToWindow();
}

namespace {
// Resigns the first responder when it is view or inside it (it is leaving the screen).
void resignFirstResponderInside(View& view) {
    auto fr = Application::shared().firstResponder();
    auto* frView = dynamic_cast<View*>(fr.get());
    if (frView && frView->isDescendantOf(&view)) frView->resignFirstResponder();
}
}  // namespace

void View::attach(const std::shared_ptr<View>& view, size_t index) {
    // Adding self or an ancestor would make a cycle, so it does nothing.
    if (!view || view.get() == this || isDescendantOf(view.get())) return;  // no cycles
    if (view->parent_ == this) {
        size_t from = indexOf(view.get());
        auto keep = subviews_[from];
        subviews_.erase(subviews_.begin() + long(from));
        // The index is shifted because the erase moved later views down: for [A,B,C], moving A to
        // 3 gives 2 and [B,C,A]. A reorder runs no move callbacks and notifies only when the
        // position changed.
        index = std::min(index > from ? index - 1 : index, subviews_.size());
        subviews_.insert(subviews_.begin() + long(index), keep);
        if (index != from) notifyChanged(ViewChange::Subviews);
        return;
    }
    // Holds the view while its old parent drops its reference.
    std::shared_ptr<View> keep = view;
    Window* oldWindow = view->window();
    Window* newWindow = window();
    view->willMoveToSuperview(this);
    if (oldWindow != newWindow) {
        // First responder is resigned only when the view leaves every window.
        if (oldWindow && !newWindow) resignFirstResponderInside(*view);
        view->propagateWillMoveToWindow(newWindow);
    }
    if (View* old = view->parent_) {
        old->willRemoveSubview(view.get());
        size_t i = old->indexOf(view.get());
        if (i < old->subviews_.size()) old->subviews_.erase(old->subviews_.begin() + long(i));
        old->notifyChanged(ViewChange::Subviews);
    }
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + long(index), view);
    view->parent_ = this;
    // Fills in weak links made before the view was owned.
    view->bindLinksToSelf();
    view->didMoveToSuperview();
    if (oldWindow != newWindow) view->propagateDidMoveToWindow();
    didAddSubview(view.get());
    // A new subview is laid out, and so is the view that got it.
    view->setNeedsLayout();
    setNeedsLayout();
    notifyChanged(ViewChange::Subviews);
}

void View::addSubview(const std::shared_ptr<View>& view) {
    attach(view, subviews_.size());
}

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) {
    attach(view, index);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    // A null or foreign sibling puts the view on top.
    size_t i = sibling ? indexOf(sibling.get()) : subviews_.size();
    if (i == subviews_.size()) {
        addSubview(view);
        return;
    }
    attach(view, i);
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    size_t i = sibling ? indexOf(sibling.get()) : subviews_.size();
    if (i == subviews_.size()) {
        addSubview(view);
        return;
    }
    // Above means the slot after the sibling: a sibling at 1 gives 2.
    attach(view, i + 1);
}

void View::removeFromSuperview() {
    View* parent = parent_;
    if (!parent) return;
    // Null for a view with no shared_ptr owner, which cannot be in subviews_.
    auto keep = weak_from_this().lock();  // the superview's reference goes away below
    Window* oldWindow = window();
    willMoveToSuperview(nullptr);
    if (oldWindow) {
        // Resigns a first responder inside this view, since it is leaving its window.
        resignFirstResponderInside(*this);
        propagateWillMoveToWindow(nullptr);
    }
    parent->willRemoveSubview(this);
    size_t i = parent->indexOf(this);
    // Holds the superview's reference until the end, so the callbacks below run on a live view.
    std::shared_ptr<View> removed;
    if (i < parent->subviews_.size()) {
        removed = parent->subviews_[i];
        parent->subviews_.erase(parent->subviews_.begin() + long(i));
    }
    parent_ = nullptr;
    didMoveToSuperview();
    if (oldWindow) propagateDidMoveToWindow();
    parent->notifyChanged(ViewChange::Subviews);
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    // Goes through attach's reorder path, so no move callbacks run.
    if (view && view->parent_ == this) attach(view, subviews_.size());
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    if (view && view->parent_ == this) attach(view, 0);
}

void View::exchangeSubviews(size_t a, size_t b) {
    // Out-of-range or equal indices do nothing, and a swap runs no callbacks.
    if (a >= subviews_.size() || b >= subviews_.size() || a == b) return;
    std::swap(subviews_[a], subviews_[b]);
    notifyChanged(ViewChange::Subviews);
}

std::shared_ptr<View> View::viewWithTag(int tag) {
    // Depth-first search with the view itself first; the first match wins. A view with no
    // shared_ptr owner that matches gives null.
    if (tag_ == tag) return weak_from_this().lock();
    for (auto& s : subviews_)
        if (auto found = s->viewWithTag(tag)) return found;
    return nullptr;
}

// --- coordinates ---

Point View::originInSuperview() const {
    // Maps this view's bounds coordinates into its superview's: for frame origin (10,20) and
    // bounds origin (0,5), the point (0,0) becomes (10,15).
    return {frame_.x() - bounds_.x(), frame_.y() - bounds_.y()};
}

Point View::convertPointToView(Point p, const View* view) const {
    // Up to the root (with the root's own frame origin, normally 0 for a window).
    for (const View* v = this; v; v = v->parent_) {
        Point o = v->originInSuperview();
        p.x += o.x;
        p.y += o.y;
    }
    if (!view) {
        // Window coordinates: what the root shows, without the root's own position.
        const View* root = this;
        while (root->parent_) root = root->parent_;
        return {p.x - root->frame_.x(), p.y - root->frame_.y()};
    }
    // Subtracting the target's chain up to the root brings the point into the target's bounds
    // coordinates.
    for (const View* v = view; v; v = v->parent_) {
        Point o = v->originInSuperview();
        p.x -= o.x;
        p.y -= o.y;
    }
    return p;
}

Point View::convertPointFromView(Point p, const View* view) const {
    if (view) return view->convertPointToView(p, this);
    // From window coordinates of this view's window.
    const View* root = this;
    while (root->parent_) root = root->parent_;
    // Added back because the loop below also subtracts the root's own origin.
    p.x += root->frame_.x();
    p.y += root->frame_.y();
    for (const View* v = this; v; v = v->parent_) {
        Point q = v->originInSuperview();
        p.x -= q.x;
        p.y -= q.y;
    }
    return p;
}

Rect View::convertRectToView(Rect r, const View* view) const {
    Point p = convertPointToView(r.origin, view);
    return Rect(p.x, p.y, r.width(), r.height());
}

Rect View::convertRectFromView(Rect r, const View* view) const {
    Point p = convertPointFromView(r.origin, view);
    return Rect(p.x, p.y, r.width(), r.height());
}

// --- touches ---

bool View::pointInside(Point p) const {
    // p is in bounds coordinates, so a scrolled origin moves the hit area.
    return bounds_.contains(p);
}

std::shared_ptr<View> View::hitTest(Point point) {
    // Subviews are tried front to back, each with the point in its own coordinates; a point
    // outside this view's bounds never reaches them.
    if (hidden_ || !userInteractionEnabled_ || alpha_ < MinimumVisibleAlpha) return nullptr;
    if (!pointInside(point)) return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        const auto& s = *it;
        Point o = s->originInSuperview();
        if (auto hit = s->hitTest({point.x - o.x, point.y - o.y})) return hit;
    }
    // A view with no shared_ptr owner gives null even when hit.
    return weak_from_this().lock();
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& r) {
    // Null and duplicates are ignored; a recogniser on another view moves here.
    if (!r ||
        std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), r) != gestureRecognizers_.end())
        return;
    if (auto old = r->view()) old->removeGestureRecognizer(r);
    gestureRecognizers_.push_back(r);
    r->attach(weak_from_this());
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& r) {
    auto it = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), r);
    if (it == gestureRecognizers_.end()) return;
    (*it)->attach({});
    gestureRecognizers_.erase(it);
}

// --- layout ---

void View::sizeToFit() {
    // Only the size changes; the origin stays.
    Size s = sizeThatFits(frame_.size);
    setFrameSize(s);
}

void View::setNeedsLayout() {
    // The flag keeps a view from being queued twice per pass.
    if (needsLayout_) return;
    needsLayout_ = true;
    auto self = weak_from_this();
    // A view with no shared_ptr owner stays flagged until a layoutIfNeeded reaches it through a
    // parent.
    if (self.expired()) return;  // not owned by a shared_ptr yet: layoutIfNeeded only
    pendingLayout().push_back(self);
    if (!g_layoutScheduled) {
        g_layoutScheduled = true;
        // A zero delay still defers the pass until after the current call returns.
        performAfter(0, runLayoutPass);
    }
}

void View::layoutPendingViews() {
    // Runs the pass now; the already scheduled call later finds an empty or fresh list.
    runLayoutPass();
}

void View::layoutIfNeeded() {
    auto keep = weak_from_this().lock();
    if (needsLayout_) {
        needsLayout_ = false;
        layoutSubviews();
    }
    // Subviews are visited even when this view was clean, on a copy in case layout changes the
    // list.
    auto subs = subviews_;
    for (auto& s : subs) s->layoutIfNeeded();
}

// --- responder chain ---

Responder* View::nextResponder() const {
    // Someone else owns the controller while it is alive; the lock only asks whether it is.
    if (auto controller = controller_.lock()) return controller.get();
    // After the controller comes the superview, so the chain climbs the tree.
    return parent_;
}

void View::setViewControllerResponder(std::weak_ptr<Responder> controller) {
    controller_ = std::move(controller);
}

bool View::endEditing(bool force) {
    auto fr = Application::shared().firstResponder();
    auto* v = dynamic_cast<View*>(fr.get());
    // With no first responder inside this view there is nothing to end.
    if (!v || !v->isDescendantOf(this)) return true;
    if (v->resignFirstResponder()) return true;
    if (!force) return false;
    // With force, a refused resign is overridden and counts as success.
    v->forceResignFirstResponder();
    return true;
}

}  // namespace tdl
