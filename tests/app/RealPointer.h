#pragma once
// The user's mouse on the test display: presses, moves and releases that the
// X server itself makes (its XTest extension), so they reach the window as a
// user's do and GTK picks the widget under the pointer on its own. Points are
// in the coordinates of a widget of the window (the shell's screen: the
// model's screen coordinates).
#include <dlfcn.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/RunLoop.h"

// GDK's own X11 calls, declared here: its header brings Xlib's macros (None,
// Always, Status...), which clash with the program's names.
extern "C" {
GType gdk_x11_display_get_type(void);
GType gdk_x11_surface_get_type(void);
void* gdk_x11_display_get_xdisplay(GdkDisplay* display);
unsigned long gdk_x11_surface_get_xid(GdkSurface* surface);
}

namespace tdl::testing {

// Made-up input moves the one pointer and keyboard of its display: two tests
// pressing on windows of one display at once press on each other's windows.
// A test that sends it calls this before GTK opens its display: the process
// then gets an X server of its own (Xvfb, its number chosen by the server
// itself), which ends with the process. Without Xvfb, or once GTK is up, the
// display stays as it was; true when the process has a display of its own.
inline bool displayOfItsOwn() {
    static int taken = -1;
    if (taken >= 0) return taken == 1;
    taken = 0;
    if (gtk_is_initialized()) return false;
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return false;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // Only calls that are safe between fork and exec here.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        int quiet = open("/dev/null", O_RDWR);
        if (quiet >= 0) {
            dup2(quiet, 0);
            dup2(quiet, 1);
            dup2(quiet, 2);
        }
        // The write end is kept open across exec for the server to report on.
        int fd = fcntl(ready[1], F_DUPFD, 3);
        char fdText[16];
        int n = 0;
        for (int v = fd, div = 1000000; div; div /= 10)
            if (v / div || n || div == 1) fdText[n++] = char('0' + (v / div) % 10);
        fdText[n] = 0;
        const char* argv[] = {"Xvfb",         "-displayfd", fdText, "-screen", "0",
                              "1280x1024x24", "-nolisten",  "tcp",  nullptr};
        execvp("Xvfb", const_cast<char* const*>(argv));
        _exit(127);
    }
    close(ready[1]);
    if (child < 0) {
        close(ready[0]);
        return false;
    }
    // The server writes its display number once it takes connections.
    std::string number;
    char c = 0;
    for (;;) {
        ssize_t got = read(ready[0], &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1 || c == '\n') break;
        number += c;
    }
    close(ready[0]);
    if (number.empty()) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    taken = 1;
    return true;
}

