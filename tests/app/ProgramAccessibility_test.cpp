// The program on the test display, read by a screen reader's means: a private
// accessibility bus with its registry, and a client that walks every object
// the program shows and reads its name, as a screen reader does.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TABookmarksManager/BookmarksViewController.h"
#include "app/SBKAppSettingsViewController.h"
#include "platform/gtk/GtkShell.h"
#include "platform/media/MPFullScreenVideoOverlay.h"
#include "platform/testing/UiDriver.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/Window.h"
#include "tests/app/MediaAppTest.h"
#include "tests/app/OnScreen.h"

namespace tdl::testing {
namespace {

constexpr const char* kBusConfig = "/usr/share/defaults/at-spi2/accessibility.conf";
constexpr const char* kRegistry = "/usr/libexec/at-spi2-registryd";

struct Unref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, Unref>;

// A desktop's accessibility bus, private to the test: its own D-Bus daemon
// and the registry that screen readers ask for the running programs.
class AccessibilityBus {
  public:
    AccessibilityBus() {
        if (!g_file_test(kBusConfig, G_FILE_TEST_EXISTS) ||
            !g_file_test(kRegistry, G_FILE_TEST_IS_EXECUTABLE))
            return;
        GError* error = nullptr;
        GPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE));
        // Both end with the test, even when it is stopped by a fault.
        g_subprocess_launcher_set_child_setup(
            launcher.get(), [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, nullptr);
        daemon_.reset(
            g_subprocess_launcher_spawn(launcher.get(), &error, "dbus-daemon", "--nofork", "--print-address",
                                        (std::string("--config-file=") + kBusConfig).c_str(), nullptr));
        if (!daemon_) {
            g_clear_error(&error);
            return;
        }
        GPtr<GDataInputStream> in(g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_.get())));
        gsize length = 0;
        char* line = g_data_input_stream_read_line_utf8(in.get(), &length, nullptr, nullptr);
        if (line) address_ = line;
        g_free(line);
        if (address_.empty()) return;
        g_subprocess_launcher_set_flags(launcher.get(), G_SUBPROCESS_FLAGS_NONE);
        g_subprocess_launcher_setenv(launcher.get(), "AT_SPI_BUS_ADDRESS", address_.c_str(), TRUE);
        registry_.reset(g_subprocess_launcher_spawn(launcher.get(), &error, kRegistry, nullptr));
        g_clear_error(&error);
    }
    ~AccessibilityBus() {
        for (GSubprocess* p : {registry_.get(), daemon_.get()})
            if (p) {
                g_subprocess_force_exit(p);
                g_subprocess_wait(p, nullptr, nullptr);
            }
    }
    bool running() const { return registry_ && !address_.empty(); }
    const std::string& address() const { return address_; }

  private:
    GPtr<GSubprocess> daemon_, registry_;
    std::string address_;
};

// A reference to an accessible object: its owner's bus name and its path.
using Ref = std::pair<std::string, std::string>;

GVariant* call(GDBusConnection* bus, const Ref& ref, const char* interface, const char* method,
               GVariant* arguments, const char* replyType) {
    return g_dbus_connection_call_sync(bus, ref.first.c_str(), ref.second.c_str(), interface, method,
                                       arguments, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, 10000,
                                       nullptr, nullptr);
}

std::vector<Ref> childrenOf(GDBusConnection* bus, const Ref& ref) {
    std::vector<Ref> out;
    GVariant* reply = call(bus, ref, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))");
    if (!reply) return out;
    GVariantIter* it = nullptr;
    g_variant_get(reply, "(a(so))", &it);
    const char *name = nullptr, *path = nullptr;
    while (g_variant_iter_next(it, "(&s&o)", &name, &path)) out.emplace_back(name, path);
    g_variant_iter_free(it);
    g_variant_unref(reply);
    return out;
}

