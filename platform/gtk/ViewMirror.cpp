#include "platform/gtk/ViewMirror.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/gtk/ContentAdapter.h"
#include "platform/gtk/ViewBox.h"
#include "platform/gtk/WebKitEngine.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

namespace tdl {

struct ViewMirror::Node {
    View* view = nullptr;      // alive while the node exists (viewDestroyed removes it)
    View* parent = nullptr;    // nullptr for a top view
    GtkWidget* box = nullptr;  // one reference held
    std::unique_ptr<ContentAdapter> content;
    bool provided = false;  // the view brought its own widget; its subviews are shown over it
    // The scroll view of a view with its own widget: that widget scrolls its
    // content itself, so this box only places what the model shows above it.
    bool ownScroller = false;
    std::vector<View*> children;
    // What assistive technologies and the pointer's tooltip were last given.
    std::string accessibleName, accessibleValue, toolTip;
    std::optional<bool> silent;  // left out of the accessibility tree
};

namespace {

std::vector<ViewMirror::WidgetProvider>& providers() {
    // Web views on WebKit show the engine's own widget.
    static std::vector<ViewMirror::WidgetProvider> list = {[](View& view) -> GtkWidget* {
        auto* web = dynamic_cast<WebView*>(&view);
        WebKitEngine* engine = web ? WebKitEngine::of(*web) : nullptr;
        return engine ? engine->widget() : nullptr;
    }};
    return list;
}

GQuark viewQuark() {
    static GQuark q = g_quark_from_static_string("tdl-view");
    return q;
}

unsigned bit(ViewChange c) {
    return 1u << static_cast<unsigned>(c);
}

// Side views of a text field are shown inside it without being subviews.
std::optional<Rect> sideViewFrame(const View& view, const View* parent) {
    auto* field = dynamic_cast<const TextField*>(parent);
    if (!field) return std::nullopt;
    Rect f = view.frame();
    double h = field->bounds().height();
    if (field->leftView().get() == &view) return Rect(0, (h - f.height()) / 2, f.width(), f.height());
    if (field->rightView().get() == &view)
        return Rect(field->bounds().width() - f.width(), (h - f.height()) / 2, f.width(), f.height());
    return std::nullopt;
}

}  // namespace

void ViewMirror::addWidgetProvider(WidgetProvider provider) {
    providers().push_back(std::move(provider));
}

ViewMirror::ViewMirror(GtkWidget* screen, RootsProvider rootsProvider)
    : screen_(screen), rootsProvider_(std::move(rootsProvider)) {
    if (!rootsProvider_) {
        rootsProvider_ = [] {
            const auto& windows = Application::shared().windows();
            return std::vector<View*>(windows.begin(), windows.end());
        };
    }
    g_object_ref(screen_);
    ViewBox::setPickable(screen_, true);
    // Clicks that no native widget took arrive here: the model hit-tests them.
    // A press that moved beyond a click's distance before its release was a
    // drag (a scroll, a swipe, a pan), never a tap: the model's recognisers
    // had it, and a tap at its end would undo what they did.
    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect(click, "released",
                     G_CALLBACK(+[](GtkGestureClick*, int presses, double x, double y, gpointer data) {
                         auto* mirror = static_cast<ViewMirror*>(data);
                         if (!mirror->dragDecided_) mirror->tapAt({x, y}, presses);
                     }),
                     this);
    gtk_widget_add_controller(screen_, GTK_EVENT_CONTROLLER(click));
    tapGesture_ = GTK_EVENT_CONTROLLER(click);
    // Drags likewise: a pan recogniser under the pointer takes them.
    GtkGesture* drag = gtk_gesture_drag_new();
    g_signal_connect(drag, "drag-begin", G_CALLBACK(&ViewMirror::onDragBegin), this);
    g_signal_connect(drag, "drag-update", G_CALLBACK(&ViewMirror::onDragUpdate), this);
    g_signal_connect(drag, "drag-end", G_CALLBACK(&ViewMirror::onDragEnd), this);
    g_signal_connect(drag, "cancel", G_CALLBACK(&ViewMirror::onDragCancel), this);
    gtk_widget_add_controller(screen_, GTK_EVENT_CONTROLLER(drag));
    dragGesture_ = GTK_EVENT_CONTROLLER(drag);
    setViewObserver(this);
    setNeedsUpdate();
}

ViewMirror::~ViewMirror() {
    if (viewObserver() == this) setViewObserver(nullptr);
    if (idleSource_) g_source_remove(idleSource_);
    for (View* root : std::vector<View*>(roots_)) destroyNode(root);
    while (!nodes_.empty()) destroyNode(const_cast<View*>(nodes_.begin()->first));
    gtk_widget_remove_controller(screen_, tapGesture_);
    gtk_widget_remove_controller(screen_, dragGesture_);
    g_object_unref(screen_);
}

ViewMirror::Node* ViewMirror::nodeFor(const View* view) const {
    auto it = nodes_.find(view);
    return it == nodes_.end() ? nullptr : it->second.get();
}

GtkWidget* ViewMirror::widgetForView(const View* view) const {
    Node* n = nodeFor(view);
    return n ? n->box : nullptr;
}

GtkWidget* ViewMirror::contentWidgetForView(const View* view) const {
    Node* n = nodeFor(view);
    return n && n->content ? n->content->widget() : nullptr;
}

View* ViewMirror::viewForWidget(GtkWidget* widget) const {
    for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w)) {
        auto* v = static_cast<View*>(g_object_get_qdata(G_OBJECT(w), viewQuark()));
        if (v && nodeFor(v)) return v;
    }
    return nullptr;
}

