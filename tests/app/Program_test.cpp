// The real program, started on its own container: stopped by a signal it
// exits with 0 after writing its preferences, as going to the background
// does; a second launch on the same container hands its command line to the
// first and ends, in a window or headless, with or without a session bus.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PlistValue.h"
#include "platform/foundation/ProgramInstance.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/testing/TemporaryContainer.h"

namespace tdl {
namespace {

// Deleter for GPtr: the held GObject reference is released with g_object_unref when the pointer
// goes out of scope, so launchers, processes and streams are freed on every early return of a
// failed ASSERT.
struct Unref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, Unref>;

// Fixture run once per signal number; the container is built before SetUp, so the home and
// preferences path it reads belong to it.
class Program : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        home_ = container_.home();
        // The preferences file the test seeds before the launch and reads back after the child
        // exits, under the same home the child is given.
        prefs_ = UserDefaults::standard().path();
    }
    TemporaryContainer container_;
    std::string home_, prefs_;
};

TEST_P(Program, HeadlessRunStopsOnTheSignalAndWritesThePreferences) {
    // Stored values that keep the launch from writing anything itself: only
    // the background step can put the launch's TAChartboost 0 on disk.
    PlistValue seeded(PlistValue::Dict{{"use_mimes", PlistValue(false)},
                                       {"demoAddedToFavorites", PlistValue(true)},
                                       {"TAChartboost", PlistValue(1)},
                                       {"times_opened", PlistValue(4)}});
    // Written before the spawn so the launch finds these values already stored.
    ASSERT_TRUE(seeded.writeFile(prefs_));

    // Only stderr is piped: the test reads the child's log line by line from it.
    GPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_PIPE));
    g_subprocess_launcher_setenv(launcher.get(), "TARSKDL_HOME", home_.c_str(), TRUE);
    // Removed so the child does not inherit a resources setting from the test's own environment.
    g_subprocess_launcher_unsetenv(launcher.get(), "TARSKDL_RESOURCES");
    GError* error = nullptr;
    GPtr<GSubprocess> process(g_subprocess_launcher_spawn(launcher.get(), &error, TDL_BINARY_DIR "/tarskdl",
                                                          "--headless", "--device", "phone", nullptr));
    // On a failed spawn the GError's message goes into the failure report.
    ASSERT_TRUE(process) << (error ? error->message : "");

    // The program says when its launch is done.
    GPtr<GDataInputStream> in(g_data_input_stream_new(g_subprocess_get_stderr_pipe(process.get())));
    std::string output;
    bool running = false;
    // Blocking reads until the launch reports "running headless"; a null line means end of stream,
    // which leaves running false and fails the assertion below with everything read so far.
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

    // Sent only after the launch finished, so the program's handler, not the default action, meets
    // the signal.
    g_subprocess_send_signal(process.get(), GetParam());
    ASSERT_TRUE(g_subprocess_wait(process.get(), nullptr, &error)) << (error ? error->message : "");
    // false when the signal itself killed the child; the program has to catch it and return
    // normally.
    ASSERT_TRUE(g_subprocess_get_if_exited(process.get())) << "ended by a signal";
    EXPECT_EQ(g_subprocess_get_exit_status(process.get()), 0);

    PlistValue written = PlistValue::readFile(prefs_);
    // The seeded 1 becomes 0, times_opened stays 4 and no UserAgent key is added.
    EXPECT_EQ(written["TAChartboost"], PlistValue(0));
    EXPECT_EQ(written["times_opened"], PlistValue(4));
    EXPECT_FALSE(written.has("UserAgent"));
}

// Names the two instances after their signals; only SIGTERM and SIGINT are given.
INSTANTIATE_TEST_SUITE_P(Signals, Program, ::testing::Values(SIGTERM, SIGINT), [](const auto& info) {
    return info.param == SIGTERM ? std::string("SIGTERM") : std::string("SIGINT");
});

