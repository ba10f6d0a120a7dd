#pragma once
// A view filled with a vertical gradient through colour stops from its top to
// its bottom edge, with an optional one-point line along its bottom edge
// (bar-like headers, the fade at the foot of a list).
#include <optional>

#include "platform/ui/DrawnView.h"
#include "platform/ui/Gradient.h"

namespace tdl {

class GradientView : public DrawnView {
  public:
    using DrawnView::DrawnView;
    const char* className() const override { return "GradientView"; }

    Color topColor() const;
    Color bottomColor() const;
    // Two stops: top at 0, bottom at 1.
    void setColors(Color top, Color bottom);
    const Gradient& gradient() const { return gradient_; }
    void setGradient(Gradient gradient);
    std::optional<Color> bottomBorderColor() const { return border_; }
    void setBottomBorderColor(std::optional<Color> c);
    // The colour at a height within the view (0 = top edge, clamped).
    Color colorAt(double y) const;

    void drawRect(GraphicsContext& context, Rect rect) override;

  private:
    Gradient gradient_ = Gradient::evenlySpaced({Color::white(), Color::white()});
    std::optional<Color> border_;
};

}  // namespace tdl