void ViewMirror::notifyChanged(View& view, ViewChange what) {
    if (Node* n = nodeFor(&view)) dirty_[n->view] |= bit(what);
    setNeedsUpdate();
}

void ViewMirror::viewDestroyed(View* view) {
    dirty_.erase(view);
    if (nodeFor(view)) destroyNode(view);
    roots_.erase(std::remove(roots_.begin(), roots_.end(), view), roots_.end());
}

void ViewMirror::setNeedsUpdate() {
    if (idleSource_ || flushing_) return;
    // Before GTK's own redraw (which runs at HIGH_IDLE + 20), so a frame shows the whole change.
    idleSource_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE + 10, &ViewMirror::onIdle, this, nullptr);
}

gboolean ViewMirror::onIdle(gpointer self) {
    auto* mirror = static_cast<ViewMirror*>(self);
    mirror->idleSource_ = 0;
    mirror->flush();
    return G_SOURCE_REMOVE;
}

void ViewMirror::flush() {
    if (flushing_) return;
    flushing_ = true;
    if (idleSource_) {
        g_source_remove(idleSource_);
        idleSource_ = 0;
    }
    if (beforeUpdate_) beforeUpdate_();
    syncRoots();
    auto pending = std::move(dirty_);
    dirty_.clear();
    for (auto& [view, what] : pending) {
        Node* n = nodeFor(view);  // an earlier step may have dropped it
        if (!n) continue;
        syncNode(*n);
        // A field's side views come and go with its editing state too.
        if (what & (bit(ViewChange::Subviews) | bit(ViewChange::Content) | bit(ViewChange::State)))
            reconcileChildren(*n);
    }
    syncFocus();
    flushing_ = false;
}

// The model's first responder has the window's keyboard focus whenever its
// widget can take it; a widget the model does not edit any more gives it up
// (the field's adapter does that for its own widget).
void ViewMirror::syncFocus() {
    auto* view = dynamic_cast<View*>(Application::shared().firstResponder().get());
    Node* n = view ? nodeFor(view) : nullptr;
    GtkWidget* w = n && n->content ? n->content->widget() : nullptr;
    if (!w || !GTK_IS_EDITABLE(w)) return;
    GtkRoot* root = gtk_widget_get_root(w);
    if (!root) return;
    GtkWidget* focus = gtk_root_get_focus(root);
    if (focus && (focus == w || gtk_widget_is_ancestor(focus, w))) return;
    // Only a widget on screen takes the focus: one still fading in gets it at a later update.
    if (gtk_widget_is_sensitive(w) && gtk_widget_is_drawable(w)) gtk_widget_grab_focus(w);
}

