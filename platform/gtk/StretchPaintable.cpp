/*
 * Draws a stretchable image at any size as nine textures cut from its pixels. forImage finds the
 * part edges in points with edges, turns them into pixel rectangles at the image's scale, and
 * copies each rectangle into its own texture through cropped. The snapshot function later works
 * out the same point edges and maps them onto the target size: the caps stay whole and the middle
 * column and row take the rest. The parts, size and caps are set once in forImage and never change
 * after that.
 */
#include "platform/gtk/StretchPaintable.h"

#include <algorithm>

#include "platform/gtk/ContentAdapter.h"
#include "platform/ui/Image.h"

extern "C" {

struct TdlStretchPaintable {
    GObject parent_instance;
    // The nine parts, row by row (nullptr where a part is empty); each is its
    // own texture so that stretching one never blends in its neighbours.
    GdkTexture* parts[9];
    // In points: the image's size and its caps.
    double width, height;
    double left, top;
};

struct TdlStretchPaintableClass {
    GObjectClass parent_class;
};

static void tdl_stretch_paintable_iface_init(GdkPaintableInterface* iface);

G_DEFINE_TYPE_WITH_CODE(TdlStretchPaintable, tdl_stretch_paintable, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GDK_TYPE_PAINTABLE, tdl_stretch_paintable_iface_init))

// Column or row edges of the parts in the image (points): the caps are
// right = width - left - 1 and bottom = height - top - 1; a zero cap
// stretches the whole axis.
static void edges(double size, double cap, double out[4]) {
    // far is the far cap. Example: size 20 with cap 5 gives far 14 and edges {0, 5, 6, 20}, so a
    // 1-point middle sits between a 5-point cap and a 14-point cap. A zero cap gives {0, 0, size,
    // size}, which is all middle.
    double far = cap > 0 ? std::max(0.0, size - cap - 1) : 0;
    out[0] = 0;
    out[1] = std::min(cap, size);
    // The max keeps the edges in order when the cap is wider than the whole side.
    out[2] = std::max(out[1], size - far);
    out[3] = size;
}

static void tdl_stretch_paintable_snapshot(GdkPaintable* paintable, GdkSnapshot* gdkSnapshot, double w,
                                           double h) {
    auto* self = reinterpret_cast<TdlStretchPaintable*>(paintable);
    auto* snapshot = GTK_SNAPSHOT(gdkSnapshot);
    double xs[4], ys[4];
    edges(self->width, self->left, xs);
    edges(self->height, self->top, ys);
    // Caps keep their size unless the target is smaller than both together.
    double capsX = xs[1] + (xs[3] - xs[2]), capsY = ys[1] + (ys[3] - ys[2]);
    // Example: caps of 5 and 14 (capsX 19) drawn 10 wide give fx 10/19, so the caps shrink to
    // about 2.63 and 7.37 and the middle to nothing. Drawn 40 wide, fx stays 1 and the middle runs
    // from 5 to 26.
    double fx = capsX > w ? w / capsX : 1.0, fy = capsY > h ? h / capsY : 1.0;
    const double dxs[4] = {0, xs[1] * fx, w - (xs[3] - xs[2]) * fx, w};
    const double dys[4] = {0, ys[1] * fy, h - (ys[3] - ys[2]) * fy, h};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            GdkTexture* part = self->parts[row * 3 + col];
            double dw = dxs[col + 1] - dxs[col], dh = dys[row + 1] - dys[row];
            // This skips parts with no pixels and parts squeezed to zero width or height.
            if (!part || dw <= 0 || dh <= 0) continue;
            graphene_rect_t r = GRAPHENE_RECT_INIT(static_cast<float>(dxs[col]), static_cast<float>(dys[row]),
                                                   static_cast<float>(dw), static_cast<float>(dh));
            gtk_snapshot_append_texture(snapshot, part, &r);
        }
    }
}

