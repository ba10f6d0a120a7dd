/*
 * Draws a vertical gradient with an optional bottom line. setGradient sorts the stops by location
 * and notifies and redraws only on a real change. colorAt interpolates the same stops against the
 * bounds height, and drawRect paints them through the graphics context.
 */
#include "platform/ui/GradientView.h"

#include <algorithm>

namespace tdl {

Color GradientView::topColor() const {
    return gradient_.stops.empty() ? Color::clear() : gradient_.stops.front().color;
}

Color GradientView::bottomColor() const {
    return gradient_.stops.empty() ? Color::clear() : gradient_.stops.back().color;
}

void GradientView::setColors(Color top, Color bottom) {
    setGradient(Gradient::evenlySpaced({top, bottom}));
}

void GradientView::setGradient(Gradient gradient) {
    // A stable sort keeps stops that share a location in their given order, so hard colour edges
    // survive. Sorting before the comparison means the same stops given in another order cause no
    // redraw.
    std::stable_sort(
        gradient.stops.begin(), gradient.stops.end(),
        [](const Gradient::Stop& a, const Gradient::Stop& b) { return a.location < b.location; });
    if (gradient == gradient_) return;
    gradient_ = std::move(gradient);
    notifyChanged(ViewChange::Background);
    setNeedsDisplay();
}

void GradientView::setBottomBorderColor(std::optional<Color> c) {
    if (c == border_) return;
    border_ = c;
    notifyChanged(ViewChange::Background);
    setNeedsDisplay();
}

Color GradientView::colorAt(double y) const {
    const auto& stops = gradient_.stops;
    if (stops.empty()) return Color::clear();
    double h = bounds().height();
    // Example: bounds height 200 and y 50 give t 0.25. With stops at 0 and 1, that is a quarter of
    // the way from the first colour to the second.
    double t = h > 0 ? std::clamp(y / h, 0.0, 1.0) : 0.0;
    if (t <= stops.front().location) return stops.front().color;
    for (size_t i = 1; i < stops.size(); ++i) {
        const auto& a = stops[i - 1];
        const auto& b = stops[i];
        // Finds the first stop at or after t; the loop falls through to the last colour when t
        // lies beyond every stop.
        if (t > b.location) continue;
        double span = b.location - a.location;
        // Two stops at the same location make span 0. The later colour is then taken, which gives
        // a hard edge.
        double f = span > 0 ? (t - a.location) / span : 1.0;
        auto mix = [f](double x, double z) { return x + (z - x) * f; };
        return Color{mix(a.color.r, b.color.r), mix(a.color.g, b.color.g), mix(a.color.b, b.color.b),
                     mix(a.color.a, b.color.a)};
    }
    return stops.back().color;
}

void GradientView::drawRect(GraphicsContext& context, Rect rect) {
    context.save();
    context.clipToRect(rect);
    // Runs from the top to the bottom of the drawn rect. Padding at both ends fills the whole rect
    // even when the stops do not reach 0 or 1.
    context.drawLinearGradient(gradient_, {rect.x(), rect.y()}, {rect.x(), rect.maxY()},
                               Gradient::Extend::BeforeStart | Gradient::Extend::AfterEnd);
    context.restore();
    if (border_ && !border_->isClear()) {
        context.setFillColor(*border_);
        // The line is the bottom 1 point of the drawn rect; a clear colour draws nothing.
        context.fillRect(Rect(rect.x(), rect.maxY() - 1, rect.width(), 1));
    }
    DrawnView::drawRect(context, rect);
}

}  // namespace tdl
