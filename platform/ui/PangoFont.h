#pragma once
// The Pango face that stands for a Font on this desktop: the phone's family
// name first, DejaVu Sans where it is not installed, condensed so that text
// fits the frames laid out for the phone's narrower faces. Shared by the
// drawing context and the GTK mirror so both show the same letters.
#include <pango/pango.h>

#include <memory>

#include "platform/ui/Font.h"

namespace tdl {

struct PangoFontDescriptionDeleter {
    void operator()(PangoFontDescription* d) const {
        if (d) pango_font_description_free(d);
    }
};
using PangoFontDescriptionPtr = std::unique_ptr<PangoFontDescription, PangoFontDescriptionDeleter>;

// Sizes are absolute: a point of the model is a pixel of the window.
PangoFontDescriptionPtr pangoFontDescription(const Font& font);

}  // namespace tdl