// A string property of an accessible object ("" when it has none).
std::string stringProperty(GDBusConnection* bus, const Ref& ref, const char* interface, const char* name) {
    GVariant* reply = call(bus, ref, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", interface, name), "(v)");
    if (!reply) return {};
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::string text =
        g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
    g_variant_unref(value);
    g_variant_unref(reply);
    return text;
}

std::string roleOf(GDBusConnection* bus, const Ref& ref) {
    GVariant* reply = call(bus, ref, "org.a11y.atspi.Accessible", "GetRoleName", nullptr, "(s)");
    if (!reply) return {};
    const char* role = nullptr;
    g_variant_get(reply, "(&s)", &role);
    std::string out = role ? role : "";
    g_variant_unref(reply);
    return out;
}

// What a screen reader is told of one object.
struct Announced {
    std::string role, name, description;
};

// Every object under the registry's applications (breadth first), as a
// screen reader's review of the screen reads them. Empty when no program registered.
std::vector<Announced> readTree(const std::string& address) {
    std::vector<Announced> out;
    GError* error = nullptr;
    GPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    g_clear_error(&error);
    if (!bus) return out;
    const Ref registry{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
    std::deque<Ref> queue;
    for (int attempt = 0; attempt < 100 && queue.empty(); ++attempt) {
        for (auto& app : childrenOf(bus.get(), registry)) queue.push_back(app);
        if (queue.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (size_t visited = 0; !queue.empty() && visited < 20000; ++visited) {
        Ref ref = queue.front();
        queue.pop_front();
        Announced a;
        a.role = roleOf(bus.get(), ref);
        a.name = stringProperty(bus.get(), ref, "org.a11y.atspi.Accessible", "Name");
        if (a.role == "slider")
            a.description = stringProperty(bus.get(), ref, "org.a11y.atspi.Accessible", "Description");
        out.push_back(std::move(a));
        for (auto& child : childrenOf(bus.get(), ref)) queue.push_back(std::move(child));
    }
    return out;
}

// The tree read on another thread while this one's loop answers the reader.
std::vector<Announced> readWhileServing(const std::string& address) {
    std::vector<Announced> tree;
    std::atomic<bool> read{false};
    std::thread reader([&] {
        tree = readTree(address);
        read = true;
    });
    RunLoop::runUntil([&] { return read.load(); }, 300);
    reader.join();
    return tree;
}

// Roles a user reaches to act on something: each must say what it is.
bool isControl(const std::string& role) {
    static const char* const kControls[] = {
        "button",    "push button", "toggle button", "check box", "radio button", "slider",   "spin button",
        "combo box", "switch",      "entry",         "text",      "link",         "menu item"};
    return std::find(std::begin(kControls), std::end(kControls), role) != std::end(kControls);
}

// GTK gives an object without a name its widget class's name ("GtkButton"),
// which is what a screen reader then says.
bool saysNothing(const std::string& name) {
    return name.empty() || g_type_from_name(name.c_str()) != 0;
}

// What a screen reader would announce wrongly: a control without a name, a
// label that says nothing, a slider without its value as text.
std::vector<std::string> faultsIn(const std::vector<Announced>& tree) {
    std::vector<std::string> faults;
    for (const auto& a : tree) {
        if (isControl(a.role) && saysNothing(a.name)) faults.push_back("unnamed " + a.role + " " + a.name);
        if (a.role == "label" && saysNothing(a.name)) faults.push_back("empty label " + a.name);
        // The value as text comes after the name, as the description.
        if (a.role == "slider" && (saysNothing(a.description) || a.description == a.name))
            faults.push_back("slider \"" + a.name + "\" without its value as text");
    }
    return faults;
}

// The program's accessibility goes to a private bus for the test's length.
class ScreenReaderSession {
  public:
    explicit ScreenReaderSession(const AccessibilityBus& bus) {
        // The program finds the bus as a desktop session announces it.
        g_setenv("AT_SPI_BUS_ADDRESS", bus.address().c_str(), TRUE);
        g_unsetenv("NO_AT_BRIDGE");
        g_unsetenv("GTK_A11Y");
    }
    ~ScreenReaderSession() { g_unsetenv("AT_SPI_BUS_ADDRESS"); }
};

using ProgramAccessibility = MediaAppTest;

// A file name of other bytes than UTF-8 in the download folder (an upload, a
// zip made elsewhere) reaches the screen reader repaired; the program runs on.
TEST_F(ProgramAccessibility, AFileNameThatIsNotUTF8IsReadOutRepaired) {
    if (!gtk_is_initialized() && !gtk_init_check()) GTEST_SKIP() << "no display";
    AccessibilityBus a11y;
    if (!a11y.running()) GTEST_SKIP() << "no accessibility bus on this machine";
    ScreenReaderSession session(a11y);
    ASSERT_TRUE(FileManager::createDirectory(AppContainer::documents(), true));
    ASSERT_TRUE(
        FileManager::writeFile(FileManager::join(AppContainer::documents(), "caf\xe9 \xff.txt"), "x"));

    std::vector<Announced> tree;
    std::atomic<bool> read{false};
    std::thread reader;
    std::shared_ptr<Timer> poll;
    GtkShell::Options options;
    options.applicationId = "org.tarskdl.TarskDLAccessibilityTest";
    char prog[] = "tarskdl";
    char* argv[] = {prog, nullptr};
    int status = GtkShell::run(1, argv, options, [&](GtkShell& shell) {
        AppDelegate::sharedInstance().didFinishLaunching();
        performAfter(1.0, [&] {
            TAMenuViewController::sharedInstance()->showDownloads();
            shell.flush();
            // The reader walks the tree while the program's loop answers it.
            performAfter(1.0, [&] {
                reader = std::thread([&] {
                    tree = readTree(a11y.address());
                    read = true;
                });
                poll = Timer::scheduled(0.1, true, [&](Timer& timer) {
                    if (!read) return;
                    timer.invalidate();
                    gtk_window_close(shell.window());
                });
            });
        });
    });
    if (reader.joinable()) reader.join();
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(tree.empty()) << "the program did not register on the accessibility bus";
    EXPECT_TRUE(std::any_of(tree.begin(), tree.end(),
                            [](const Announced& a) { return a.name == "caf\uFFFD \uFFFD.txt"; }));
}

// One screen of each kind the program shows, read from the real
// accessibility tree as a screen reader finds it: no control without a name,
// no label that says nothing, every slider with its value as text.
TEST_F(ProgramAccessibility, EveryKindOfScreenIsReadOutWithNamedControlsAndSliderValues) {
    if (!gtk_is_initialized() && !gtk_init_check()) GTEST_SKIP() << "no display";
    AccessibilityBus a11y;
    if (!a11y.running()) GTEST_SKIP() << "no accessibility bus on this machine";
    ScreenReaderSession session(a11y);
    ASSERT_NO_FATAL_FAILURE(fillDownloads());
    GtkShell shell;
    AppDelegate& app = launch();
    UiDriver ui(app.window);
    auto downloads = DlMan::sharedInstance();
    auto music = KQAudioPlayerController::sharedInstance();
    auto coordinator = MPSharedDelegate::sharedInstance();
    auto shown = [&](const std::function<bool()>& cond) { return waitOnScreen(shell, cond, 30); };

    // Each step brings its screen up as a user does and says when it is there.
    struct Screen {
        const char* name;
        std::function<bool()> show;
    };
    const std::vector<Screen> screens = {
        {"the browser", [&] { return shown([&] { return siteView::sharedInstance()->isVisible(); }); }},
        {"the favourite prompt",
         [&] {
             return ui.tap(siteView::sharedInstance()->favouriteStar()) &&
                    shown([&] { return ui.visibleAlerts().size() == 1; });
         }},
        {"a file's sheet",
         [&] {
             ui.pressAlertButton("Cancel");
             TAMenuViewController::sharedInstance()->showModalDownloads();
             downloads->reloadMyData();
             return shown([&] { return downloads->isVisible(); }) &&
                    ui.tapRowWithText(*downloads->tableView(), "untagged.mp3") &&
                    shown([&] { return ui.visibleActionSheets().size() == 1; });
         }},
        {"the music player",
         [&] {
             return ui.pressAlertButton("Play") && shown([&] {
                        return music->isVisible() && music->player() && music->player()->isPlaying();
                    });
         }},
        {"the video player with its speed panel",
         [&] {
             music->dismissAudioPlayer();
             playFilmUntilSpeedPanel(ui, *downloads, "film.mp4");
             if (HasFatalFailure()) return false;
             auto film = coordinator->temporaryMovieController.lock();
             if (!film) return false;
             film->overlay()->show();
             return shown([&] { return coordinator->speedControlSlider.lock() != nullptr; });
         }},
        {"the menu",
         [&] {
             if (auto film = coordinator->temporaryMovieController.lock()) film->stop();
             downloads->dismissViewControllerAnimated(false);                                 // the player
             app.drawerController->centerController()->dismissViewControllerAnimated(false);  // Downloads
             app.drawerController->openLeft(false);
             return shown([&] { return !downloads->isVisible() && app.drawerController->isLeftOpen(); });
         }},
        {"Bookmarks",
         [&] {
             TAMenuViewController::sharedInstance()->showBookmarks();
             return shown([&] { return BookmarksViewController::sharedInstance()->isVisible(); });
         }},
        {"Settings",
         [&] {
             TAMenuViewController::sharedInstance()->showSettings();
             return shown([&] { return app.appSettingsViewController->isVisible(); });
         }},
    };
    std::vector<std::string> faults;
    for (const Screen& screen : screens) {
        ASSERT_TRUE(screen.show()) << screen.name << " did not show: " << ui.lastError();
        shell.flush();
        const std::vector<Announced> tree = readWhileServing(a11y.address());
        ASSERT_FALSE(tree.empty()) << "the program did not register on the accessibility bus";
        for (const std::string& fault : faultsIn(tree))
            faults.push_back(std::string(screen.name) + ": " + fault);
    }
    EXPECT_EQ(faults, std::vector<std::string>{});
}

// On a tablet the Downloads sheet's tools button is read out as "Tools",
// like every other one, and nothing on the screen is left unnamed.
TEST_F(ProgramAccessibility, OnATabletTheDownloadsToolsButtonIsReadOut) {
    if (!gtk_is_initialized() && !gtk_init_check()) GTEST_SKIP() << "no display";
    AccessibilityBus a11y;
    if (!a11y.running()) GTEST_SKIP() << "no accessibility bus on this machine";
    ScreenReaderSession session(a11y);
    ASSERT_NO_FATAL_FAILURE(fillDownloads());
    Device::current().setIdiom(Idiom::Tablet);
    GtkShell shell;
    launch();
    auto shown = [&](const std::function<bool()>& cond) { return waitOnScreen(shell, cond, 30); };
    TAMenuViewController::sharedInstance()->showModalDownloads();
    ASSERT_TRUE(shown([&] { return DlMan::sharedInstance()->isVisible(); }));
    const std::vector<Announced> tree = readWhileServing(a11y.address());
    EXPECT_TRUE(std::any_of(tree.begin(), tree.end(),
                            [](const Announced& a) { return a.role == "button" && a.name == "Tools"; }));
    EXPECT_EQ(faultsIn(tree), std::vector<std::string>{}) << "a control read out without its name";
}

}  // namespace
}  // namespace tdl::testing