void ViewMirror::syncRoots() {
    std::vector<View*> wanted = rootsProvider_();
    for (View* old : std::vector<View*>(roots_))
        if (std::find(wanted.begin(), wanted.end(), old) == wanted.end()) destroyNode(old);
    GtkWidget* prev = nullptr;
    for (View* root : wanted) {
        Node* n = nodeFor(root);
        if (!n) n = &createNode(*root, nullptr);
        if (gtk_widget_get_parent(n->box) != screen_ || gtk_widget_get_prev_sibling(n->box) != prev) {
            if (gtk_widget_get_parent(n->box) && gtk_widget_get_parent(n->box) != screen_)
                gtk_widget_unparent(n->box);
            ViewBox::insertChildAfter(screen_, n->box, prev);
        }
        prev = n->box;
    }
    roots_ = std::move(wanted);
}

ViewMirror::Node& ViewMirror::createNode(View& view, View* parent) {
    auto node = std::make_unique<Node>();
    node->view = &view;
    node->parent = parent;
    node->box = GTK_WIDGET(g_object_ref_sink(ViewBox::create()));
    g_object_set_qdata(G_OBJECT(node->box), viewQuark(), &view);
    gtk_widget_add_css_class(node->box, view.className());
    // The pointer goes where the model's hit testing sends a touch: a view
    // that takes it keeps it from the widgets under it (a dim backdrop, a
    // popup), one that lets it through (a menu's empty corner) does not.
    Node* parentNode = nodeFor(parent);
    auto* web = parentNode && parentNode->provided ? dynamic_cast<WebView*>(parent) : nullptr;
    node->ownScroller = web && web->scrollView().get() == &view;
    if (!node->ownScroller)
        ViewBox::setPointerTest(node->box, [v = &view](Point p) { return v->hitTest(p) != nullptr; });
    if (dynamic_cast<TableViewCell*>(&view)) attachRowKeys(*node);
    for (auto& provider : providers()) {
        if (GtkWidget* w = provider(view)) {
            node->content = ContentAdapter::forWidget(view, w);
            node->provided = true;
            break;
        }
    }
    if (!node->content && !node->ownScroller) node->content = ContentAdapter::forView(view);
    if (node->content) {
        if (GtkWidget* w = node->content->widget()) {
            if (gtk_widget_get_parent(w)) gtk_widget_unparent(w);  // a provided widget shown elsewhere before
            g_object_set_qdata(G_OBJECT(w), viewQuark(), &view);
            ViewBox::insertChildAfter(node->box, w, nullptr);
        }
        node->content->attachToBox(node->box);
    }
    Node& ref = *node;
    nodes_[&view] = std::move(node);
    syncNode(ref);
    reconcileChildren(ref);
    return ref;
}

void ViewMirror::destroyNode(View* view) {
    auto it = nodes_.find(view);
    if (it == nodes_.end()) return;
    std::unique_ptr<Node> node = std::move(it->second);
    nodes_.erase(it);
    dirty_.erase(view);
    for (View* child : node->children) destroyNode(child);
    if (Node* parent = nodeFor(node->parent)) {
        auto& c = parent->children;
        c.erase(std::remove(c.begin(), c.end(), view), c.end());
    }
    node->content.reset();
    ViewBox::setPointerTest(node->box, {});
    if (gtk_widget_get_parent(node->box)) gtk_widget_unparent(node->box);
    g_object_unref(node->box);
}

std::vector<View*> ViewMirror::mirroredChildren(Node& node) const {
    std::vector<View*> out;
    for (const auto& s : node.view->subviews()) out.push_back(s.get());
    if (auto* field = dynamic_cast<TextField*>(node.view)) {
        if (field->isLeftViewVisible()) out.push_back(field->leftView().get());
        if (field->isRightViewVisible()) out.push_back(field->rightView().get());
    }
    return out;
}

