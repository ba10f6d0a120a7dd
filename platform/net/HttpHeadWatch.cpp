#include "platform/net/HttpHeadWatch.h"

#include <algorithm>

#include "platform/foundation/Log.h"

namespace tdl {

HttpHeadWatch::HttpHeadWatch(std::chrono::milliseconds allowed)
    : allowed_(allowed), thread_([this] { run(); }) {}

HttpHeadWatch::~HttpHeadWatch() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

namespace {
HttpHeadWatch::Clock::rep dueAfter(std::chrono::milliseconds allowed) {
    // Never 0, which means "nothing awaited".
    return std::max<HttpHeadWatch::Clock::rep>(
        1, (HttpHeadWatch::Clock::now() + allowed).time_since_epoch().count());
}
}  // namespace

void HttpHeadWatch::watch(Entry* entry) {
    entry->deadline.store(dueAfter(allowed_), std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    entries_.insert(entry);
}

void HttpHeadWatch::headArrived(Entry* entry) {
    entry->deadline.store(0, std::memory_order_relaxed);
}

void HttpHeadWatch::awaitNextHead(Entry* entry) {
    entry->deadline.store(dueAfter(allowed_), std::memory_order_relaxed);
}

void HttpHeadWatch::forget(Entry* entry) {
    std::lock_guard lock(mutex_);
    entries_.erase(entry);
}

void HttpHeadWatch::run() {
    // Every deadline is "now + allowed" when set, so none comes sooner than the
    // earliest one known: sleeping until that one (or for at most the allowed
    // time when none is awaited) misses none.
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        auto now = Clock::now();
        auto next = now + allowed_;
        for (Entry* entry : entries_) {
            Clock::rep due = entry->deadline.load(std::memory_order_relaxed);
            if (due == 0) continue;
            Clock::time_point deadline{Clock::duration(due)};
            if (deadline <= now) {
                // Only the very wait that ran out: a head that arrived meanwhile, or
                // the next one awaited, changed the value and keeps its connection.
                if (!entry->deadline.compare_exchange_strong(due, 0, std::memory_order_relaxed)) continue;
                logLine("HTTP server: %s sent no whole request within %lld ms; connection closed",
                        escapedForLog(entry->peer).c_str(), static_cast<long long>(allowed_.count()));
                // The server sees the end of the stream and closes the connection itself.
                shutdown(entry->fd, SHUT_RDWR);
            } else {
                next = std::min(next, deadline);
            }
        }
        wake_.wait_until(lock, next, [this] { return stopping_; });
    }
}

}  // namespace tdl