class RealPointer {
  public:
    RealPointer() {
        GdkDisplay* display = gdk_display_get_default();
        if (!display || !G_TYPE_CHECK_INSTANCE_TYPE(display, gdk_x11_display_get_type())) return;
        display_ = gdk_x11_display_get_xdisplay(display);
        // Loaded here: the extension's library comes without headers on some machines.
        if (void* xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL)) {
            fakeMotion_ = reinterpret_cast<FakeMotion>(dlsym(xtst, "XTestFakeMotionEvent"));
            fakeButton_ = reinterpret_cast<FakeButton>(dlsym(xtst, "XTestFakeButtonEvent"));
            fakeKey_ = reinterpret_cast<FakeKey>(dlsym(xtst, "XTestFakeKeyEvent"));
        }
        keysym_ = reinterpret_cast<StringToKeysym>(dlsym(RTLD_DEFAULT, "XStringToKeysym"));
        keycode_ = reinterpret_cast<KeysymToKeycode>(dlsym(RTLD_DEFAULT, "XKeysymToKeycode"));
        translate_ = reinterpret_cast<Translate>(dlsym(RTLD_DEFAULT, "XTranslateCoordinates"));
        flush_ = reinterpret_cast<Flush>(dlsym(RTLD_DEFAULT, "XFlush"));
        rootWindow_ = reinterpret_cast<RootWindowFn>(dlsym(RTLD_DEFAULT, "XDefaultRootWindow"));
    }
    // Whether made-up input reaches the display (X11 with XTest).
    bool available() const {
        return display_ && fakeMotion_ && fakeButton_ && translate_ && flush_ && rootWindow_;
    }

    // The pointer goes to point of widget.
    bool moveTo(GtkWidget* widget, Point point) {
        int x = 0, y = 0;
        if (!available() || !onRoot(widget, point, x, y)) return false;
        fakeMotion_(display_, -1, x, y, 0);
        flush_(display_);
        return true;
    }
    // Types lower-case letters, digits and spaces on the keyboard; "\n" is Return.
    bool type(const std::string& text) {
        for (char c : text)
            if (!pressKey(c == '\n' ? "Return" : c == ' ' ? "space" : std::string(1, c))) return false;
        return true;
    }

    // Presses and releases the key of an X key name ("Delete", "Escape", "Tab").
    bool pressKey(const std::string& name) {
        if (!available() || !fakeKey_ || !keysym_ || !keycode_) return false;
        unsigned code = keycode_(display_, keysym_(name.c_str()));
        if (!code) return false;
        fakeKey_(display_, code, 1, 0);
        fakeKey_(display_, code, 0, 0);
        flush_(display_);
        settle();
        return true;
    }

    void press() { button(true); }
    void release() { button(false); }

    // A click at point: moved there, pressed and released. The window handles
    // it during the caller's next turns of the loop.
    bool click(GtkWidget* widget, Point point) {
        if (!moveTo(widget, point)) return false;
        settle();
        press();
        settle();
        release();
        return true;
    }

    // A drag from one point to another in steps, the loop running between them.
    bool drag(GtkWidget* widget, Point from, Point to, int steps = 10) {
        if (!moveTo(widget, from)) return false;
        settle();
        press();
        settle();
        for (int i = 1; i <= steps; ++i) {
            double f = double(i) / steps;
            moveTo(widget, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
            settle();
        }
        release();
        return true;
    }

  private:
    // Lets the window take what the server sent so far (motions are not merged across it).
    static void settle() { RunLoop::runFor(0.03); }

    void button(bool down) {
        if (!available()) return;
        fakeButton_(display_, 1, down ? 1 : 0, 0);
        flush_(display_);
    }

    bool onRoot(GtkWidget* widget, Point point, int& x, int& y) {
        GtkNative* native = gtk_widget_get_native(widget);
        GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
        if (!surface || !G_TYPE_CHECK_INSTANCE_TYPE(surface, gdk_x11_surface_get_type())) return false;
        graphene_point_t in = GRAPHENE_POINT_INIT(float(point.x), float(point.y)), out;
        if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &in, &out)) return false;
        double sx = 0, sy = 0;
        gtk_native_get_surface_transform(native, &sx, &sy);
        int rx = 0, ry = 0;
        XWindow child = 0;
        translate_(display_, gdk_x11_surface_get_xid(surface), rootWindow_(display_), 0, 0, &rx, &ry, &child);
        x = rx + int(std::lround(out.x + sx));
        y = ry + int(std::lround(out.y + sy));
        return true;
    }

    // Xlib's Display* and Window, as the calls take them.
    using XWindow = unsigned long;
    using FakeMotion = int (*)(void*, int, int, int, unsigned long);
    using FakeButton = int (*)(void*, unsigned, int, unsigned long);
    using Translate = int (*)(void*, XWindow, XWindow, int, int, int*, int*, XWindow*);
    using Flush = int (*)(void*);
    using FakeKey = int (*)(void*, unsigned, int, unsigned long);
    using StringToKeysym = unsigned long (*)(const char*);
    using KeysymToKeycode = unsigned char (*)(void*, unsigned long);
    using RootWindowFn = XWindow (*)(void*);
    void* display_ = nullptr;
    FakeMotion fakeMotion_ = nullptr;
    FakeButton fakeButton_ = nullptr;
    Translate translate_ = nullptr;
    Flush flush_ = nullptr;
    RootWindowFn rootWindow_ = nullptr;
    FakeKey fakeKey_ = nullptr;
    StringToKeysym keysym_ = nullptr;
    KeysymToKeycode keycode_ = nullptr;
};

}  // namespace tdl::testing
