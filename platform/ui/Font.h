#pragma once
// A font by family name, point size and weight ("HelveticaNeue-Bold" 20), with
// the approximate text metrics the headless layout uses.
#include <string>
#include <string_view>

#include "platform/foundation/Geometry.h"

namespace tdl {

class Font {
  public:
    enum class Weight { Regular, Bold };

    Font() = default;
    // Full face names: a "-Bold" / "-BoldMT" / "Bold" suffix means bold,
    // "-Italic"/"-Oblique" italic ("HelveticaNeue-Bold", "Helvetica-BoldOblique").
    static Font withName(std::string_view name, double size);
    static Font systemFont(double size);
    static Font boldSystemFont(double size);
    static Font italicSystemFont(double size);
    static double systemFontSize() { return 14; }
    static double labelFontSize() { return 17; }
    static double buttonFontSize() { return 18; }

    const std::string& name() const { return name_; }
    // The family without the weight suffix ("HelveticaNeue"), for the GTK mirror.
    std::string familyName() const;
    double pointSize() const { return size_; }
    Weight weight() const { return weight_; }
    bool isBold() const { return weight_ == Weight::Bold; }
    bool isItalic() const { return italic_; }
    Font withSize(double size) const;

    // Approximate metrics: each character (UTF-8 code point) is 0.55 x size wide
    // (0.6 x size when bold), a line is 1.2 x size high. No real shaping happens
    // headless; these only need to be stable and plausible.
    double lineHeight() const { return size_ * 1.2; }
    double characterWidth() const { return size_ * (isBold() ? 0.6 : 0.55); }
    // One line of text (line breaks start new lines).
    Size sizeOfText(std::string_view text) const;
    // Wrapped at maxWidth (word wrap, long words broken), at most maxLines lines (0 = any).
    Size sizeOfText(std::string_view text, double maxWidth, int maxLines = 0) const;

    bool operator==(const Font&) const = default;

  private:
    Font(std::string name, double size, Weight w, bool italic)
        : name_(std::move(name)), size_(size), weight_(w), italic_(italic) {}
    std::string name_ = "Helvetica";
    double size_ = 17;
    Weight weight_ = Weight::Regular;
    bool italic_ = false;
};

// Number of UTF-8 code points in text (invalid bytes count one each).
size_t utf8Length(std::string_view text);

}  // namespace tdl
