/*
 * Wraps a cairo context with its own stack of drawing states carrying alpha, fill and stroke
 * colours, image masks and a transparency-layer flag. Each save or beginTransparencyLayer pushes
 * one State along with a cairo save or group, and restore or endTransparencyLayer pops both; the
 * destructor unwinds whatever is left. Drawing calls apply the state alpha to their source and
 * render through paint(), which composites through every active mask. Text is laid out with Pango;
 * images and masks become cairo surfaces on each call.
 */
#include "platform/ui/GraphicsContext.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/PangoFont.h"

namespace tdl {

namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const {
        if (s) cairo_surface_destroy(s);
    }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

struct PatternDeleter {
    void operator()(cairo_pattern_t* p) const {
        if (p) cairo_pattern_destroy(p);
    }
};
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternDeleter>;

struct LayoutDeleter {
    void operator()(PangoLayout* l) const {
        if (l) g_object_unref(l);
    }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

// Rounded c*a/255. Example: c 200 with a 128 gives (25600 + 127) / 255 = 100.
uint8_t premultiply(uint8_t c, uint8_t a) {
    return static_cast<uint8_t>((c * a + 127) / 255);
}

// Cairo's premultiplied, native-endian ARGB copy of an image's straight RGBA pixels.
SurfacePtr surfaceForImage(const Image& image) {
    // Each pixel is written as one uint32, alpha in the top byte and the premultiplied colour
    // below, so native endianness comes out right. Rows are addressed by cairo's stride on one
    // side and the image's stride on the other.
    const int w = image.pixelWidth(), h = image.pixelHeight();
    SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    // Returns null when cairo cannot create the surface, and the callers then draw nothing.
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    // Cairo requires a flush before its pixel data is written directly and mark_dirty afterwards.
    cairo_surface_flush(s.get());
    unsigned char* data = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    const auto& px = image.rgba();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        const uint8_t* src = px.data() + size_t(y) * size_t(image.stride());
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = src + size_t(x) * 4;
            const uint8_t a = p[3];
            row[x] = uint32_t(a) << 24 | uint32_t(premultiply(p[0], a)) << 16 |
                     uint32_t(premultiply(p[1], a)) << 8 | premultiply(p[2], a);
        }
    }
    cairo_surface_mark_dirty(s.get());
    return s;
}

// An alpha-only copy of a mask image: its grey level when it is opaque, else its alpha.
SurfacePtr alphaSurfaceForMask(const Image& mask) {
    const int w = mask.pixelWidth(), h = mask.pixelHeight();
    SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    const auto& px = mask.rgba();
    // One pixel with alpha below 255 switches the whole mask to alpha mode; a fully opaque image
    // uses its luma. Example: opaque pure red gives (76245 + 500) / 1000 = 76.
    bool hasAlpha = false;
    for (size_t i = 3; i < px.size(); i += 4)
        if (px[i] != 255) {
            hasAlpha = true;
            break;
        }
    cairo_surface_flush(s.get());
    unsigned char* data = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = px.data() + size_t(y) * size_t(mask.stride());
        unsigned char* row = data + size_t(y) * size_t(stride);
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = src + size_t(x) * 4;
            // Rec. 601 luma, as grey colour spaces weigh it.
            row[x] = hasAlpha
                         ? p[3]
                         : static_cast<unsigned char>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
        }
    }
    cairo_surface_mark_dirty(s.get());
    return s;
}

void addStops(cairo_pattern_t* pattern, const Gradient& gradient, double alpha) {
    for (const auto& stop : gradient.stops) {
        const Color& c = stop.color;
        // Locations are clamped to 0..1, and each stop's alpha is scaled by the state alpha.
        // Example: stop alpha 0.5 under setAlpha(0.4) gives 0.2.
        cairo_pattern_add_color_stop_rgba(pattern, std::clamp(stop.location, 0.0, 1.0), c.r, c.g, c.b,
                                          std::clamp(c.a * alpha, 0.0, 1.0));
    }
}

PangoAlignment toPango(TextAlignment a) {
    switch (a) {
        case TextAlignment::Center:
            return PANGO_ALIGN_CENTER;
        case TextAlignment::Right:
            return PANGO_ALIGN_RIGHT;
        default:
            return PANGO_ALIGN_LEFT;
    }
}

