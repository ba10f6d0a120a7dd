// The real program, started headless on its own container and stopped by a
// signal: it exits with 0 after writing its preferences, as going to the
// background does.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/PlistValue.h"
#include "platform/foundation/UserDefaults.h"

namespace tdl {
namespace {

struct Unref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, Unref>;

class Program : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tdl-program-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        AppContainer::setHome(home_);
        UserDefaults::resetStandard();
        prefs_ = UserDefaults::standard().path();
    }
    void TearDown() override {
        UserDefaults::resetStandard();
        AppContainer::setHome("");
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    std::string home_, prefs_;
};

TEST_P(Program, HeadlessRunStopsOnTheSignalAndWritesThePreferences) {
    // Stored values that keep the launch from writing anything itself: only
    // the background step can put the launch's TAChartboost 0 on disk.
    PlistValue seeded(PlistValue::Dict{{"use_mimes", PlistValue(false)},
                                       {"demoAddedToFavorites", PlistValue(true)},
                                       {"TAChartboost", PlistValue(1)},
                                       {"times_opened", PlistValue(4)}});
    ASSERT_TRUE(seeded.writeFile(prefs_));

    GPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_PIPE));
    g_subprocess_launcher_setenv(launcher.get(), "TARSKDL_HOME", home_.c_str(), TRUE);
    g_subprocess_launcher_unsetenv(launcher.get(), "TARSKDL_RESOURCES");
    GError* error = nullptr;
    GPtr<GSubprocess> process(g_subprocess_launcher_spawn(launcher.get(), &error, TDL_BINARY_DIR "/tarskdl",
                                                          "--headless", "--device", "phone", nullptr));
    ASSERT_TRUE(process) << (error ? error->message : "");

    // The program says when its launch is done.
    GPtr<GDataInputStream> in(g_data_input_stream_new(g_subprocess_get_stderr_pipe(process.get())));
    std::string output;
    bool running = false;
    while (!running) {
        gsize length = 0;
        char* line = g_data_input_stream_read_line_utf8(in.get(), &length, nullptr, nullptr);
        if (!line) break;
        output += line;
        output += "\n";
        running = std::string(line).find("running headless") != std::string::npos;
        g_free(line);
    }
    ASSERT_TRUE(running) << output;
    // Without configuration the services say so and send nothing.
    EXPECT_NE(output.find("Analytics: not configured"), std::string::npos) << output;

    g_subprocess_send_signal(process.get(), GetParam());
    ASSERT_TRUE(g_subprocess_wait(process.get(), nullptr, &error)) << (error ? error->message : "");
    ASSERT_TRUE(g_subprocess_get_if_exited(process.get())) << "ended by a signal";
    EXPECT_EQ(g_subprocess_get_exit_status(process.get()), 0);

    PlistValue written = PlistValue::readFile(prefs_);
    EXPECT_EQ(written["TAChartboost"], PlistValue(0));
    EXPECT_EQ(written["times_opened"], PlistValue(4));
    EXPECT_FALSE(written.has("UserAgent"));
}

INSTANTIATE_TEST_SUITE_P(Signals, Program, ::testing::Values(SIGTERM, SIGINT), [](const auto& info) {
    return info.param == SIGTERM ? std::string("SIGTERM") : std::string("SIGINT");
});

}  // namespace
}  // namespace tdl
