#include "TASliderView/PLVSliderValuePopupView.h"

#include <cstdio>

namespace tdl {

PLVSliderValuePopupView::PLVSliderValuePopupView(Rect frame) : View(frame), font_(Font::boldSystemFont(17)) {}

void PLVSliderValuePopupView::setValue(float value) {
    value_ = value;
    char text[32];
    std::snprintf(text, sizeof text, "%4.2fX", double(value));
    text_ = text;
    setNeedsDisplay();
}

void PLVSliderValuePopupView::setText(std::optional<std::string> text) {
    text_ = std::move(text);
    setNeedsDisplay();
}

}  // namespace tdl
