#pragma once
// The desktop's version of an application's life-cycle events: the window
// gaining or losing the focus (becoming active or resigning), the window
// being hidden, and the termination signals that end the program.
#include <functional>

namespace tdl {

class GtkShell;

class WindowLifecycle {
  public:
    // activeChanged(true) when the shell's window gains the focus, (false)
    // when it loses it; hidden() when it stops being visible. The callbacks
    // live as long as the window.
    static void observe(GtkShell& shell, std::function<void(bool active)> activeChanged,
                        std::function<void()> hidden);
    // SIGINT and SIGTERM call onSignal once on the main loop (not in the
    // signal handler), after which the signal sources are removed.
    static void onTerminationSignals(std::function<void()> onSignal);
    // Closes the shell's window as the user would, which ends the program's run.
    static void close(GtkShell& shell);
};

}  // namespace tdl
