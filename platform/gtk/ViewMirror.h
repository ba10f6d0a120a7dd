#pragma once
// Keeps a tree of GTK widgets in step with the view tree: one ViewBox per
// View, a native widget inside it for labels, buttons, fields and the other
// controls, and user input handed back to the model. It holds no behaviour of
// its own: it reflects the model and forwards input.
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/ui/ViewObserver.h"

namespace tdl {

class View;
class Control;
class ContentAdapter;

class ViewMirror : public ViewObserver {
  public:
    // Views that bring their own widget (the web view's engine) are shown
    // with it; the first provider that answers a widget wins. The widget is
    // referenced while shown; the view's own subviews are shown above it.
    using WidgetProvider = std::function<GtkWidget*(View& view)>;
    static void addWidgetProvider(WidgetProvider provider);

    // The top views (windows) are taken from rootsProvider at every update;
    // by default the application's registered windows.
    using RootsProvider = std::function<std::vector<View*>()>;

    // screen: the ViewBox the top views are placed in (not owned). Installs
    // itself as the ViewObserver.
    explicit ViewMirror(GtkWidget* screen, RootsProvider rootsProvider = {});
    ~ViewMirror() override;
    ViewMirror(const ViewMirror&) = delete;
    ViewMirror& operator=(const ViewMirror&) = delete;

    // Applies every pending change now (normally done in an idle callback).
    void flush();
    // Schedules an update (the top views may have changed).
    void setNeedsUpdate();
    // Runs at the start of every update (the shell follows the screen's orientation there).
    void setBeforeUpdate(std::function<void()> fn) { beforeUpdate_ = std::move(fn); }

    // The box shown for view, and its native widget (nullptr when none).
    GtkWidget* widgetForView(const View* view) const;
    GtkWidget* contentWidgetForView(const View* view) const;
    // The view a widget of the mirror stands for (the box or its native widget).
    View* viewForWidget(GtkWidget* widget) const;
    size_t mirroredViewCount() const { return nodes_.size(); }

    // A tap at a point of the screen that no native widget took: handed to the
    // frontmost window there, which hit-tests it in the model.
    void tapAt(Point screenPoint, int taps = 1);

    // A pointer drag on the screen that no native widget took: it went down
    // at start and has moved to point. Handed to the frontmost window at
    // start; true when a pan recogniser there takes it, and the later moves
    // and the end then go to that window.
    bool panBegan(Point screenStart, Point screenPoint);
    void panMoved(Point screenPoint);
    void panEnded(Point screenPoint);
    void panCancelled();

    // ViewObserver
    void notifyChanged(View& view, ViewChange what) override;
    void viewDestroyed(View* view) override;

  private:
    struct Node;
    Node* nodeFor(const View* view) const;
    Node& createNode(View& view, View* parent);
    void destroyNode(View* view);
    void syncRoots();
    void syncNode(Node& node);
    void syncGeometry(Node& node);
    void syncAccessibility(Node& node, Control& control);
    void reconcileChildren(Node& node);
    void syncFocus();
    std::vector<View*> mirroredChildren(Node& node) const;
    static gboolean onIdle(gpointer self);

    GtkWidget* screen_;
    GtkEventController* tapGesture_ = nullptr;
    GtkEventController* dragGesture_ = nullptr;
    // The window a drag under way belongs to, and where it sits on the screen.
    std::weak_ptr<View> panWindow_;
    Point panWindowOrigin_;
    // Pointer drag on the screen: where it went down, whether it moved beyond
    // a click's distance (then it is no tap), and whether it became a pan.
    Point dragStart_;
    bool dragDecided_ = false;
    bool dragIsPan_ = false;
    static void onDragBegin(GtkGestureDrag* gesture, double x, double y, gpointer self);
    static void onDragUpdate(GtkGestureDrag* gesture, double dx, double dy, gpointer self);
    static void onDragEnd(GtkGestureDrag* gesture, double dx, double dy, gpointer self);
    static void onDragCancel(GtkGesture* gesture, GdkEventSequence* sequence, gpointer self);
    void attachRowKeys(Node& node);
    static gboolean onRowKey(GtkEventControllerKey* keys, guint keyval, guint keycode, GdkModifierType state,
                             gpointer self);
    RootsProvider rootsProvider_;
    std::function<void()> beforeUpdate_;
    std::map<const View*, std::unique_ptr<Node>> nodes_;
    std::vector<View*> roots_;
    std::map<View*, unsigned> dirty_;
    unsigned idleSource_ = 0;
    bool flushing_ = false;
};

}  // namespace tdl
