#pragma once
// Which of GTK's renderers draws the program's windows. Where the display's
// only OpenGL is a software rasteriser (Mesa's llvmpipe, softpipe, swrast:
// virtual displays, machines without a GPU driver), GTK's OpenGL renderer
// spends most of the program's CPU copying every texture into it; Cairo draws
// the same for a fraction of that. A renderer the user named with
// GSK_RENDERER is always kept.
#include <gdk/gdk.h>

#include <optional>
#include <string>
#include <string_view>

namespace tdl {

class RendererChoice {
  public:
    // True when an OpenGL renderer string (GL_RENDERER) names a software rasteriser.
    static bool isSoftwareGL(std::string_view glRenderer);
    // The GL_RENDERER string of the display's OpenGL; nullopt when it offers none.
    static std::optional<std::string> glRendererOf(GdkDisplay* display);
    // Settles the renderer of the display's windows realised from now on; call it
    // after GTK is initialised and before the first window is shown. Decides
    // once per display.
    static void applyTo(GdkDisplay* display);
};

}  // namespace tdl
