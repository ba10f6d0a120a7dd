/*
 * Implements Label's setters and its size estimate. Each setter stores its value and asks for a
 * redraw only when the value changed. Highlight and enabled report a state change, and every other
 * setter reports a content change.
 */
#include "platform/ui/Label.h"

#include <cmath>

#include "platform/foundation/Text.h"

namespace tdl {

// Labels do not take touches: a tap on one goes to the view below.
Label::Label() {
    setOpaque(false);
    setUserInteractionEnabled(false);
}

Label::Label(Rect frame) : View(frame) {
    setOpaque(false);
    setUserInteractionEnabled(false);
}

// Shown and read out by GTK, which takes UTF-8 only (a file name may be
// any bytes).
void Label::setText(std::string text) {
    // Cleaned before the comparison, so setting the same bytes twice redraws only once.
    text = validUTF8(text);
    if (text == text_) return;
    text_ = std::move(text);
    notifyChanged(ViewChange::Content);
}

void Label::setFont(Font font) {
    if (font == font_) return;
    font_ = std::move(font);
    notifyChanged(ViewChange::Content);
}

void Label::setTextColor(Color c) {
    if (c == textColor_) return;
    textColor_ = c;
    notifyChanged(ViewChange::Content);
}

void Label::setHighlightedTextColor(Color c) {
    if (c == highlightedTextColor_) return;
    highlightedTextColor_ = c;
    notifyChanged(ViewChange::Content);
}

void Label::setHighlighted(bool h) {
    if (h == highlighted_) return;
    highlighted_ = h;
    notifyChanged(ViewChange::State);
}

void Label::setEnabled(bool e) {
    if (e == enabled_) return;
    enabled_ = e;
    notifyChanged(ViewChange::State);
}

void Label::setTextAlignment(TextAlignment a) {
    if (a == alignment_) return;
    alignment_ = a;
    notifyChanged(ViewChange::Content);
}

void Label::setNumberOfLines(int n) {
    if (n == numberOfLines_) return;
    // A negative count is stored as 0, which means as many lines as needed.
    numberOfLines_ = n < 0 ? 0 : n;
    notifyChanged(ViewChange::Content);
}

void Label::setLineBreakMode(LineBreakMode m) {
    if (m == lineBreakMode_) return;
    lineBreakMode_ = m;
    notifyChanged(ViewChange::Content);
}

// Stored and redrawn only; sizeThatFits here reads neither this nor the minimum font size.
void Label::setAdjustsFontSizeToFitWidth(bool on) {
    if (on == adjustsFontSize_) return;
    adjustsFontSize_ = on;
    notifyChanged(ViewChange::Content);
}

void Label::setMinimumFontSize(double s) {
    if (s == minimumFontSize_) return;
    minimumFontSize_ = s;
    notifyChanged(ViewChange::Content);
}

void Label::setShadowColor(std::optional<Color> c) {
    if (c == shadowColor_) return;
    shadowColor_ = c;
    notifyChanged(ViewChange::Content);
}

void Label::setShadowOffset(Size s) {
    if (s == shadowOffset_) return;
    shadowOffset_ = s;
    notifyChanged(ViewChange::Content);
}

Size Label::sizeThatFits(Size size) const {
    // One line measures the text unwrapped; any other count wraps at size.width within
    // numberOfLines_ lines.
    Size s =
        numberOfLines_ == 1 ? font_.sizeOfText(text_) : font_.sizeOfText(text_, size.width, numberOfLines_);
    if (numberOfLines_ == 1) {
        // One line: the height of a line even for empty text; newlines do not add lines.
        s.height = text_.empty() ? 0 : font_.lineHeight();
    }
    // Rounded up to whole points: 42.3 by 20.1 becomes 43 by 21.
    return {std::ceil(s.width), std::ceil(s.height)};
}

}  // namespace tdl
