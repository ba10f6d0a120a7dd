#pragma once
// The main run loop: the GLib main context of the main thread, plus the
// primitives every other part uses to get onto it (dispatchMain, timers,
// delayed calls) and, for tests, to spin it until something happens.
#include <functional>
#include <memory>

namespace tdl {

// Queues fn to run on the main thread's loop. Safe to call from any thread;
// calls from one thread run in the order they were queued.
void dispatchMain(std::function<void()> fn);

// True on the thread that owns the main context (the first thread that
// touched the run loop, normally the process's main thread).
bool isMainThread();

// A one-shot or repeating timer on the main loop. Keep the shared_ptr to be
// able to invalidate it; the loop keeps the timer alive while it is valid.
class Timer : public std::enable_shared_from_this<Timer> {
  public:
    using Callback = std::function<void(Timer&)>;
    // seconds may be 0 (fires on the next loop iteration). Must be called on the main thread.
    static std::shared_ptr<Timer> scheduled(double seconds, bool repeats, Callback fn);
    ~Timer();
    void invalidate();
    bool isValid() const { return sourceId_ != 0; }
    double interval() const { return seconds_; }
    bool repeats() const { return repeats_; }

  private:
    Timer(double seconds, bool repeats, Callback fn);
    static int onFire(void* self);
    double seconds_;
    bool repeats_;
    Callback fn_;
    unsigned sourceId_ = 0;
    std::shared_ptr<Timer> keepAlive_;
};

// A delayed call on the main loop; invalidate() on the returned handle cancels it.
std::shared_ptr<Timer> performAfter(double seconds, std::function<void()> fn);

namespace RunLoop {
// Runs the main loop until quit() is called.
void run();
void quit();
// Spins the main loop until cond() is true or timeoutSeconds pass; returns cond()'s last value.
bool runUntil(const std::function<bool()>& cond, double timeoutSeconds = 5.0);
// Spins the main loop for the given time.
void runFor(double seconds);
// Runs every pending event without blocking.
void drain();
}  // namespace RunLoop

}  // namespace tdl