// A layout of text in font, wrapped or truncated to width and height (0 = unbounded).
LayoutPtr makeLayout(cairo_t* cr, std::string_view text, const Font& font, double width, double height,
                     LineBreakMode mode) {
    // Widths and heights are handed to Pango in PANGO_SCALE units. WORD_CHAR wraps at words but
    // still breaks a word longer than the width.
    LayoutPtr layout(pango_cairo_create_layout(cr));
    PangoFontDescriptionPtr desc = pangoFontDescription(font);
    pango_layout_set_font_description(layout.get(), desc.get());
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    const bool bounded = width > 0;
    switch (mode) {
        case LineBreakMode::WordWrap:
            pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
            break;
        case LineBreakMode::CharacterWrap:
            pango_layout_set_wrap(layout.get(), PANGO_WRAP_CHAR);
            break;
        case LineBreakMode::Clip:
            break;
        case LineBreakMode::TruncateHead:
            pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_START);
            break;
        case LineBreakMode::TruncateTail:
            pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
            break;
        case LineBreakMode::TruncateMiddle:
            pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_MIDDLE);
            break;
    }
    // Clip sets no width here, so it is measured at its natural width; drawText sets the width
    // itself.
    if (bounded && mode != LineBreakMode::Clip)
        pango_layout_set_width(layout.get(), int(width * PANGO_SCALE));
    // Truncating modes drop the lines past the height and mark the last one shown.
    if (height > 0) pango_layout_set_height(layout.get(), int(height * PANGO_SCALE));
    return layout;
}

Size layoutSize(PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    // Logical extents are in Pango units; dividing by PANGO_SCALE gives points.
    return {double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
}

}  // namespace

// A grey-scale mask fixed in the user space that was current when it was set.
struct GraphicsContext::Mask {
    // Held through shared pointers, so states copied by save share a mask without duplicating its
    // pixels.
    SurfacePtr surface;
    PatternPtr pattern;
    // Snapshot of the current transform at clipToMask; rect is in that same user space.
    cairo_matrix_t userToDevice;
    Rect rect;
};

// Takes its own reference to the cairo context. The save lets the destructor return the caller's
// cairo state, and the first State is the base level, which restore never pops.
GraphicsContext::GraphicsContext(cairo_t* cr) : cr_(cairo_reference(cr)) {
    cairo_save(cr_);
    cairo_new_path(cr_);
    states_.emplace_back();
}

GraphicsContext::~GraphicsContext() {
    while (states_.size() > 1) popLevel();
    cairo_restore(cr_);
    cairo_destroy(cr_);
}

// ------------------------------------------------------------------ state

void GraphicsContext::save() {
    State copy = state();
    // A save inside a layer is a plain level, so restore may pop it.
    copy.layer = false;
    states_.push_back(std::move(copy));
    cairo_save(cr_);
}

void GraphicsContext::restore() {
    // Never pops the base level and refuses a layer level; a layer closes only through
    // endTransparencyLayer.
    if (states_.size() <= 1 || state().layer) return;
    states_.pop_back();
    cairo_restore(cr_);
}

void GraphicsContext::popLevel() {
    if (state().layer)
        endTransparencyLayer();
    else
        restore();
}

void GraphicsContext::translate(double dx, double dy) {
    cairo_translate(cr_, dx, dy);
}

void GraphicsContext::scale(double sx, double sy) {
    if (sx == 0 || sy == 0) return;  // a singular transform would poison the context
    cairo_scale(cr_, sx, sy);
}

void GraphicsContext::rotate(double radians) {
    cairo_rotate(cr_, radians);
}

void GraphicsContext::concat(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_matrix_t probe = m;
    // The inverse is tried on a copy, and a singular matrix is skipped for the same reason as in
    // scale.
    if (cairo_matrix_invert(&probe) != CAIRO_STATUS_SUCCESS) return;
    cairo_transform(cr_, &m);
}

void GraphicsContext::setAlpha(double alpha) {
    // Alpha lives in the State, not in cairo. It is applied per draw through setSource, addStops,
    // drawImage and layer compositing.
    state().alpha = std::clamp(alpha, 0.0, 1.0);
}

void GraphicsContext::setLineWidth(double width) {
    cairo_set_line_width(cr_, std::max(0.0, width));
}

