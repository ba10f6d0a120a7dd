/*
 * Maps a Font to a Pango description: the family name with DejaVu Sans and Sans as fallbacks, an
 * absolute size, bold and italic flags, and a condensed stretch. The returned owning pointer frees
 * the description.
 */
#include "platform/ui/PangoFont.h"

#include <string>

namespace tdl {

PangoFontDescriptionPtr pangoFontDescription(const Font& font) {
    PangoFontDescriptionPtr desc(pango_font_description_new());
    std::string family = font.familyName();
    // Pango reads a comma-separated family list; an empty name leaves only the fallbacks.
    family = family.empty() ? "DejaVu Sans, Sans" : family + ", DejaVu Sans, Sans";
    pango_font_description_set_family(desc.get(), family.c_str());
    // Absolute size in Pango units: 17 points becomes 17 × PANGO_SCALE.
    pango_font_description_set_absolute_size(desc.get(), font.pointSize() * PANGO_SCALE);
    pango_font_description_set_weight(desc.get(), font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc.get(), font.isItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_stretch(desc.get(), PANGO_STRETCH_CONDENSED);
    return desc;
}

}  // namespace tdl
