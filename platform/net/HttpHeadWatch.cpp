#include "platform/net/HttpHeadWatch.h"

#include <linux/tcp.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstddef>
#include <optional>

#include "platform/foundation/Log.h"

namespace tdl {

namespace {

// The bytes the kernel has received on a socket, and those the peer has
// acknowledged; nothing when it cannot tell.
struct Traffic {
    uint64_t received = 0;
    uint64_t acked = 0;
};
std::optional<Traffic> trafficOf(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return std::nullopt;
    return Traffic{info.tcpi_bytes_received, info.tcpi_bytes_acked};
}

}  // namespace

HttpHeadWatch::HttpHeadWatch(std::chrono::milliseconds allowed, Pace pace)
    : allowed_(allowed), pace_(pace), thread_([this] { run(); }) {}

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
    entry->movedAt = Clock::now();
    entries_.insert(entry);
}

void HttpHeadWatch::headArrived(Entry* entry) {
    entry->deadline.store(0, std::memory_order_relaxed);
}

void HttpHeadWatch::awaitNextHead(Entry* entry) {
    entry->deadline.store(dueAfter(allowed_), std::memory_order_relaxed);
}

void HttpHeadWatch::bodyStarted(Entry* entry) {
    entry->bodySince.store(std::max<Clock::rep>(1, Clock::now().time_since_epoch().count()),
                           std::memory_order_relaxed);
}

void HttpHeadWatch::bodyEnded(Entry* entry) {
    entry->bodySince.store(0, std::memory_order_relaxed);
}

void HttpHeadWatch::mark(Entry* entry, Clock::time_point now) {
    auto traffic = trafficOf(entry->fd);
    if (!traffic) return;
    uint64_t moved = traffic->received + traffic->acked;
    if (moved - entry->moved >= pace_.minBytes || moved < entry->moved) {
        entry->moved = moved;
        entry->movedAt = now;
    }
    Clock::rep body = entry->bodySince.load(std::memory_order_relaxed);
    if (body != entry->bodyWatched) {
        // Another body (or none): its time starts now.
        entry->bodyWatched = body;
        entry->bodyBytes = traffic->received;
        entry->bodyAt = now;
    } else if (traffic->received - entry->bodyBytes >= pace_.minBytes) {
        entry->bodyBytes = traffic->received;
        entry->bodyAt = now;
    }
}

void HttpHeadWatch::checkPace(Clock::time_point now) {
    for (Entry* entry : entries_) {
        if (entry->closing) continue;
        mark(entry, now);
        if (entry->bodyWatched == 0 || now - entry->bodyAt < pace_.window) continue;
        logLine("HTTP server: %s sent less than %llu bytes of a body in %lld ms; connection closed",
                escapedForLog(entry->peer).c_str(), static_cast<unsigned long long>(pace_.minBytes),
                static_cast<long long>(pace_.window.count()));
        entry->closing = true;
        shutdown(entry->fd, SHUT_RDWR);
    }
}

bool HttpHeadWatch::closeLeastActive(bool bodiesOnly) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    Entry* chosen = nullptr;
    for (Entry* entry : entries_) {
        if (entry->closing) continue;
        mark(entry, now);
        if (bodiesOnly && entry->bodySince.load(std::memory_order_relaxed) == 0) continue;
        if (!chosen || entry->movedAt < chosen->movedAt ||
            (entry->movedAt == chosen->movedAt && entry->moved < chosen->moved))
            chosen = entry;
    }
    if (!chosen) return false;
    logLine("HTTP server: no room for another %s; closed the one from %s that moved least for %lld ms",
            bodiesOnly ? "upload" : "connection", escapedForLog(chosen->peer).c_str(),
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(now - chosen->movedAt).count()));
    chosen->closing = true;
    shutdown(chosen->fd, SHUT_RDWR);
    return true;
}

void HttpHeadWatch::forget(Entry* entry) {
    std::lock_guard lock(mutex_);
    entries_.erase(entry);
}

void HttpHeadWatch::run() {
    // Every deadline is "now + allowed" when set, so none comes sooner than the
    // earliest one known: sleeping until that one (or for at most the allowed
    // time when none is awaited) misses none.
    // Bodies are looked at twice a window, so that one that stops is shut
    // between one and one and a half windows after its last minimum of bytes.
    const auto pacePeriod = std::max<Clock::duration>(pace_.window / 2, std::chrono::milliseconds(10));
    std::unique_lock lock(mutex_);
    auto nextPace = Clock::now() + pacePeriod;
    while (!stopping_) {
        auto now = Clock::now();
        if (now >= nextPace) {
            checkPace(now);
            nextPace = now + pacePeriod;
        }
        auto next = std::min(now + allowed_, nextPace);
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
                entry->closing = true;
                shutdown(entry->fd, SHUT_RDWR);
            } else {
                next = std::min(next, deadline);
            }
        }
        wake_.wait_until(lock, next, [this] { return stopping_; });
    }
}

}  // namespace tdl
