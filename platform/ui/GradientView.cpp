#include "platform/ui/GradientView.h"

#include <algorithm>

namespace tdl {

void GradientView::setColors(Color top, Color bottom) {
    if (top == top_ && bottom == bottom_) return;
    top_ = top;
    bottom_ = bottom;
    notifyChanged(ViewChange::Background);
}

void GradientView::setBottomBorderColor(std::optional<Color> c) {
    if (c == border_) return;
    border_ = c;
    notifyChanged(ViewChange::Background);
}

Color GradientView::colorAt(double y) const {
    double h = bounds().height();
    double t = h > 0 ? std::clamp(y / h, 0.0, 1.0) : 0.0;
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return Color{mix(top_.r, bottom_.r), mix(top_.g, bottom_.g), mix(top_.b, bottom_.b),
                 mix(top_.a, bottom_.a)};
}

}  // namespace tdl
