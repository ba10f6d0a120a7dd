// Which renderer draws the program's windows: Cairo where the display's only
// OpenGL runs on the CPU, GTK's own choice elsewhere, and always the one the
// user named with GSK_RENDERER.
#include "platform/gtk/RendererChoice.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/gtk/GtkShell.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace tdl {
namespace {

TEST(RendererChoice, SoftwareRasterisersAreToldFromGPUs) {
    struct Case {
        const char* renderer;
        bool software;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa DRI swrast", true},
        {"Software Rasterizer", true},
        {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},
        {"LLVMPIPE", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"Mali-G52 (Panfrost)", false},
        {"virgl", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(RendererChoice::isSoftwareGL(c.renderer), c.software) << c.renderer;
}

// Runs the program's shell with GSK_RENDERER as given (nullptr: not set) and
// prints the type of the renderer GTK made for its window. GTK reads the
// variable once per process, so each case runs in a process of its own.
[[noreturn]] void showWindowAndPrintRenderer(const char* gskRenderer) {
    if (gskRenderer)
        setenv("GSK_RENDERER", gskRenderer, 1);
    else
        unsetenv("GSK_RENDERER");
    Application::resetSharedInstance();
    std::string type = "none";
    char prog[] = "tarskdl";
    char* argv[] = {prog, nullptr};
    GtkShell::Options options;
    options.applicationId = "org.tarskdl.TarskDLRendererTest";
    GtkShell::run(1, argv, options, [&](GtkShell& shell) {
        auto window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        shell.flush();
        RunLoop::runUntil([&] { return gtk_native_get_renderer(GTK_NATIVE(shell.window())) != nullptr; }, 10);
        if (GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(shell.window())))
            type = G_OBJECT_TYPE_NAME(renderer);
        gtk_window_close(shell.window());
    });
    std::fprintf(stderr, "renderer=%s\n", type.c_str());
    std::fflush(stderr);
    std::_Exit(0);
}

TEST(RendererChoice, TheProgramsWindowIsDrawnWithCairoOnSoftwareGLUnlessTheUserChose) {
    if (!gtk_is_initialized() && !gtk_init_check()) GTEST_SKIP() << "no display";
    const std::optional<std::string> gl = RendererChoice::glRendererOf(gdk_display_get_default());
    ASSERT_TRUE(gl.has_value()) << "this display offers no OpenGL";
    const bool software = RendererChoice::isSoftwareGL(*gl);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* gskRenderer;
        const char* expected;  // a pattern of the renderer's type name
    };
    const Case cases[] = {
        {nullptr, software ? "renderer=GskCairoRenderer" : "renderer=Gsk[^C][A-Za-z]*Renderer"},
        {"", software ? "renderer=GskCairoRenderer" : "renderer=Gsk[^C][A-Za-z]*Renderer"},
        {"gl", "renderer=GskGLRenderer"},
        {"cairo", "renderer=GskCairoRenderer"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(showWindowAndPrintRenderer(c.gskRenderer), ::testing::ExitedWithCode(0), c.expected)
            << "GSK_RENDERER=" << (c.gskRenderer ? c.gskRenderer : "(not set)") << ", OpenGL: " << *gl;
}

}  // namespace
}  // namespace tdl