void ViewMirror::reconcileChildren(Node& node) {
    std::vector<View*> wanted = mirroredChildren(node);
    for (View* old : std::vector<View*>(node.children))
        if (std::find(wanted.begin(), wanted.end(), old) == wanted.end()) destroyNode(old);
    GtkWidget* prev = node.content ? node.content->widget() : nullptr;
    std::vector<View*> now;
    for (View* child : wanted) {
        Node* c = nodeFor(child);
        if (c && c->parent != node.view) {
            // Moved here from another mirrored view.
            if (Node* old = nodeFor(c->parent)) {
                auto& oc = old->children;
                oc.erase(std::remove(oc.begin(), oc.end(), child), oc.end());
            }
            roots_.erase(std::remove(roots_.begin(), roots_.end(), child), roots_.end());
            c->parent = node.view;
            syncGeometry(*c);
        }
        if (!c) c = &createNode(*child, node.view);
        GtkWidget* parent = gtk_widget_get_parent(c->box);
        if (parent != node.box || gtk_widget_get_prev_sibling(c->box) != prev) {
            if (parent && parent != node.box) gtk_widget_unparent(c->box);
            ViewBox::insertChildAfter(node.box, c->box, prev);
        }
        prev = c->box;
        now.push_back(child);
    }
    node.children = std::move(now);
}

void ViewMirror::syncGeometry(Node& node) {
    View& v = *node.view;
    if (auto side = sideViewFrame(v, node.parent)) {
        ViewBox::placeChild(node.box, *side);
        return;
    }
    const AffineTransform& t = v.transform();
    if (t.isIdentity()) {
        ViewBox::placeChild(node.box, v.presentationFrame());
        return;
    }
    // A turned or scaled view: its frame is only the bounding box; draw the
    // bounds-sized box around the centre with the transform.
    Size s = v.bounds().size;
    Point c = v.center();
    ViewBox::placeChild(node.box, Rect(c.x - s.width / 2, c.y - s.height / 2, s.width, s.height), t);
}

void ViewMirror::syncNode(Node& node) {
    View& v = *node.view;
    syncGeometry(node);
    // A view too transparent to see is gone for the pointer and screen readers too.
    gtk_widget_set_visible(node.box, !v.isHidden() && v.presentationAlpha() >= View::MinimumVisibleAlpha);
    gtk_widget_set_opacity(node.box, std::clamp(v.presentationAlpha(), 0.0, 1.0));
    // A view that takes no touches hides its native widgets from clicks too.
    gtk_widget_set_can_target(node.box, v.isUserInteractionEnabled());
    BoxAppearance a;
    a.background = v.backgroundColor();
    a.pattern = v.backgroundPattern();
    a.cornerRadius = v.cornerRadius();
    a.borderWidth = v.borderWidth();
    a.borderColor = v.borderColor();
    a.clips = v.clipsToBounds();
    a.boundsOrigin = v.bounds().origin;
    ViewBox::setAppearance(node.box, a);
    if (node.content) {
        node.content->refresh(v);
        if (GtkWidget* w = node.content->widget()) ViewBox::fillBox(w, node.content->insets(v));
    }
    if (auto* control = dynamic_cast<Control*>(&v)) syncAccessibility(node, *control);
    // A row takes the keyboard focus: it is announced by what it shows.
    if (dynamic_cast<TableViewCell*>(&v)) {
        std::string name = v.accessibleName();
        if (name != node.accessibleName) {
            gtk_accessible_update_property(GTK_ACCESSIBLE(node.box), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                           name.c_str(), -1);
            node.accessibleName = std::move(name);
        }
    }
    // A label with nothing to say (an empty line of a row) is not announced,
    // nor a view that is no accessibility element.
    if (auto* label = dynamic_cast<Label*>(&v); label || !v.isAccessibilityElement()) {
        const bool silent = !v.isAccessibilityElement() || (label && label->accessibleName().empty());
        if (node.silent != silent) {
            GtkWidget* target = node.content && node.content->widget() ? node.content->widget() : node.box;
            gtk_accessible_update_state(GTK_ACCESSIBLE(target), GTK_ACCESSIBLE_STATE_HIDDEN, silent, -1);
            node.silent = silent;
        }
    }
    // Geometry of children that depends on this view (side views of a field).
    for (View* child : node.children)
        if (Node* c = nodeFor(child); c && sideViewFrame(*child, node.view)) syncGeometry(*c);
}

