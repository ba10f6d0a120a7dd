#pragma once
// A view filled with a vertical gradient from a top colour to a bottom colour,
// with an optional one-point line along its bottom edge (bar-like headers).
#include <optional>

#include "platform/ui/View.h"

namespace tdl {

class GradientView : public View {
  public:
    using View::View;
    const char* className() const override { return "GradientView"; }

    Color topColor() const { return top_; }
    Color bottomColor() const { return bottom_; }
    void setColors(Color top, Color bottom);
    std::optional<Color> bottomBorderColor() const { return border_; }
    void setBottomBorderColor(std::optional<Color> c);
    // The colour at a height within the view (0 = top edge, clamped).
    Color colorAt(double y) const;

  private:
    Color top_ = Color::white(), bottom_ = Color::white();
    std::optional<Color> border_;
};

}  // namespace tdl