static int tdl_stretch_paintable_width(GdkPaintable* p) {
    // Rounds the point size to the nearest whole number for GTK's integer intrinsic size.
    return static_cast<int>(reinterpret_cast<TdlStretchPaintable*>(p)->width + 0.5);
}
static int tdl_stretch_paintable_height(GdkPaintable* p) {
    return static_cast<int>(reinterpret_cast<TdlStretchPaintable*>(p)->height + 0.5);
}
static GdkPaintableFlags tdl_stretch_paintable_flags(GdkPaintable*) {
    // The parts and sizes never change after forImage, so nothing ever needs to be invalidated.
    return static_cast<GdkPaintableFlags>(GDK_PAINTABLE_STATIC_SIZE | GDK_PAINTABLE_STATIC_CONTENTS);
}

static void tdl_stretch_paintable_iface_init(GdkPaintableInterface* iface) {
    iface->snapshot = tdl_stretch_paintable_snapshot;
    iface->get_intrinsic_width = tdl_stretch_paintable_width;
    iface->get_intrinsic_height = tdl_stretch_paintable_height;
    iface->get_flags = tdl_stretch_paintable_flags;
}

static void tdl_stretch_paintable_finalize(GObject* object) {
    auto* self = reinterpret_cast<TdlStretchPaintable*>(object);
    // The paintable holds the one reference that cropped gave each part.
    for (GdkTexture* part : self->parts)
        if (part) g_object_unref(part);
    G_OBJECT_CLASS(tdl_stretch_paintable_parent_class)->finalize(object);
}

static void tdl_stretch_paintable_class_init(TdlStretchPaintableClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tdl_stretch_paintable_finalize;
}

static void tdl_stretch_paintable_init(TdlStretchPaintable* self) {
    for (GdkTexture*& part : self->parts) part = nullptr;
    self->width = self->height = 0;
    self->left = self->top = 0;
}

}  // extern "C"

namespace tdl::StretchPaintable {

namespace {
// The pixels (x, y, w, h) of the image as a texture of their own.
GdkTexture* cropped(const Image& image, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return nullptr;
    const auto& px = image.rgba();
    // The bytes start at the part's first pixel. The length stops after the last row's w pixels,
    // not a full stride, so a part at the bottom-right corner reads nothing past the buffer.
    // g_bytes_new copies them.
    GBytes* bytes =
        g_bytes_new(px.data() + static_cast<size_t>(y) * image.stride() + static_cast<size_t>(x) * 4,
                    static_cast<gsize>(h - 1) * image.stride() + static_cast<gsize>(w) * 4);
    GdkTexture* t =
        gdk_memory_texture_new(w, h, GDK_MEMORY_R8G8B8A8, bytes, static_cast<gsize>(image.stride()));
    g_bytes_unref(bytes);
    return t;
}
}  // namespace

GdkPaintable* forImage(const std::shared_ptr<Image>& image) {
    GdkTexture* texture = textureForImage(image);
    if (!texture) return nullptr;
    // A plain image comes back as the texture itself, with a reference added for the caller.
    if (!image->isStretchable()) return GDK_PAINTABLE(g_object_ref(texture));
    auto* p = static_cast<TdlStretchPaintable*>(g_object_new(tdl_stretch_paintable_get_type(), nullptr));
    p->width = image->size().width;
    p->height = image->size().height;
    p->left = image->leftCapWidth();
    p->top = image->topCapHeight();
    double xs[4], ys[4];
    edges(p->width, p->left, xs);
    edges(p->height, p->top, ys);
    const double scale = image->scale();
    auto pixel = [&](double points, int limit) {
        // Converts points to pixels at the image's scale and clamps them inside the pixel size.
        // Example: scale 2 and edges {0, 5, 6, 20} give pixel columns {0, 10, 12, 40}.
        return std::clamp(static_cast<int>(points * scale + 0.5), 0, limit);
    };
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            int x0 = pixel(xs[col], image->pixelWidth()), x1 = pixel(xs[col + 1], image->pixelWidth());
            int y0 = pixel(ys[row], image->pixelHeight()), y1 = pixel(ys[row + 1], image->pixelHeight());
            // A part with no pixels is left nullptr.
            p->parts[row * 3 + col] = cropped(*image, x0, y0, x1 - x0, y1 - y0);
        }
    }
    return GDK_PAINTABLE(p);
}

}  // namespace tdl::StretchPaintable
