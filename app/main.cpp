// Process entry: the application delegate in a desktop window, or with
// --headless (or without a display) on the plain main loop, where the whole
// view tree exists and nothing is drawn. SIGINT and SIGTERM end either the
// way going to the background does: favourites and preferences are written.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/DocumentInbox.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gtk/GtkShell.h"
#include "platform/gtk/WebKitEngine.h"
#include "platform/gtk/WindowLifecycle.h"
#include "platform/media/MprisService.h"
#include "platform/ui/View.h"

namespace {

bool hasFlag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0) return true;
    return false;
}

bool hasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// One running instance per container: a second launch on the same container
// hands its arguments over, while programs on other containers (tests) run apart.
std::string applicationIdForContainer() {
    std::string id = "org.tarskdl.TarskDL";
    const char* home = std::getenv("TARSKDL_HOME");
    if (home && *home) {
        unsigned long h = std::hash<std::string>{}(home)&0xffffffffUL;
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".c%08lx", h);
        id += suffix;
    }
    return id;
}

// Set once this process has launched the application; a launch that only
// handed its arguments to a running instance must not write its preferences.
bool g_launched = false;

// Runs the background step once, however the program ends.
void enterBackgroundOnce() {
    static bool done = false;
    if (done || !g_launched) return;
    done = true;
    tdl::AppDelegate& app = tdl::AppDelegate::sharedInstance();
    app.applicationWillResignActive();
    app.applicationDidEnterBackground();
    app.applicationWillTerminate();
}

// Addresses and files named on the command line (options and their values left out).
std::vector<std::string> openArguments(int argc, char** argv) {
    std::vector<std::string> out;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--device" || a == "--system-version") {
            ++i;
            continue;
        }
        if (a.rfind("-", 0) == 0) continue;
        if (a.find(':') == std::string::npos && a[0] != '/') {
            char* resolved = realpath(a.c_str(), nullptr);
            if (resolved) {
                a = resolved;
                std::free(resolved);
            }
        }
        out.push_back(a);
    }
    return out;
}

int runHeadless(int argc, char** argv) {
    tdl::AppDelegate& app = tdl::AppDelegate::sharedInstance();
    tdl::MprisService::sharedInstance().start();
    app.didFinishLaunching();
    g_launched = true;
    app.applicationDidBecomeActive();
    tdl::DocumentInbox::handOver(openArguments(argc, argv));
    tdl::WindowLifecycle::onTerminationSignals([] {
        enterBackgroundOnce();
        tdl::RunLoop::quit();
    });
    tdl::logLine("running headless; stop with Ctrl-C or SIGTERM");
    tdl::RunLoop::run();
    tdl::MprisService::sharedInstance().stop();
    return 0;
}

int runWindowed(int argc, char** argv) {
    tdl::GtkShell::Options options;
    options.applicationId = applicationIdForContainer();
    int status = tdl::GtkShell::run(
        argc, argv, options,
        [](tdl::GtkShell& shell) {
            tdl::View::setAnimationsEnabled(true);
            // Web views shown in a window render with WebKit; the launch creates
            // the first one (for the user agent), so the engine comes first.
            if (!tdl::installWebKitEngineFactory())
                tdl::logLine("WebKit is not available; web pages are not drawn");
            tdl::AppDelegate& app = tdl::AppDelegate::sharedInstance();
            // The desktop's media keys and controls, while the program receives them.
            tdl::MprisService::sharedInstance().start();
            app.didFinishLaunching();
            g_launched = true;
            tdl::WindowLifecycle::observe(
                shell,
                [](bool active) {
                    tdl::AppDelegate& d = tdl::AppDelegate::sharedInstance();
                    if (active) {
                        d.applicationWillEnterForeground();
                        d.applicationDidBecomeActive();
                    } else {
                        d.applicationWillResignActive();
                    }
                },
                [] { tdl::AppDelegate::sharedInstance().applicationDidEnterBackground(); });
            tdl::WindowLifecycle::onTerminationSignals([&shell] { tdl::WindowLifecycle::close(shell); });
        },
        // This launch's addresses and files, and those later launches hand over.
        [](const std::vector<std::string>& arguments) { tdl::DocumentInbox::handOver(arguments); });
    enterBackgroundOnce();
    tdl::MprisService::sharedInstance().stop();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    tdl::Device::current().configureFromArguments(argc, argv);
    if (hasFlag(argc, argv, "--headless") || !hasDisplay()) return runHeadless(argc, argv);
    return runWindowed(argc, argv);
}
