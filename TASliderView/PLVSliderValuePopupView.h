#pragma once
// The bubble above the speed slider's thumb that shows its value ("1.00X"):
// a dark rounded body with a pointer down to the thumb, the text in white.
#include <optional>
#include <string>

#include "platform/ui/DrawnView.h"
#include "platform/ui/Font.h"

namespace tdl {

class PLVSliderValuePopupView : public DrawnView {
  public:
    explicit PLVSliderValuePopupView(Rect frame = {});
    const char* className() const override { return "PLVSliderValuePopupView"; }

    float value() const { return value_; }
    // Also sets text ("%4.2fX") and asks to be redrawn.
    void setValue(float value);
    const Font& font() const { return font_; }
    void setFont(Font font) { font_ = std::move(font); }
    // No text draws no text.
    const std::optional<std::string>& text() const { return text_; }
    void setText(std::optional<std::string> text);

    void drawRect(GraphicsContext& context, Rect rect) override;

  private:
    float value_ = 0;
    Font font_;
    std::optional<std::string> text_;
};

}  // namespace tdl