// Controls are announced by their accessible name (and a slider by its value
// as text); those without text of their own show the name as a tooltip too.
void ViewMirror::syncAccessibility(Node& node, Control& control) {
    GtkWidget* target = node.content && node.content->widget() ? node.content->widget() : node.box;
    std::string name = control.accessibleName();
    if (name != node.accessibleName) {
        gtk_accessible_update_property(GTK_ACCESSIBLE(target), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(),
                                       -1);
        node.accessibleName = std::move(name);
    }
    std::string tip = control.toolTip();
    const bool tipChanged = tip != node.toolTip;
    if (tipChanged) {
        gtk_widget_set_tooltip_text(target, tip.empty() ? nullptr : tip.c_str());
        node.toolTip = std::move(tip);
    }
    std::string value = control.accessibilityValue();
    // GTK 4.8 keeps the value text from the accessibility bus: screen readers
    // read it there as the description, after the name. A tooltip is taken
    // as the description too, so the value goes back over a new one.
    if (value != node.accessibleValue || (tipChanged && !value.empty())) {
        if (value.empty()) {
            gtk_accessible_reset_property(GTK_ACCESSIBLE(target), GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT);
            if (node.toolTip.empty())
                gtk_accessible_reset_property(GTK_ACCESSIBLE(target), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
            else
                gtk_accessible_update_property(GTK_ACCESSIBLE(target), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                               node.toolTip.c_str(), -1);
        } else {
            gtk_accessible_update_property(GTK_ACCESSIBLE(target), GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT,
                                           value.c_str(), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, value.c_str(),
                                           -1);
        }
        node.accessibleValue = std::move(value);
    }
}

void ViewMirror::tapAt(Point screenPoint, int taps) {
    flush();  // hit-test against what is on screen
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) {
        View* root = *it;
        if (root->isHidden() || !root->isUserInteractionEnabled()) continue;
        Rect f = root->frame();
        if (!f.contains(screenPoint)) continue;
        auto* window = dynamic_cast<Window*>(root);
        if (!window) continue;
        std::shared_ptr<View> keep = window->weak_from_this().lock();
        window->sendTap({screenPoint.x - f.x(), screenPoint.y - f.y()}, std::max(1, taps));
        return;
    }
}

bool ViewMirror::panBegan(Point screenStart, Point screenPoint) {
    panCancelled();
    flush();
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) {
        View* root = *it;
        if (root->isHidden() || !root->isUserInteractionEnabled()) continue;
        Rect f = root->frame();
        if (!f.contains(screenStart)) continue;
        auto* window = dynamic_cast<Window*>(root);
        if (!window) continue;
        std::shared_ptr<View> keep = window->weak_from_this().lock();
        if (!window->beginPan({screenStart.x - f.x(), screenStart.y - f.y()},
                              {screenPoint.x - f.x(), screenPoint.y - f.y()}))
            return false;
        panWindow_ = keep;
        panWindowOrigin_ = f.origin;
        return true;
    }
    return false;
}

void ViewMirror::panMoved(Point screenPoint) {
    auto window = std::dynamic_pointer_cast<Window>(panWindow_.lock());
    if (window) window->movePan({screenPoint.x - panWindowOrigin_.x, screenPoint.y - panWindowOrigin_.y});
}

void ViewMirror::panEnded(Point screenPoint) {
    auto window = std::dynamic_pointer_cast<Window>(panWindow_.lock());
    panWindow_.reset();
    if (window) window->endPan({screenPoint.x - panWindowOrigin_.x, screenPoint.y - panWindowOrigin_.y});
}

