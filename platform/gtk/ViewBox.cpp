/*
 * Implements the GTK widget behind tdl::ViewBox: a GtkWidget subclass whose instance holds a
 * heap-allocated Extra with the appearance, natural size, pointer rules and last allocated size.
 * placeChild and fillBox attach a Placement to each child as object data, and size_allocate reads
 * it to give the child either its frame (shifted by the bounds origin and turned around its
 * centre) or the box's area minus insets. snapshot draws the background, the tiled pattern, the
 * children under an optional clip, and then the border. The setters in tdl::ViewBox change Extra
 * and queue a resize, reallocation or redraw, depending on which field changed.
 */
#include "platform/gtk/ViewBox.h"

#include <algorithm>
#include <memory>

#include "platform/gtk/ContentAdapter.h"
#include "platform/ui/Image.h"

namespace tdl {

namespace {

// fill selects the inset layout; frame and transform are kept but ignored while it is set, and
// insets are ignored while it is clear.
struct Placement {
    bool fill = false;
    Rect frame;
    AffineTransform transform;
    EdgeInsets insets;
};

// The quark is looked up once and cached in the static.
GQuark placementQuark() {
    static GQuark q = g_quark_from_static_string("tdl-placement");
    return q;
}

Placement* placementOf(GtkWidget* child) {
    return static_cast<Placement*>(g_object_get_qdata(G_OBJECT(child), placementQuark()));
}

// Created on first use. GObject deletes it through the destroy notify when the child is finalized,
// so children never share or leak a Placement.
Placement& ensurePlacement(GtkWidget* child) {
    if (auto* p = placementOf(child)) return *p;
    auto* p = new Placement();
    g_object_set_qdata_full(G_OBJECT(child), placementQuark(), p,
                            [](gpointer d) { delete static_cast<Placement*>(d); });
    return *p;
}

// allocated is the last size GTK gave the box. It is compared on each allocation, so onResize runs
// only when the size differs from the previous one.
struct Extra {
    BoxAppearance appearance;
    Size natural;
    bool pickable = false;
    std::function<bool(tdl::Point)> takesPointer;
    std::function<void(Size)> onResize;
    Size allocated;
};

}  // namespace

}  // namespace tdl

extern "C" {

struct TdlViewBox {
    GtkWidget parent_instance;
    tdl::Extra* extra;
};

struct TdlViewBoxClass {
    GtkWidgetClass parent_class;
};

G_DEFINE_TYPE(TdlViewBox, tdl_view_box, GTK_TYPE_WIDGET)

static void tdl_view_box_dispose(GObject* object) {
    GtkWidget* w = GTK_WIDGET(object);
    while (GtkWidget* child = gtk_widget_get_first_child(w)) gtk_widget_unparent(child);
    G_OBJECT_CLASS(tdl_view_box_parent_class)->dispose(object);
}

static void tdl_view_box_finalize(GObject* object) {
    // tdl_view_box_init allocates extra for every instance, so every other function can read it
    // without a null check.
    delete reinterpret_cast<TdlViewBox*>(object)->extra;
    G_OBJECT_CLASS(tdl_view_box_parent_class)->finalize(object);
}

// The minimum is always 0, so GTK may shrink the box freely. The natural size is rounded to the
// nearest pixel and clamped at 0: 320.4 gives 320 and 320.5 gives 321. The for_size argument is
// ignored.
static void tdl_view_box_measure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum,
                                 int* natural, int* minBaseline, int* natBaseline) {
    auto* self = reinterpret_cast<TdlViewBox*>(widget);
    *minimum = 0;
    double n =
        orientation == GTK_ORIENTATION_HORIZONTAL ? self->extra->natural.width : self->extra->natural.height;
    *natural = std::max(0, static_cast<int>(n + 0.5));
    *minBaseline = *natBaseline = -1;
}

