#include "platform/gtk/RendererChoice.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/foundation/Log.h"

namespace tdl {

namespace {

// GTK asks a display for a renderer named under this key before it reads
// GSK_RENDERER (GtkInspector names its own this way), for every window it
// realises; unlike the variable, it reaches no program we start.
constexpr const char* kRendererKey = "gsk-renderer";
// Set once the display's renderer is settled.
constexpr const char* kDecidedKey = "tdl-renderer-decided";

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

bool RendererChoice::isSoftwareGL(std::string_view glRenderer) {
    // Mesa's rasterisers on the CPU; zink over llvmpipe names llvmpipe too.
    static constexpr std::string_view kSoftware[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer"};
    const std::string name = lowered(glRenderer);
    return std::any_of(std::begin(kSoftware), std::end(kSoftware),
                       [&](std::string_view s) { return name.find(s) != std::string::npos; });
}

std::optional<std::string> RendererChoice::glRendererOf(GdkDisplay* display) {
    if (!display) return std::nullopt;
    GError* error = nullptr;
    GdkGLContext* context = nullptr;
    if (gdk_display_prepare_gl(display, &error)) context = gdk_display_create_gl_context(display, &error);
    if (context && !gdk_gl_context_realize(context, &error)) g_clear_object(&context);
    if (!context) {
        g_clear_error(&error);
        return std::nullopt;
    }
    GdkGLContext* previous = gdk_gl_context_get_current();
    if (previous) g_object_ref(previous);
    gdk_gl_context_make_current(context);
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::optional<std::string> out;
    if (name) out = name;
    if (previous) {
        gdk_gl_context_make_current(previous);
        g_object_unref(previous);
    } else {
        gdk_gl_context_clear_current();
    }
    g_object_unref(context);
    return out;
}

void RendererChoice::applyTo(GdkDisplay* display) {
    if (!display) return;
    GObject* object = G_OBJECT(display);
    if (g_object_get_data(object, kDecidedKey)) return;
    g_object_set_data(object, kDecidedKey, GINT_TO_POINTER(1));
    const char* userChoice = std::getenv("GSK_RENDERER");
    if ((userChoice && *userChoice) || g_object_get_data(object, kRendererKey)) return;
    std::optional<std::string> gl = glRendererOf(display);
    if (!gl || !isSoftwareGL(*gl)) return;
    g_object_set_data_full(object, kRendererKey, g_strdup("cairo"), g_free);
    logLine("Windows are drawn with Cairo: this display's OpenGL is %s, on the CPU", gl->c_str());
}

}  // namespace tdl