// One run of the real program on a container, its log kept in a file.
class ProgramRun {
  public:
    // bus, when set, replaces both the session and the accessibility bus address; the working
    // folder lets relative arguments resolve there; stderr goes to the log file.
    ProgramRun(const std::string& home, const std::string& log, const std::vector<std::string>& arguments,
               const std::optional<std::string>& bus, const std::string& folder)
        : log_(log) {
        GPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE));
        g_subprocess_launcher_setenv(launcher.get(), "TARSKDL_HOME", home.c_str(), TRUE);
        g_subprocess_launcher_unsetenv(launcher.get(), "TARSKDL_RESOURCES");
        if (bus) {
            g_subprocess_launcher_setenv(launcher.get(), "DBUS_SESSION_BUS_ADDRESS", bus->c_str(), TRUE);
            // Nor the accessibility bus, which the X display may announce.
            g_subprocess_launcher_setenv(launcher.get(), "AT_SPI_BUS_ADDRESS", bus->c_str(), TRUE);
        }
        g_subprocess_launcher_set_cwd(launcher.get(), folder.c_str());
        g_subprocess_launcher_set_stderr_file_path(launcher.get(), log.c_str());
        std::vector<const char*> argv{TDL_BINARY_DIR "/tarskdl"};
        for (const auto& a : arguments) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        GError* error = nullptr;
        // A failure is recorded with EXPECT rather than ASSERT, and started() then reports false
        // to the caller.
        process_.reset(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), &error));
        EXPECT_TRUE(process_) << (error ? error->message : "");
        if (error) g_error_free(error);
    }
    // A child still running when the run goes out of scope, as after a failed assertion, is killed
    // and reaped so it does not keep holding the container.
    ~ProgramRun() {
        if (process_ && !ended_) {
            g_subprocess_force_exit(process_.get());
            g_subprocess_wait(process_.get(), nullptr, nullptr);
        }
    }
    bool started() const { return process_ != nullptr; }
    bool hasEnded() {
        // GLib returns no identifier once the process has terminated; ended_ then stays true.
        if (!ended_ && g_subprocess_get_identifier(process_.get()) == nullptr) ended_ = true;
        return ended_;
    }
    // Waits for the end (at most `seconds`); the exit status, or nullopt when
    // it did not end or was ended by a signal.
    std::optional<int> exitStatus(double seconds) {
        // Polls every 20 ms up to the deadline, e.g. 90 seconds gives at most about 4500 checks.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!hasEnded() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!hasEnded()) return std::nullopt;
        // Returns at once here, since the process has ended, and makes the exit information
        // readable.
        g_subprocess_wait(process_.get(), nullptr, nullptr);
        if (!g_subprocess_get_if_exited(process_.get())) return std::nullopt;
        return g_subprocess_get_exit_status(process_.get());
    }
    void signal(int number) { g_subprocess_send_signal(process_.get(), number); }
    // An unreadable or absent log reads as an empty string.
    std::string log() const { return FileManager::readFile(log_).value_or(""); }

  private:
    std::string log_;
    GPtr<GSubprocess> process_;
    bool ended_ = false;
};

struct HandOverCase {
    const char* name;
    bool firstInWindow;
    bool secondInWindow;
    bool sessionBus;
};

class ProgramHandOver : public ::testing::TestWithParam<HandOverCase> {
  protected:
    // One scratch folder per case, holding the home, the logs, the working folder and the unused
    // bus path.
    TemporaryContainer scratch_{TemporaryContainer::Folder};
};

