// Process entry: the application delegate in a desktop window, or with
// --headless (or without a display) on the plain main loop, where the whole
// view tree exists and nothing is drawn. SIGINT and SIGTERM end either the
// way going to the background does: favourites and preferences are written.
// One program runs per container; a later launch hands it its command line.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/DocumentInbox.h"
#include "browser/TAWebView.h"
#include "browser/siteView.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProgramInstance.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gtk/GtkShell.h"
#include "platform/gtk/WebKitEngine.h"
#include "platform/gtk/WindowLifecycle.h"
#include "platform/media/MoviePipeline.h"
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

// Set once this process has launched the application: before that, the
// background step has nothing to write.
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

// The desktop's way of handing the program addresses and documents: what a
// command line names to open (this launch's own, or a later launch's) goes
// to the application delegate; a named file is received into the inbox first.
void openFromOutside(const tdl::ProgramInstance::CommandLine& commandLine) {
    std::vector<std::string> arguments;
    for (const std::string& url : commandLine.urls()) {
        tdl::logLine("Asked to open %s", url.c_str());
        gchar* path = g_str_has_prefix(url.c_str(), "file:")
                          ? g_filename_from_uri(url.c_str(), nullptr, nullptr)
                          : nullptr;
        arguments.push_back(path ? std::string(path) : url);
        g_free(path);
    }
    tdl::DocumentInbox::handOver(arguments);
}

int runHeadless(tdl::ProgramInstance& instance, const tdl::ProgramInstance::CommandLine& commandLine) {
    tdl::AppDelegate& app = tdl::AppDelegate::sharedInstance();
    tdl::MprisService::sharedInstance().start();
    app.didFinishLaunching();
    g_launched = true;
    openFromOutside(commandLine);
    app.applicationDidBecomeActive();
    instance.listen(&openFromOutside);
    tdl::WindowLifecycle::onTerminationSignals([&instance] {
        instance.stopListening();
        enterBackgroundOnce();
        tdl::RunLoop::quit();
    });
    tdl::logLine("running headless; stop with Ctrl-C or SIGTERM");
    tdl::RunLoop::run();
    tdl::MprisService::sharedInstance().stop();
    return 0;
}

int runWindowed(int argc, char** argv, tdl::ProgramInstance& instance,
                const tdl::ProgramInstance::CommandLine& commandLine) {
    tdl::GtkShell::Options options;
    // The browser shows its web view once the launch's first page has loaded.
    options.firstScreenComplete = [] {
        auto browser = tdl::siteView::sharedInstance();
        return !browser->theWeb()->isHidden() && !browser->theWeb()->isLoading();
    };
    int status = tdl::GtkShell::run(argc, argv, options, [&](tdl::GtkShell& shell) {
        tdl::View::setAnimationsEnabled(true);
        // Web views shown in a window render with WebKit; the launch creates
        // the first one (for the user agent), so the engine comes first.
        if (!tdl::installWebKitEngineFactory())
            tdl::logLine("WebKit is not available; web pages are not drawn");
        tdl::AppDelegate& app = tdl::AppDelegate::sharedInstance();
        // The desktop's media keys and controls, while the program receives them.
        tdl::MprisService::sharedInstance().start();
        // The first film starts sooner with the media framework loaded meanwhile.
        tdl::MoviePipeline::warmUp();
        app.didFinishLaunching();
        g_launched = true;
        openFromOutside(commandLine);
        instance.listen([](const tdl::ProgramInstance::CommandLine& later) {
            if (tdl::GtkShell* current = tdl::GtkShell::current()) current->present();
            openFromOutside(later);
        });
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
    });
    instance.stopListening();
    enterBackgroundOnce();
    tdl::MprisService::sharedInstance().stop();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    tdl::Device::current().configureFromArguments(argc, argv);
    // One program per container: a later launch hands its command line to
    // the running one and ends, before it touches the container's files.
    const auto commandLine = tdl::ProgramInstance::CommandLine::current(argc, argv);
    const std::string home = tdl::AppContainer::home();
    auto claim = tdl::ProgramInstance::claim(tdl::FileManager::join(home, "Library"), commandLine);
    switch (claim.outcome) {
        case tdl::ProgramInstance::Outcome::HandedOver:
            tdl::logLine("TarskDL already runs on %s: handed the command line to it", home.c_str());
            return 0;
        case tdl::ProgramInstance::Outcome::Failed:
            tdl::logLine("Cannot start on %s: %s", home.c_str(), claim.error.c_str());
            return 1;
        case tdl::ProgramInstance::Outcome::Running:
            break;
    }
    tdl::ProgramInstance& instance = *claim.instance;
    if (hasFlag(argc, argv, "--headless") || !hasDisplay()) return runHeadless(instance, commandLine);
    return runWindowed(argc, argv, instance, commandLine);
}
