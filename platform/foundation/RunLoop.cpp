/*
 * Puts work onto the default GLib main context and drives it. dispatchMain queues one-shot idle
 * sources that own their closure. Timer wraps a timeout source and keeps itself alive through a
 * self-reference until its last firing or invalidate(). The RunLoop functions run that context as
 * a quittable loop, or spin it by hand. The main thread is whichever thread records itself first,
 * normally at static initialisation.
 */
#include "platform/foundation/RunLoop.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tdl {

namespace {
// Set once by compare-and-swap and never cleared; atomic because isMainThread may be asked from
// any thread.
std::atomic<GThread*> g_mainThread{nullptr};
// The innermost loop that run() is running, or null; quit() stops only this one.
GMainLoop* g_loop = nullptr;

void rememberMainThread() {
    GThread* expected = nullptr;
    g_mainThread.compare_exchange_strong(expected, g_thread_self());
}

struct Dispatched {
    std::function<void()> fn;
};

gboolean runDispatched(gpointer data) {
    auto* d = static_cast<Dispatched*>(data);
    if (d->fn) d->fn();
    return G_SOURCE_REMOVE;
}

void freeDispatched(gpointer data) {
    delete static_cast<Dispatched*>(data);
}

// Make the first thread that uses this file the main thread, at static init time.
struct MainThreadMarker {
    MainThreadMarker() { rememberMainThread(); }
} g_marker;
}  // namespace

void dispatchMain(std::function<void()> fn) {
    // The source owns d: freeDispatched deletes it after the single run, or when the source is
    // destroyed before running.
    auto* d = new Dispatched{std::move(fn)};
    GSource* src = g_idle_source_new();
    g_source_set_priority(src, G_PRIORITY_DEFAULT);
    g_source_set_callback(src, runDispatched, d, freeDispatched);
    g_source_attach(src, g_main_context_default());
    g_source_unref(src);
    // Wakes the context in case its loop is blocked polling on another thread, so the new source
    // is seen without waiting for some other event.
    g_main_context_wakeup(g_main_context_default());
}

bool isMainThread() {
    rememberMainThread();
    return g_mainThread.load() == g_thread_self();
}

Timer::Timer(double seconds, bool repeats, Callback fn)
    : seconds_(seconds < 0 ? 0 : seconds), repeats_(repeats), fn_(std::move(fn)) {}

Timer::~Timer() {
    if (sourceId_ != 0) g_source_remove(sourceId_);
}

std::shared_ptr<Timer> Timer::scheduled(double seconds, bool repeats, Callback fn) {
    std::shared_ptr<Timer> t(new Timer(seconds, repeats, std::move(fn)));
    // Rounded to the nearest millisecond: 1.5 s gives 1500 ms, and anything under 0.5 ms gives 0.
    auto ms = static_cast<guint>(t->seconds_ * 1000.0 + 0.5);
    t->sourceId_ = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, &Timer::onFire, t.get(), nullptr);
    // The loop holds only a raw pointer, so this self-reference keeps the timer alive until onFire
    // or invalidate drops it.
    t->keepAlive_ = t;
    return t;
}

int Timer::onFire(void* self) {
    auto* t = static_cast<Timer*>(self);
    // Keeps the timer alive through the callback, which may call invalidate and so drop
    // keepAlive_.
    std::shared_ptr<Timer> hold = t->shared_from_this();
    if (!t->repeats_) {
        // The source goes away when we return; forget it first so that
        // invalidate() from inside the callback does not remove it twice.
        t->sourceId_ = 0;
    }
    if (t->fn_) t->fn_(*t);
    // A repeating timer whose id was cleared by invalidate inside the callback stops too; its
    // keepAlive_ is already gone.
    if (!t->repeats_ || t->sourceId_ == 0) {
        if (t->repeats_) return G_SOURCE_REMOVE;  // invalidated inside the callback, source already removed
        t->keepAlive_.reset();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void Timer::invalidate() {
    if (sourceId_ != 0) {
        g_source_remove(sourceId_);
        sourceId_ = 0;
    }
    fn_ = nullptr;
    // Drop the loop's reference last: this may destroy the timer.
    auto keep = std::move(keepAlive_);
}

std::shared_ptr<Timer> performAfter(double seconds, std::function<void()> fn) {
    return Timer::scheduled(seconds, false, [fn = std::move(fn)](Timer&) {
        if (fn) fn();
    });
}

namespace RunLoop {

void run() {
    rememberMainThread();
    GMainLoop* loop = g_main_loop_new(g_main_context_default(), FALSE);
    // Saved and restored so that run() can nest: quit() ends the innermost loop, then targets the
    // outer one again.
    GMainLoop* outer = g_loop;
    g_loop = loop;
    g_main_loop_run(loop);
    g_loop = outer;
    g_main_loop_unref(loop);
}

void quit() {
    if (g_loop) g_main_loop_quit(g_loop);
}

bool runUntil(const std::function<bool()>& cond, double timeoutSeconds) {
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::duration<double>(timeoutSeconds);
    GMainContext* ctx = g_main_context_default();
    while (!cond()) {
        if (clock::now() >= deadline) return cond();
        // Wake at least every 10 ms so that the deadline is honoured.
        guint wake = g_timeout_add(
            10, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
        g_main_context_iteration(ctx, TRUE);
        // If another event ended the iteration first, the 10 ms source is still pending and is
        // destroyed so that such sources do not pile up; once it has fired, the lookup finds
        // nothing.
        GSource* s = g_main_context_find_source_by_id(ctx, wake);
        if (s) g_source_destroy(s);
    }
    return true;
}

void runFor(double seconds) {
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::duration<double>(seconds);
    // The timeout lies one second past the deadline, so cond, not runUntil's own timeout, ends the
    // spin.
    runUntil([&] { return clock::now() >= deadline; }, seconds + 1.0);
}

void drain() {
    while (g_main_context_iteration(g_main_context_default(), FALSE)) {
    }
}

}  // namespace RunLoop
}  // namespace tdl