TEST_P(ProgramHandOver, ASecondLaunchOnTheContainerHandsItsCommandLineToTheFirstAndEndsWithZero) {
    const HandOverCase& c = GetParam();
    if ((c.firstInWindow || c.secondInWindow) && !g_getenv("DISPLAY")) GTEST_SKIP() << "no display";
    std::optional<std::string> bus;
    // Without a session bus the address points at a path nothing listens on, so any bus connection
    // fails; with one, the test needs a real address or is skipped.
    if (!c.sessionBus) {
        bus = "unix:path=" + (scratch_ / "no-bus");  // nothing listens there
    } else if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) {
        GTEST_SKIP() << "no session bus";
    }
    const std::string home = scratch_.home();
    const std::string folder = scratch_ / "where the user is";
    ASSERT_TRUE(FileManager::createDirectory(folder));
    // An empty argument list starts a window, "--headless" the headless mode.
    auto mode = [](bool window) {
        return window ? std::vector<std::string>{} : std::vector<std::string>{"--headless"};
    };

    std::vector<std::string> firstArguments = mode(c.firstInWindow);
    firstArguments.push_back("tarskdl://url:first");
    ProgramRun first(home, scratch_ / "first.log", firstArguments, bus, folder);
    ASSERT_TRUE(first.started());
    // The first holds the container once its socket is there.
    const std::string socket = ProgramInstance::socketPath(FileManager::join(home, "Library"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!FileManager::exists(socket) && !first.hasEnded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(FileManager::exists(socket)) << first.log();

    std::vector<std::string> secondArguments = mode(c.secondInWindow);
    // A device option, a percent-encoded URL and a relative file name containing a space.
    for (const char* a :
         {"--device", "tablet", "tarskdl://url:http%3A%2F%2F127.0.0.1%2Fudtitle:Local", "my doc.pdf"})
        secondArguments.push_back(a);
    ProgramRun second(home, scratch_ / "second.log", secondArguments, bus, folder);
    ASSERT_TRUE(second.started());
    // The second has to end by itself with status 0 within 90 seconds and log that it handed its
    // command line over.
    EXPECT_EQ(second.exitStatus(90), std::optional<int>(0)) << second.log();
    EXPECT_NE(second.log().find("handed the command line"), std::string::npos) << second.log();

    // The first took it, the way it took its own command line, and runs on.
    const std::string log = first.log();
    // The relative "my doc.pdf" is expected as a file URI of the second's working folder;
    // g_filename_to_uri escapes the space, and the string is copied into the vector before it is
    // freed.
    gchar* document = g_filename_to_uri((folder + "/my doc.pdf").c_str(), nullptr, nullptr);
    const std::vector<std::string> opened = {
        "tarskdl://url:first", "tarskdl://url:http%3A%2F%2F127.0.0.1%2Fudtitle:Local", document};
    g_free(document);
    for (const std::string& url : opened)
        EXPECT_NE(log.find("Asked to open " + url + "\n"), std::string::npos) << url << "\n" << log;
    EXPECT_FALSE(first.hasEnded()) << log;

    first.signal(SIGTERM);
    EXPECT_EQ(first.exitStatus(60), std::optional<int>(0)) << first.log();
    // Once the first exits on SIGTERM the socket path must be gone.
    EXPECT_FALSE(FileManager::exists(socket)) << "the socket outlived the program";
}

// The last two cases mix modes: a window first with a headless second, and a headless first with a
// window second.
INSTANTIATE_TEST_SUITE_P(Modes, ProgramHandOver,
                         ::testing::Values(HandOverCase{"HeadlessWithBus", false, false, true},
                                           HandOverCase{"HeadlessWithoutBus", false, false, false},
                                           HandOverCase{"WindowWithBus", true, true, true},
                                           HandOverCase{"WindowWithoutBus", true, true, false},
                                           HandOverCase{"HeadlessToWindow", true, false, false},
                                           HandOverCase{"WindowToHeadless", false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever the download folder holds (here a file named Inbox, as a Wi-Fi
// peer or a page's download may leave one), a handed-over document arrives.
TEST(ProgramDocumentHandOver, ADocumentArrivesBesideAFileNamedInbox) {
    TemporaryContainer scratch(TemporaryContainer::Folder);
    const std::string home = scratch.home();
    const std::string folder = scratch / "where the user is";
    ASSERT_TRUE(FileManager::createDirectory(folder));
    ASSERT_TRUE(FileManager::createDirectory(home + "/Documents"));
    // A plain file named Inbox where the documents folder might hold one.
    ASSERT_TRUE(FileManager::writeFile(home + "/Documents/Inbox", "a peer's file"));
    ASSERT_TRUE(FileManager::writeFile(folder + "/report.pdf", "%PDF-1.4 report"));
    // The same unreachable bus address as in the hand-over cases, so the hand-over runs without a
    // bus.
    const std::optional<std::string> noBus = "unix:path=" + (scratch / "no-bus");

    ProgramRun first(home, scratch / "first.log", {"--headless"}, noBus, folder);
    ASSERT_TRUE(first.started());
    const std::string socket = ProgramInstance::socketPath(FileManager::join(home, "Library"));
    // Polls every 20 ms for up to 60 seconds, stopping early if the first ends, and returns the
    // final state of done.
    auto waitUntil = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && !first.hasEnded() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return done();
    };
    ASSERT_TRUE(waitUntil([&] { return FileManager::exists(socket); })) << first.log();

    // A relative name, resolved against the working folder where report.pdf was written.
    ProgramRun second(home, scratch / "second.log", {"--headless", "report.pdf"}, noBus, folder);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.exitStatus(90), std::optional<int>(0)) << second.log();
    EXPECT_TRUE(waitUntil([&] { return FileManager::exists(home + "/Documents/report.pdf"); }))
        << first.log();
    // The copy in Documents has the source's bytes, and the Inbox file beside it is left as it
    // was.
    EXPECT_EQ(FileManager::readFile(home + "/Documents/report.pdf"), "%PDF-1.4 report");
    EXPECT_EQ(FileManager::readFile(home + "/Documents/Inbox"), "a peer's file");
    EXPECT_EQ(first.log().find("not received"), std::string::npos) << first.log();

    // The first is stopped and has to end with status 0.
    first.signal(SIGTERM);
    EXPECT_EQ(first.exitStatus(60), std::optional<int>(0)) << first.log();
}

}  // namespace
}  // namespace tdl
