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

void HttpHeadWatch::watch(Entry* entry) {
    std::lock_guard lock(mutex_);
    entry->deadline = Clock::now() + allowed_;
    entry->awaitingHead = true;
    entries_.insert(entry);
}

void HttpHeadWatch::headArrived(Entry* entry) {
    std::lock_guard lock(mutex_);
    entry->awaitingHead = false;
}

void HttpHeadWatch::awaitNextHead(Entry* entry) {
    std::lock_guard lock(mutex_);
    entry->deadline = Clock::now() + allowed_;
    entry->awaitingHead = true;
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
            if (!entry->awaitingHead) continue;
            if (entry->deadline <= now) {
                entry->awaitingHead = false;
                logLine("HTTP server: %s sent no whole request within %lld ms; connection closed",
                        escapedForLog(entry->peer).c_str(), static_cast<long long>(allowed_.count()));
                // The server sees the end of the stream and closes the connection itself.
                shutdown(entry->fd, SHUT_RDWR);
            } else {
                next = std::min(next, entry->deadline);
            }
        }
        wake_.wait_until(lock, next, [this] { return stopping_; });
    }
}

}  // namespace tdl