void GraphicsContext::setLineCap(LineCap cap) {
    cairo_set_line_cap(cr_, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                            : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
}

void GraphicsContext::setLineJoin(LineJoin join) {
    cairo_set_line_join(cr_, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                             : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                       : CAIRO_LINE_JOIN_MITER);
}

void GraphicsContext::setLineDash(const std::vector<double>& lengths, double phase) {
    // Cairo turns dashing off when given an empty list.
    cairo_set_dash(cr_, lengths.data(), static_cast<int>(lengths.size()), phase);
}

void GraphicsContext::setSource(Color c) {
    cairo_set_source_rgba(cr_, c.r, c.g, c.b, std::clamp(c.a * state().alpha, 0.0, 1.0));
}

template <typename Fn>
void GraphicsContext::paint(Fn&& draw) {
    // Without masks the drawing goes straight to the target.
    const auto& masks = state().masks;
    if (masks.empty()) {
        draw();
        return;
    }
    // Pushes one group per mask, so the drawing lands in the innermost group.
    for (size_t i = 0; i < masks.size(); ++i) cairo_push_group(cr_);
    draw();
    // Pops innermost first: masks[n-1] is applied first and masks[0] last, onto the real target.
    // Each mask is applied in its own saved transform and clipped to its rect, so the area outside
    // the rect is dropped.
    for (size_t i = masks.size(); i-- > 0;) {
        const Mask& m = *masks[i];
        cairo_pop_group_to_source(cr_);
        cairo_save(cr_);
        cairo_set_matrix(cr_, &m.userToDevice);
        cairo_rectangle(cr_, m.rect.x(), m.rect.y(), m.rect.width(), m.rect.height());
        cairo_clip(cr_);
        cairo_mask(cr_, m.pattern.get());
        cairo_restore(cr_);
    }
}

// ------------------------------------------------------------------ paths

void GraphicsContext::beginPath() {
    cairo_new_path(cr_);
}

void GraphicsContext::moveTo(Point p) {
    cairo_move_to(cr_, p.x, p.y);
}

void GraphicsContext::lineTo(Point p) {
    cairo_line_to(cr_, p.x, p.y);
}

void GraphicsContext::curveTo(Point c1, Point c2, Point end) {
    cairo_curve_to(cr_, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
}

void GraphicsContext::quadCurveTo(Point c, Point end) {
    // With no current point the start is taken as c. Cairo then begins the curve at its first
    // control point, which is c.
    double x0 = c.x, y0 = c.y;
    if (cairo_has_current_point(cr_)) cairo_get_current_point(cr_, &x0, &y0);
    // The cubic with the same shape as the quadratic.
    cairo_curve_to(cr_, x0 + 2.0 / 3.0 * (c.x - x0), y0 + 2.0 / 3.0 * (c.y - y0),
                   end.x + 2.0 / 3.0 * (c.x - end.x), end.y + 2.0 / 3.0 * (c.y - end.y), end.x, end.y);
}

void GraphicsContext::addArc(Point center, double radius, double startAngle, double endAngle,
                             bool clockwise) {
    // In cairo's y-down space, increasing angles run clockwise on screen, which is the direction
    // cairo_arc follows.
    if (clockwise)
        cairo_arc(cr_, center.x, center.y, radius, startAngle, endAngle);
    else
        cairo_arc_negative(cr_, center.x, center.y, radius, startAngle, endAngle);
}

void GraphicsContext::closePath() {
    cairo_close_path(cr_);
}

void GraphicsContext::addRect(Rect r) {
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
}

void GraphicsContext::addRoundedRect(Rect r, double radius) {
    // Radius is clamped to half the shorter side; example: 100 by 20 with radius 15 gives 10. The
    // corners are traced clockwise from the top right.
    radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (radius <= 0) {
        addRect(r);
        return;
    }
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, x + w - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr_, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    cairo_arc(cr_, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr_, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
}

void GraphicsContext::addEllipse(Rect r) {
    // An empty or negative rect adds nothing. The scale applies only while the path is built,
    // because cairo stores the path in device space, so it does not distort the stroke.
    if (r.width() <= 0 || r.height() <= 0) return;
    cairo_save(cr_);
    cairo_translate(cr_, r.x() + r.width() / 2, r.y() + r.height() / 2);
    cairo_scale(cr_, r.width() / 2, r.height() / 2);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr_);
    cairo_restore(cr_);
}

void GraphicsContext::fillPath(FillRule rule) {
    cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    setSource(state().fill);
    paint([this] { cairo_fill(cr_); });
    // Clears the path, so the next shape starts fresh; strokePath does the same.
    cairo_new_path(cr_);
}

void GraphicsContext::strokePath() {
    setSource(state().stroke);
    paint([this] { cairo_stroke(cr_); });
    cairo_new_path(cr_);
}

void GraphicsContext::clip(FillRule rule) {
    cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    // Cairo's clip consumes the current path.
    cairo_clip(cr_);
}

// ------------------------------------------------------------------ shapes

void GraphicsContext::fillRect(Rect r) {
    cairo_new_path(cr_);
    addRect(r);
    fillPath();
}

void GraphicsContext::strokeRect(Rect r) {
    cairo_new_path(cr_);
    addRect(r);
    strokePath();
}

// Sets pixels to transparent regardless of state alpha and masks; the save keeps the CLEAR
// operator from leaking.
void GraphicsContext::clearRect(Rect r) {
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void GraphicsContext::clipToRect(Rect r) {
    cairo_new_path(cr_);
    addRect(r);
    cairo_clip(cr_);
}

void GraphicsContext::clipToMask(const Image& mask, Rect rect) {
    if (mask.pixelWidth() <= 0 || mask.pixelHeight() <= 0 || rect.width() <= 0 || rect.height() <= 0) {
        // Clipping to an empty rect makes all later drawing at this level invisible.
        clipToRect(Rect());  // an empty mask lets nothing through
        return;
    }
    auto m = std::make_shared<Mask>();
    m->surface = alphaSurfaceForMask(mask);
    if (!m->surface) return;
    m->pattern.reset(cairo_pattern_create_for_surface(m->surface.get()));
    // Stretched over rect; the edge pixels continue to its edges (the rect clips the rest).
    cairo_matrix_t toMask;
    // The pattern matrix maps user space to mask pixels. Example: a 100-pixel-wide mask over x 50
    // with width 200 maps user x 150 to pixel (150 - 50) * 0.5 = 50.
    cairo_matrix_init_scale(&toMask, mask.pixelWidth() / rect.width(), mask.pixelHeight() / rect.height());
    cairo_matrix_translate(&toMask, -rect.x(), -rect.y());
    cairo_pattern_set_matrix(m->pattern.get(), &toMask);
    cairo_pattern_set_extend(m->pattern.get(), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(m->pattern.get(), CAIRO_FILTER_BILINEAR);
    // Snapshots the transform, so later translate or scale calls do not move the mask. The mask
    // leaves with the State when restore pops it.
    cairo_get_matrix(cr_, &m->userToDevice);
    m->rect = rect;
    state().masks.push_back(std::move(m));
}

// ------------------------------------------------------------------ gradients

void GraphicsContext::drawLinearGradient(const Gradient& gradient, Point start, Point end, unsigned extend) {
    if (gradient.stops.empty()) return;
    PatternPtr pattern(cairo_pattern_create_linear(start.x, start.y, end.x, end.y));
    addStops(pattern.get(), gradient, state().alpha);
    const bool before = extend & Gradient::Extend::BeforeStart;
    const bool after = extend & Gradient::Extend::AfterEnd;
    cairo_pattern_set_extend(pattern.get(), before || after ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    cairo_save(cr_);
    const double dx = end.x - start.x, dy = end.y - start.y;
    const double len = std::hypot(dx, dy);
    // With only AfterEnd set, the start point is the edge, and only the half-plane reaching from
    // it toward and past the end is kept. A quad 1e6 on a side stands in for the half-plane; a
    // gradient of zero length is not clipped.
    if (before != after && len > 0) {
        // Only one side continues: clip away the half-plane beyond the other end.
        const double ux = dx / len, uy = dy / len;  // along the gradient
        const double px = -uy, py = ux;             // across it
        const double far = 1e6;
        Point edge = after ? start : end;
        const double dir = after ? 1.0 : -1.0;  // the side that is kept
        cairo_new_path(cr_);
        cairo_move_to(cr_, edge.x + px * far, edge.y + py * far);
        cairo_line_to(cr_, edge.x - px * far, edge.y - py * far);
        cairo_line_to(cr_, edge.x - px * far + dir * ux * far, edge.y - py * far + dir * uy * far);
        cairo_line_to(cr_, edge.x + px * far + dir * ux * far, edge.y + py * far + dir * uy * far);
        cairo_close_path(cr_);
        cairo_clip(cr_);
    }
    cairo_set_source(cr_, pattern.get());
    paint([this] { cairo_paint(cr_); });
    cairo_restore(cr_);
}

void GraphicsContext::drawRadialGradient(const Gradient& gradient, Point startCenter, double startRadius,
                                         Point endCenter, double endRadius, unsigned extend) {
    if (gradient.stops.empty()) return;
    // Negative radii are clamped to 0.
    PatternPtr pattern(cairo_pattern_create_radial(startCenter.x, startCenter.y, std::max(0.0, startRadius),
                                                   endCenter.x, endCenter.y, std::max(0.0, endRadius)));
    addStops(pattern.get(), gradient, state().alpha);
    // Cairo pads both ends or neither; either bit continues both.
    cairo_pattern_set_extend(pattern.get(), extend ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    cairo_save(cr_);
    cairo_set_source(cr_, pattern.get());
    paint([this] { cairo_paint(cr_); });
    cairo_restore(cr_);
}

// ------------------------------------------------------------------ images

void GraphicsContext::drawImage(const Image& image, Rect rect) {
    if (image.pixelWidth() <= 0 || image.pixelHeight() <= 0 || rect.width() == 0 || rect.height() == 0)
        return;
    SurfacePtr surface = surfaceForImage(image);
    if (!surface) return;
    PatternPtr pattern(cairo_pattern_create_for_surface(surface.get()));
    cairo_matrix_t toImage;
    cairo_matrix_init_scale(&toImage, image.pixelWidth() / rect.width(), image.pixelHeight() / rect.height());
    cairo_matrix_translate(&toImage, -rect.x(), -rect.y());
    cairo_pattern_set_matrix(pattern.get(), &toImage);
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);  // no faded edges when scaled
    cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_GOOD);
    cairo_save(cr_);
    cairo_new_path(cr_);
    addRect(rect);
    cairo_clip(cr_);
    cairo_set_source(cr_, pattern.get());
    const double a = state().alpha;
    // An image has no colour to scale, so state alpha is applied by paint_with_alpha.
    paint([this, a] { cairo_paint_with_alpha(cr_, a); });
    cairo_restore(cr_);
}

// ------------------------------------------------------------------ text

Size GraphicsContext::sizeOfText(std::string_view text, const Font& font, double maxWidth,
                                 LineBreakMode mode) const {
    // Passes no height limit, so the full wrapped height is reported.
    LayoutPtr layout = makeLayout(cr_, text, font, maxWidth, 0, mode);
    return layoutSize(layout.get());
}

Size GraphicsContext::drawText(std::string_view text, Rect rect, const Font& font, LineBreakMode mode,
                               TextAlignment alignment) {
    // Empty text or a non-positive width draws nothing and returns a zero size.
    if (text.empty() || rect.width() <= 0) return {};
    LayoutPtr layout = makeLayout(cr_, text, font, rect.width(), rect.height(), mode);
    pango_layout_set_alignment(layout.get(), toPango(alignment));
    // Clip gets a width only here, so the alignment has a box to work in.
    if (mode == LineBreakMode::Clip) pango_layout_set_width(layout.get(), int(rect.width() * PANGO_SCALE));
    Size size = layoutSize(layout.get());
    // The first line shows whole even in a rectangle lower than a line.
    PangoRectangle firstLine{};
    PangoLayoutIter* lines = pango_layout_get_iter(layout.get());
    pango_layout_iter_get_line_extents(lines, nullptr, &firstLine);
    pango_layout_iter_free(lines);
    const double clipHeight = std::max(rect.height(), double(firstLine.height) / PANGO_SCALE);
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, rect.x(), rect.y(), rect.width(), clipHeight);
    cairo_clip(cr_);
    // The move sets the layout's top-left origin at the rect's corner.
    cairo_move_to(cr_, rect.x(), rect.y());
    setSource(state().fill);
    paint([this, &layout] { pango_cairo_show_layout(cr_, layout.get()); });
    cairo_restore(cr_);
    // Clears the current point left by showing the layout, since cairo_restore does not reset the
    // path.
    cairo_new_path(cr_);
    // The reported size never exceeds the rect width or the clip height.
    return {std::min(size.width, rect.width()), std::min(size.height, clipHeight)};
}

// ------------------------------------------------------------------ layers

void GraphicsContext::beginTransparencyLayer() {
    // Inside a layer, drawing starts at alpha 1 with no masks. The outer alpha is kept as
    // layerAlpha and applied once at compositing, so overlapping shapes in the layer do not blend
    // with each other.
    State inner = state();
    inner.layer = true;
    inner.layerAlpha = state().alpha;
    inner.alpha = 1.0;
    inner.masks.clear();  // they apply once, when the layer is composited
    states_.push_back(std::move(inner));
    cairo_push_group(cr_);
}

void GraphicsContext::endTransparencyLayer() {
    while (states_.size() > 1 && !state().layer) restore();
    if (states_.size() <= 1) return;
    const double alpha = state().layerAlpha;
    states_.pop_back();
    PatternPtr group(cairo_pop_group(cr_));
    // Runs after the layer's State is popped, so the enclosing level's masks apply to the whole
    // group.
    paint([this, &group, alpha] {
        cairo_set_source(cr_, group.get());
        cairo_paint_with_alpha(cr_, alpha);
    });
}

}  // namespace tdl