static void tdl_view_box_size_allocate(GtkWidget* widget, int width, int height, int) {
    auto* self = reinterpret_cast<TdlViewBox*>(widget);
    // Repeated allocations at 800×600 call the handler only once, on the first of them.
    if (tdl::Size now{double(width), double(height)}; !(now == self->extra->allocated)) {
        self->extra->allocated = now;
        if (self->extra->onResize) self->extra->onResize(now);
    }
    // The bounds origin applies only to children placed at a frame. Filling children stay fixed
    // like a background.
    const tdl::Point origin = self->extra->appearance.boundsOrigin;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (!gtk_widget_should_layout(child)) continue;
        // GTK wants every child measured before it is allocated; we place it at
        // the model's size whatever it would have liked.
        int ignoredMin = 0, ignoredNat = 0;
        gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &ignoredMin, &ignoredNat, nullptr, nullptr);
        gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, &ignoredMin, &ignoredNat, nullptr, nullptr);
        tdl::Placement* p = tdl::placementOf(child);
        // A child that never got a Placement fills the box with no insets. For example, a 200×100
        // box with insets of 10 on the left and right and 5 on the top and bottom gives a 180×90
        // child at (10,5). Insets larger than the box clamp the size to 0.
        if (!p || p->fill) {
            tdl::EdgeInsets in = p ? p->insets : tdl::EdgeInsets{};
            int w = std::max(0, static_cast<int>(width - in.left - in.right));
            int h = std::max(0, static_cast<int>(height - in.top - in.bottom));
            graphene_point_t at =
                GRAPHENE_POINT_INIT(static_cast<float>(in.left), static_cast<float>(in.top));
            gtk_widget_allocate(child, w, h, -1, gsk_transform_translate(nullptr, &at));
            continue;
        }
        const tdl::Rect& f = p->frame;
        // The size is rounded to whole pixels, while the position stays fractional. A frame
        // (50,30,100,40) with bounds origin (0,20) lands at (50,10) with size 100×40.
        int w = std::max(0, static_cast<int>(f.width() + 0.5));
        int h = std::max(0, static_cast<int>(f.height() + 0.5));
        graphene_point_t at =
            GRAPHENE_POINT_INIT(static_cast<float>(f.x() - origin.x), static_cast<float>(f.y() - origin.y));
        GskTransform* t = gsk_transform_translate(nullptr, &at);
        // The matrix is applied about the child's centre: move to the centre, transform, then move
        // back. A 100×40 child turns around (50,20) in its own coordinates, so its centre stays
        // where the frame puts it.
        if (!p->transform.isIdentity()) {
            const tdl::AffineTransform& a = p->transform;
            graphene_point_t c =
                GRAPHENE_POINT_INIT(static_cast<float>(f.width() / 2), static_cast<float>(f.height() / 2));
            graphene_point_t back = GRAPHENE_POINT_INIT(-c.x, -c.y);
            graphene_matrix_t m;
            graphene_matrix_init_from_2d(&m, a.a, a.b, a.c, a.d, a.tx, a.ty);
            t = gsk_transform_translate(t, &c);
            t = gsk_transform_matrix(t, &m);
            t = gsk_transform_translate(t, &back);
        }
        gtk_widget_allocate(child, w, h, -1, t);
    }
}

static graphene_rect_t boundsRect(GtkWidget* widget) {
    return GRAPHENE_RECT_INIT(0, 0, static_cast<float>(gtk_widget_get_width(widget)),
                              static_cast<float>(gtk_widget_get_height(widget)));
}

static GdkRGBA toRGBA(const tdl::Color& c) {
    return GdkRGBA{static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                   static_cast<float>(c.a)};
}

static void tdl_view_box_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    auto* self = reinterpret_cast<TdlViewBox*>(widget);
    const tdl::BoxAppearance& a = self->extra->appearance;
    graphene_rect_t rect = boundsRect(widget);
    GskRoundedRect rounded;
    // A negative radius is treated as 0, and round stays false. The same rounded rectangle shapes
    // the background, the pattern, the clip and the border.
    gsk_rounded_rect_init_from_rect(&rounded, &rect, static_cast<float>(std::max(0.0, a.cornerRadius)));
    const bool round = a.cornerRadius > 0;

    if (!a.background.isClear()) {
        GdkRGBA bg = toRGBA(a.background);
        if (round) gtk_snapshot_push_rounded_clip(snapshot, &rounded);
        gtk_snapshot_append_color(snapshot, &bg, &rect);
        if (round) gtk_snapshot_pop(snapshot);
    }
    // The pattern is skipped when it gives no texture or has a zero-sized tile. push_repeat tiles
    // tileRect across the whole box, starting at its top left corner.
    if (a.pattern) {
        tdl::Size tile = a.pattern->size();
        if (GdkTexture* texture = tdl::textureForImage(a.pattern);
            texture && tile.width > 0 && tile.height > 0) {
            graphene_rect_t tileRect =
                GRAPHENE_RECT_INIT(0, 0, static_cast<float>(tile.width), static_cast<float>(tile.height));
            if (round) gtk_snapshot_push_rounded_clip(snapshot, &rounded);
            gtk_snapshot_push_repeat(snapshot, &rect, &tileRect);
            gtk_snapshot_append_texture(snapshot, texture, &tileRect);
            gtk_snapshot_pop(snapshot);
            if (round) gtk_snapshot_pop(snapshot);
        }
    }
    // Only the children are inside this clip. The border is appended after the pop, so it is drawn
    // over the children and is never clipped away.
    if (a.clips) {
        if (round)
            gtk_snapshot_push_rounded_clip(snapshot, &rounded);
        else
            gtk_snapshot_push_clip(snapshot, &rect);
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        gtk_widget_snapshot_child(widget, child, snapshot);
    if (a.clips) gtk_snapshot_pop(snapshot);
    if (a.borderWidth > 0 && !a.borderColor.isClear()) {
        float bw = static_cast<float>(a.borderWidth);
        const float widths[4] = {bw, bw, bw, bw};
        GdkRGBA bc = toRGBA(a.borderColor);
        const GdkRGBA colors[4] = {bc, bc, bc, bc};
        gtk_snapshot_append_border(snapshot, &rounded, widths, colors);
    }
}

