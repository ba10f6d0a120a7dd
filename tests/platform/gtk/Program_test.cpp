// The real program in a window on the virtual display: it starts, draws its
// first screen (written to a PNG on request) and ends cleanly when closed.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/testing/TemporaryContainer.h"

namespace {

// TDL_BINARY_DIR is a compile-time definition, so the test looks for the program among the build's
// own outputs rather than on PATH.
std::string programPath() {
    return std::string(TDL_BINARY_DIR) + "/tarskdl";
}

// Both preconditions skip rather than fail, so a build without the program or a machine without an
// X display (DISPLAY unset or empty) still passes.
TEST(Program, StartsDrawsItsFirstScreenAndEndsWhenClosed) {
    if (!g_file_test(programPath().c_str(), G_FILE_TEST_IS_EXECUTABLE))
        GTEST_SKIP() << "the program is not built";
    const char* display = g_getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";

    // A scratch folder gives the program a home of its own, and the screenshot is written inside
    // it, so runs do not share state.
    tdl::TemporaryContainer scratch(tdl::TemporaryContainer::Folder);
    const std::string home = scratch.home();
    const std::string shot = scratch / "first.png";

    // The child gets a copy of the test's environment plus two variables; g_environ_setenv returns
    // the possibly reallocated array, hence each reassignment, and the array is freed once the
    // spawn is over.
    gchar** env = g_get_environ();
    env = g_environ_setenv(env, "TARSKDL_HOME", home.c_str(), TRUE);
    env = g_environ_setenv(env, "TARSKDL_SCREENSHOT", shot.c_str(), TRUE);
    const std::string program = programPath();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    int status = -1;
    gchar* err = nullptr;
    GError* error = nullptr;
    // g_spawn_sync blocks until the program exits; stdout is left alone and stderr is captured
    // into err so a bad exit can show what it printed.
    gboolean ran =
        g_spawn_sync(nullptr, argv, env, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &err, &status, &error);
    g_strfreev(env);
    ASSERT_TRUE(ran) << (error ? error->message : "");
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "exit status " << status << "\n"
                                                            << (err ? err : "");
    g_free(err);

    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(shot.c_str(), nullptr);
    ASSERT_NE(pixbuf, nullptr) << "no screenshot written";
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 320);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 480);
    std::set<uint32_t> colours;
    const guchar* px = gdk_pixbuf_read_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf), n = gdk_pixbuf_get_n_channels(pixbuf);
    // Every fourth pixel in each direction is sampled, 80 by 120 = 9600 points, each packed as
    // 0xRRGGBB with alpha ignored; more than three distinct colours counts as a drawn screen.
    for (int y = 0; y < 480; y += 4)
        for (int x = 0; x < 320; x += 4) {
            const guchar* p = px + y * stride + x * n;
            colours.insert((uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
        }
    EXPECT_GT(colours.size(), 3u) << "the first screen is blank";
    g_object_unref(pixbuf);
}

}  // namespace
