/*
 * Ties the shell window's focus and visibility notifications, and the process's SIGINT and
 * SIGTERM, to the given callbacks. The window callbacks sit in a heap block the window owns; both
 * signal sources share one static state, so whichever signal comes first runs the callback once
 * and removes both sources.
 */
#include "platform/gtk/WindowLifecycle.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <memory>

#include "platform/gtk/GtkShell.h"

namespace tdl {

namespace {

struct Callbacks {
    std::function<void(bool)> activeChanged;
    std::function<void()> hidden;
};

struct SignalState {
    std::function<void()> onSignal;
    guint sources[2] = {0, 0};
    bool fired = false;
};

gboolean onUnixSignal(gpointer data) {
    auto* st = static_cast<SignalState*>(data);
    // Both sources share this state, so a second signal arriving before the removal below does
    // nothing.
    if (st->fired) return G_SOURCE_REMOVE;
    st->fired = true;
    // The source returning G_SOURCE_REMOVE goes by itself; the other one is removed here.
    for (guint& id : st->sources) {
        guint own = g_main_current_source() ? g_source_get_id(g_main_current_source()) : 0;
        if (id != 0 && id != own) g_source_remove(id);
        id = 0;
    }
    if (st->onSignal) st->onSignal();
    return G_SOURCE_REMOVE;
}

}  // namespace

void WindowLifecycle::observe(GtkShell& shell, std::function<void(bool active)> activeChanged,
                              std::function<void()> hidden) {
    GtkWindow* window = shell.window();
    auto* cb = new Callbacks{std::move(activeChanged), std::move(hidden)};
    // The window's data owns the callbacks and deletes them when the window is finalized, so the
    // pointer the handlers get stays valid as long as they can fire.
    g_object_set_data_full(G_OBJECT(window), "tdl-lifecycle", cb,
                           [](gpointer p) { delete static_cast<Callbacks*>(p); });
    // The unary plus turns the capture-less lambda into a plain function pointer for G_CALLBACK.
    g_signal_connect(window, "notify::is-active", G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer d) {
                         auto* c = static_cast<Callbacks*>(d);
                         if (c->activeChanged) c->activeChanged(gtk_window_is_active(GTK_WINDOW(w)));
                     }),
                     cb);
    g_signal_connect(window, "notify::visible", G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer d) {
                         auto* c = static_cast<Callbacks*>(d);
                         // Only a change to hidden calls hidden(); becoming visible is ignored.
                         if (!gtk_widget_get_visible(GTK_WIDGET(w)) && c->hidden) c->hidden();
                     }),
                     cb);
}

void WindowLifecycle::onTerminationSignals(std::function<void()> onSignal) {
    // Lives for the rest of the process: the handler may fire at any time.
    static SignalState state;
    state.onSignal = std::move(onSignal);
    // Resetting fired lets a new registration fire again after an earlier one already ran.
    state.fired = false;
    state.sources[0] = g_unix_signal_add(SIGINT, onUnixSignal, &state);
    state.sources[1] = g_unix_signal_add(SIGTERM, onUnixSignal, &state);
}

void WindowLifecycle::close(GtkShell& shell) {
    gtk_window_close(shell.window());
}

}  // namespace tdl