// The parent's check first limits hits to the box's area. pickable then wins over takesPointer. A
// point (10,10) in a box with bounds origin (0,200) asks takesPointer about (10,210).
static gboolean tdl_view_box_contains(GtkWidget* widget, double x, double y) {
    auto* self = reinterpret_cast<TdlViewBox*>(widget);
    if (!GTK_WIDGET_CLASS(tdl_view_box_parent_class)->contains(widget, x, y)) return FALSE;
    if (self->extra->pickable) return TRUE;
    if (!self->extra->takesPointer) return FALSE;
    const tdl::Point origin = self->extra->appearance.boundsOrigin;
    return self->extra->takesPointer({x + origin.x, y + origin.y});
}

static void tdl_view_box_class_init(TdlViewBoxClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->dispose = tdl_view_box_dispose;
    object->finalize = tdl_view_box_finalize;
    GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
    widget->measure = tdl_view_box_measure;
    widget->size_allocate = tdl_view_box_size_allocate;
    widget->snapshot = tdl_view_box_snapshot;
    widget->contains = tdl_view_box_contains;
    // Stylesheets select these boxes by the node name tdlview.
    gtk_widget_class_set_css_name(widget, "tdlview");
}

static void tdl_view_box_init(TdlViewBox* self) {
    self->extra = new tdl::Extra();
}

}  // extern "C"

namespace tdl::ViewBox {

GtkWidget* create() {
    return GTK_WIDGET(g_object_new(tdl_view_box_get_type(), nullptr));
}

bool isBox(GtkWidget* widget) {
    // A null widget gives false. The other functions in this namespace cast without checking, so
    // their box must be a TdlViewBox.
    return widget && G_TYPE_CHECK_INSTANCE_TYPE(widget, tdl_view_box_get_type());
}

void setAppearance(GtkWidget* box, const BoxAppearance& appearance) {
    auto* self = reinterpret_cast<TdlViewBox*>(box);
    BoxAppearance& current = self->extra->appearance;
    // An unchanged appearance queues nothing.
    if (current == appearance) return;
    const bool moved = !(current.boundsOrigin == appearance.boundsOrigin);
    current = appearance;
    // Children outside a clipping view must not take clicks either.
    gtk_widget_set_overflow(box, appearance.clips ? GTK_OVERFLOW_HIDDEN : GTK_OVERFLOW_VISIBLE);
    // Only a changed bounds origin moves the children, so only then is a new allocation needed.
    // Every other field just needs a redraw.
    if (moved) gtk_widget_queue_allocate(box);
    gtk_widget_queue_draw(box);
}

BoxAppearance appearance(GtkWidget* box) {
    return reinterpret_cast<TdlViewBox*>(box)->extra->appearance;
}

void setNaturalSize(GtkWidget* box, Size size) {
    reinterpret_cast<TdlViewBox*>(box)->extra->natural = size;
    // The new size is read only by measure, so a resize is queued to measure the box again.
    gtk_widget_queue_resize(box);
}

void setResizeHandler(GtkWidget* box, std::function<void(Size)> handler) {
    // Nothing is queued here. The handler first runs at the next allocation whose size differs
    // from the last one.
    reinterpret_cast<TdlViewBox*>(box)->extra->onResize = std::move(handler);
}

void setPickable(GtkWidget* box, bool pickable) {
    // This is read at the next contains query, so no redraw is needed.
    reinterpret_cast<TdlViewBox*>(box)->extra->pickable = pickable;
}

void setPointerTest(GtkWidget* box, std::function<bool(Point)> takesPointer) {
    reinterpret_cast<TdlViewBox*>(box)->extra->takesPointer = std::move(takesPointer);
}

void placeChild(GtkWidget* child, Rect frame, const AffineTransform& transform) {
    Placement& p = ensurePlacement(child);
    // An unchanged placement queues nothing, but switching from fill to a frame always does.
    if (!p.fill && p.frame == frame && p.transform == transform) return;
    p.fill = false;
    p.frame = frame;
    p.transform = transform;
    // The parent is queued, because the parent's size_allocate places the child. A child without a
    // parent keeps its placement until insertChildAfter queues the box that receives it.
    if (GtkWidget* parent = gtk_widget_get_parent(child)) gtk_widget_queue_allocate(parent);
}

void fillBox(GtkWidget* child, EdgeInsets insets) {
    Placement& p = ensurePlacement(child);
    if (p.fill && p.insets == insets) return;
    p.fill = true;
    p.insets = insets;
    if (GtkWidget* parent = gtk_widget_get_parent(child)) gtk_widget_queue_allocate(parent);
}

Rect childFrame(GtkWidget* child) {
    Placement* p = placementOf(child);
    // A child that fills the box, or that was never placed, gives the zero rectangle.
    return p && !p->fill ? p->frame : Rect{};
}

void insertChildAfter(GtkWidget* box, GtkWidget* child, GtkWidget* after) {
    // With after null, the child becomes the first child, drawn beneath its siblings. A child
    // already in box is only moved.
    gtk_widget_insert_after(child, box, after);
    // The new or moved child gets its Placement applied at the next allocation.
    gtk_widget_queue_allocate(box);
}

}  // namespace tdl::ViewBox
