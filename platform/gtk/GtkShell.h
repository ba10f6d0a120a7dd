#pragma once
// The program's window on the desktop: it opens at the size of the device's
// screen and is the screen from then on (resized by the user or given another
// size by a phone's compositor, the model's screen follows). It shows the
// application's windows through the ViewMirror under the desktop's own title
// bar (the program's name, and a spinner while the network is busy), and gives the application its outside
// world (opening addresses with the desktop, the idle inhibitor).
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/ui/InterfaceOrientation.h"

namespace tdl {

class ViewMirror;

class GtkShell {
  public:
    struct Options {
        std::string applicationId = "org.tarskdl.TarskDL";
        std::string title = "TarskDL";
        // Whether the program's first screen is complete (its first page
        // shown): a screenshot asked for with TARSKDL_SCREENSHOT waits for it.
        std::function<bool()> firstScreenComplete;
    };
    // Runs once the window exists (make the key window and its root view controller here).
    using ActivateFn = std::function<void(GtkShell& shell)>;

    // Runs GTK's main loop (the default main context, so dispatchMain and
    // timers work unchanged) until the window is closed. Returns the exit
    // status. Every run is an application of its own: the program decides
    // which launch runs (one per container) before it gets here, and the
    // command line is its business, not GTK's.
    static int run(int argc, char** argv, const Options& options, ActivateFn onActivate);

    // A shell inside an application (run() makes it), or on its own when app
    // is nullptr (tests; GTK is initialised here). Shows the window.
    explicit GtkShell(GtkApplication* app = nullptr, const std::string& title = "TarskDL");
    ~GtkShell();
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    // The shell that is running now (nullptr when none).
    static GtkShell* current();

    GtkWindow* window() const { return window_; }
    // Brings the window to the front (another launch asked for the program).
    void present();
    // The user closed the window: it shows nothing any more.
    bool isClosed() const { return closed_; }
    // The widget the application's windows are placed in (a ViewBox).
    GtkWidget* screen() const { return screen_; }
    ViewMirror& mirror() { return *mirror_; }

    // The device's screen size, turned with the interface orientation.
    Size screenSize() const;
    // The smallest the window lets itself be made, in points.
    static constexpr Size MinimumScreenSize{160, 240};
    // Turns the application's windows (their controllers agreeing) and the screen.
    void rotate(InterfaceOrientation orientation);

    // Applies every pending change of the model to the widgets now.
    void flush();
    // The window as it is drawn now, as a PNG file; false when it could not be made.
    bool saveScreenshot(const std::string& path);

    // What the shell installs into the application, callable directly.
    static bool openWithDesktop(const std::string& url);
    // Document preview on the desktop: the default viewer of the file's type.
    // False when the file is missing or nothing opens it.
    static bool openDocumentWithDesktop(const std::string& path);
    // Held while the application keeps the idle timer off and the window is the active one.
    bool isIdleInhibited() const { return inhibitCookie_ != 0 || inhibitedWithoutApp_; }
    static constexpr const char* kInhibitReason = "Browsing";

    // The window's title bar, and the spinner at its end that turns while the
    // application shows network activity.
    GtkWidget* headerBar() const { return headerBar_; }
    GtkWidget* activitySpinner() const { return activitySpinner_; }

  private:
    void applicationChanged();
    void updateIdleInhibitor();
    void updateChrome();
    void resizeScreen();
    void requestWindowSize();
    void screenAllocated(Size size);
    static gboolean applyAllocatedSize(gpointer self);
    static void installStyle();

    GtkApplication* app_;
    GtkWindow* window_ = nullptr;
    GtkWidget* screen_ = nullptr;
    GtkWidget* headerBar_ = nullptr;
    GtkWidget* activitySpinner_ = nullptr;
    std::unique_ptr<ViewMirror> mirror_;
    unsigned inhibitCookie_ = 0;
    bool inhibitedWithoutApp_ = false;
    bool closed_ = false;
    Size shownSize_;
    // The size GTK gave the screen, waiting to reach the model.
    Size allocatedSize_;
    unsigned resizeSource_ = 0;
    // What the window's decorations take beyond the title bar, in points;
    // learnt from the first size the screen gets.
    Size decorations_;
    bool measuringDecorations_ = true;
};

// Renders widget as it is drawn now into a texture (nullptr when it has no
// size or is not in a window). The caller owns the reference.
GdkTexture* renderWidgetToTexture(GtkWidget* widget);

}  // namespace tdl
