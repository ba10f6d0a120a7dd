/*
 * Declares Label, a view that takes no touches and holds text with its styling. Its setters redraw
 * when a value changes, and sizeThatFits estimates the text's size from the font.
 */
#pragma once
// A view that shows one or more lines of text.
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace tdl {

class Label : public View {
  public:
    Label();
    explicit Label(Rect frame);
    const char* className() const override { return "Label"; }
    // The same text the label shows, as cleaned by setText.
    std::string displayText() const override { return text_; }

    const std::string& text() const { return text_; }
    // Virtual so that a subclass can change how text is set.
    virtual void setText(std::string text);
    const Font& font() const { return font_; }
    void setFont(Font font);
    Color textColor() const { return textColor_; }
    void setTextColor(Color c);
    Color highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(Color c);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    // 0 = as many as needed.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int n);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode m);
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool on);
    double minimumFontSize() const { return minimumFontSize_; }
    // Kept alongside adjustsFontSizeToFitWidth; both setters only redraw the label when the value
    // changes.
    void setMinimumFontSize(double s);
    std::optional<Color> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<Color> c);
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size s);

    // The text's approximate size (see Font), wrapped at the given width when
    // numberOfLines != 1.
    Size sizeThatFits(Size size) const override;

  private:
    // Always valid UTF-8, since setText cleans it.
    std::string text_;
    // Defaults: 17-point system font, black text, white when highlighted, left aligned, one line,
    // tail truncation.
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    Color highlightedTextColor_ = Color::white();
    bool highlighted_ = false;
    bool enabled_ = true;
    TextAlignment alignment_ = TextAlignment::Left;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
    bool adjustsFontSize_ = false;
    double minimumFontSize_ = 0;
    // No shadow until a colour is set; shadowOffset_ applies from then on.
    std::optional<Color> shadowColor_;
    Size shadowOffset_{0, -1};
};

}  // namespace tdl