void ViewMirror::panCancelled() {
    auto window = std::dynamic_pointer_cast<Window>(panWindow_.lock());
    panWindow_.reset();
    if (window) window->cancelPan();
}

// A table's row takes the keyboard focus, so that those who cannot swipe
// have a road to what a swipe does: the Delete key on the row asks the table
// for the Delete confirmation a swipe shows, and the confirmation's button
// then has the focus (Return or Space presses it); Escape takes it back.
void ViewMirror::attachRowKeys(Node& node) {
    gtk_widget_set_focusable(node.box, TRUE);
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(&ViewMirror::onRowKey), this);
    gtk_widget_add_controller(node.box, keys);
}

gboolean ViewMirror::onRowKey(GtkEventControllerKey* keys, guint keyval, guint, GdkModifierType,
                              gpointer self) {
    auto* mirror = static_cast<ViewMirror*>(self);
    GtkWidget* box = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(keys));
    auto* cell = dynamic_cast<TableViewCell*>(mirror->viewForWidget(box));
    auto keep = cell ? cell->weak_from_this().lock() : nullptr;
    auto table = cell ? cell->tableView() : nullptr;
    if (!keep || !table) return FALSE;
    if (keyval == GDK_KEY_Delete || keyval == GDK_KEY_KP_Delete) {
        auto path = table->indexPathForCell(*cell);
        if (!path || !table->swipeToDeleteFromUser(*path)) return FALSE;
        mirror->flush();
        auto confirm = cell->deleteConfirmationButton();
        if (GtkWidget* w = confirm ? mirror->contentWidgetForView(confirm.get()) : nullptr)
            gtk_widget_grab_focus(w);
        return TRUE;
    }
    if (keyval == GDK_KEY_Escape && table->swipedRow() == table->indexPathForCell(*cell)) {
        table->cancelSwipeToDelete();
        mirror->flush();
        if (mirror->widgetForView(cell) == box) gtk_widget_grab_focus(box);
        return TRUE;
    }
    return FALSE;
}

void ViewMirror::onDragBegin(GtkGestureDrag*, double x, double y, gpointer self) {
    auto* mirror = static_cast<ViewMirror*>(self);
    mirror->dragStart_ = {x, y};
    mirror->dragDecided_ = false;
    mirror->dragIsPan_ = false;
}

void ViewMirror::onDragUpdate(GtkGestureDrag* gesture, double dx, double dy, gpointer self) {
    auto* mirror = static_cast<ViewMirror*>(self);
    Point at{mirror->dragStart_.x + dx, mirror->dragStart_.y + dy};
    if (!mirror->dragDecided_) {
        // Within the distance a click allows, the pointer is still clicking.
        int slop = 5;
        if (GtkSettings* settings = gtk_widget_get_settings(mirror->screen_))
            g_object_get(settings, "gtk-double-click-distance", &slop, nullptr);
        if (dx * dx + dy * dy < double(slop) * slop) return;
        mirror->dragDecided_ = true;
        mirror->dragIsPan_ = mirror->panBegan(mirror->dragStart_, at);
        // A pan is no click: claiming the drag stops the click gesture.
        gtk_gesture_set_state(GTK_GESTURE(gesture),
                              mirror->dragIsPan_ ? GTK_EVENT_SEQUENCE_CLAIMED : GTK_EVENT_SEQUENCE_DENIED);
        return;
    }
    if (mirror->dragIsPan_) mirror->panMoved(at);
}

void ViewMirror::onDragEnd(GtkGestureDrag*, double dx, double dy, gpointer self) {
    auto* mirror = static_cast<ViewMirror*>(self);
    if (mirror->dragIsPan_) mirror->panEnded({mirror->dragStart_.x + dx, mirror->dragStart_.y + dy});
    mirror->dragIsPan_ = false;
}

void ViewMirror::onDragCancel(GtkGesture*, GdkEventSequence*, gpointer self) {
    auto* mirror = static_cast<ViewMirror*>(self);
    if (mirror->dragIsPan_) mirror->panCancelled();
    mirror->dragIsPan_ = false;
}

}  // namespace tdl
