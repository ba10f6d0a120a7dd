#pragma once
// A drawing context over Cairo and Pango for views that paint their own
// content: paths, fills and strokes, gradients, images, text, clipping (to a
// rectangle, a path or a grey-scale mask) and transparency layers. Coordinates
// are points with y growing downwards, as everywhere in the view tree. Colours
// are straight RGBA; the alpha set with setAlpha multiplies everything drawn.
#include <cairo.h>

#include <memory>
#include <string_view>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/UITypes.h"

namespace tdl {

class Image;

class GraphicsContext {
  public:
    enum class FillRule { Winding, EvenOdd };
    enum class LineCap { Butt, Round, Square };
    enum class LineJoin { Miter, Round, Bevel };

    // Draws on cr (a reference is held); cr's state is restored when the
    // context goes away, whatever save/restore calls are left open.
    explicit GraphicsContext(cairo_t* cr);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    cairo_t* cairo() const { return cr_; }

    // --- state (colours, alpha, line style, transform, clip and masks) ---
    void save();
    // Unbalanced restores are ignored.
    void restore();
    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void rotate(double radians);
    void concat(const AffineTransform& t);

    void setFillColor(Color c) { state().fill = c; }
    void setStrokeColor(Color c) { state().stroke = c; }
    Color fillColor() const { return state().fill; }
    Color strokeColor() const { return state().stroke; }
    void setAlpha(double alpha);
    double alpha() const { return state().alpha; }
    void setLineWidth(double width);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    // Lengths of dashes and gaps; empty draws solid lines.
    void setLineDash(const std::vector<double>& lengths, double phase = 0);

    // --- the current path (kept until it is filled, stroked or used to clip) ---
    void beginPath();
    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point control1, Point control2, Point end);
    void quadCurveTo(Point control, Point end);
    // Angles in radians from the x axis; clockwise on screen (y down) when clockwise.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void closePath();
    void addRect(Rect r);
    void addRoundedRect(Rect r, double radius);
    void addEllipse(Rect r);
    void fillPath(FillRule rule = FillRule::Winding);
    void strokePath();
    // Intersects the clip with the path and clears it.
    void clip(FillRule rule = FillRule::Winding);

    // --- shapes without touching the current path ---
    void fillRect(Rect r);
    void strokeRect(Rect r);
    // Makes the rectangle fully transparent.
    void clearRect(Rect r);
    void clipToRect(Rect r);
    // Later drawing (until the state is restored) is weighed by the mask
    // stretched over rect: by its grey level when the mask is opaque, else by
    // its alpha. Masks stack with the clip and with each other.
    void clipToMask(const Image& mask, Rect rect);

    // --- gradients (fill the clip area; extend: Gradient::Extend bits) ---
    void drawLinearGradient(const Gradient& gradient, Point start, Point end, unsigned extend);
    void drawRadialGradient(const Gradient& gradient, Point startCenter, double startRadius, Point endCenter,
                            double endRadius, unsigned extend);

    // --- images: the whole image scaled into rect ---
    void drawImage(const Image& image, Rect rect);

    // --- text, in the fill colour ---
    // The size text takes in font: one line per line break when maxWidth is 0,
    // else wrapped at maxWidth.
    Size sizeOfText(std::string_view text, const Font& font, double maxWidth = 0,
                    LineBreakMode mode = LineBreakMode::WordWrap) const;
    // Draws text from the top of rect, wrapped or truncated to it (its first
    // line whole, even when rect is lower); returns the size drawn.
    Size drawText(std::string_view text, Rect rect, const Font& font,
                  LineBreakMode mode = LineBreakMode::WordWrap,
                  TextAlignment alignment = TextAlignment::Left);

    // --- transparency layers: drawing between begin and end is composited as
    // one picture, with the alpha that was current at begin ---
    void beginTransparencyLayer();
    void endTransparencyLayer();

  private:
    struct Mask;
    struct State {
        Color fill = Color::black();
        Color stroke = Color::black();
        double alpha = 1.0;
        std::vector<std::shared_ptr<Mask>> masks;
        bool layer = false;  // this level was opened by beginTransparencyLayer
        double layerAlpha = 1.0;
    };
    State& state() { return states_.back(); }
    const State& state() const { return states_.back(); }
    // Runs one drawing operation through the masks of the current state.
    template <typename Fn>
    void paint(Fn&& draw);
    void setSource(Color c);
    void popLevel();

    cairo_t* cr_;
    std::vector<State> states_;
};

}  // namespace tdl
