/*
 * Draws the value bubble: a translucent dark rounded body over the top four fifths of the bounds,
 * a triangular pointer filling the rest, and the text centred in white on the body. Setting a
 * value or a text stores it and asks for a redraw, and drawing reads only the stored text.
 */
#include "TASliderView/PLVSliderValuePopupView.h"

#include <cmath>
#include <cstdio>

namespace tdl {

PLVSliderValuePopupView::PLVSliderValuePopupView(Rect frame)
    : DrawnView(frame), font_(Font::boldSystemFont(17)) {}

void PLVSliderValuePopupView::setValue(float value) {
    value_ = value;
    char text[32];
    // Two decimals and an X, so 1.0 gives "1.00X" and 2.5 gives "2.50X".
    std::snprintf(text, sizeof text, "%4.2fX", double(value));
    text_ = text;
    setNeedsDisplay();
}

void PLVSliderValuePopupView::setText(std::optional<std::string> text) {
    text_ = std::move(text);
    setNeedsDisplay();
}

void PLVSliderValuePopupView::drawRect(GraphicsContext& context, Rect) {
    const Rect b = bounds();
    constexpr double kCornerRadius = 6, kPointerHalfWidth = 10;
    // For a bubble 40 high, the body takes 32 and the pointer runs from 32 down to its tip at 40,
    // 20 wide.
    const double bodyHeight = std::floor(b.height() * 0.8);
    const double middle = b.x() + b.width() / 2;
    const double bodyBottom = b.y() + bodyHeight;

    context.setFillColor(Color::whiteLevel(0.0, 0.8));
    context.beginPath();
    context.addRoundedRect(Rect(b.x(), b.y(), b.width(), bodyHeight), kCornerRadius);
    context.moveTo({middle, b.y() + b.height()});
    context.lineTo({middle - kPointerHalfWidth, bodyBottom});
    context.lineTo({middle + kPointerHalfWidth, bodyBottom});
    context.closePath();
    context.fillPath();

    if (!text_) return;
    context.setFillColor(Color::whiteLevel(1.0, 0.8));
    const double textHeight = context.sizeOfText(*text_, font_).height;
    context.drawText(*text_, Rect(b.x(), (bodyHeight - textHeight) * 0.5, b.width(), textHeight), font_,
                     LineBreakMode::WordWrap, TextAlignment::Center);
}

}  // namespace tdl
