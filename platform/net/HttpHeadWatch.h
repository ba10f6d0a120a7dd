#pragma once
// The embedded server's guard against slow clients: a connection whose request
// head (request line and headers) has not arrived whole within the time allowed
// is shut down, however its bytes trickle in. The time runs from the connection's
// start and again from the end of each answer. A request body must keep a
// pace: at least a minimum of bytes in every window of time (counted by the
// kernel as they arrive), or its connection is shut down. Answers are not timed
// here (the server's idle time-out covers them). When every connection the
// server allows is taken, closeLeastActive() makes room by shutting the one
// that has moved least for longest.
// Entries are registered and updated from the server's threads; one thread of
// its own does the shutting. Only a connection's start and end take the lock:
// the head's arrival, the next head's wait and a body's start and end are one
// atomic store each, so the server's threads never wait on each other between requests.
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace tdl {

class HttpHeadWatch {
  public:
    using Clock = std::chrono::steady_clock;

    struct Entry {
        int fd = -1;       // the connection's socket, not owned
        std::string peer;  // for the log
        // When the awaited head is due, in Clock ticks; 0 while no head is awaited.
        std::atomic<Clock::rep> deadline{0};
        // When the body being received began, in Clock ticks; 0 while none is.
        std::atomic<Clock::rep> bodySince{0};

      private:
        friend class HttpHeadWatch;
        // Kept under the watch's lock.
        uint64_t moved = 0;          // bytes both ways at movedAt
        Clock::time_point movedAt;   // when it last moved another minimum of bytes
        Clock::rep bodyWatched = 0;  // the body that bodyBytes and bodyAt are for
        uint64_t bodyBytes = 0;      // bytes received at bodyAt
        Clock::time_point bodyAt;    // when the body last brought another minimum of bytes
        bool closing = false;        // shut down by the watch
    };

    // The pace a body must keep: at least minBytes in every window.
    struct Pace {
        uint64_t minBytes = 1024;
        std::chrono::milliseconds window{10000};
    };

    HttpHeadWatch(std::chrono::milliseconds allowed, Pace pace);
    ~HttpHeadWatch();
    HttpHeadWatch(const HttpHeadWatch&) = delete;
    HttpHeadWatch& operator=(const HttpHeadWatch&) = delete;

    // A new connection: its first head is awaited from now.
    void watch(Entry* entry);
    void headArrived(Entry* entry);
    // An answer was sent: the next request's head is awaited from now.
    void awaitNextHead(Entry* entry);
    // A request's body begins to arrive, and has arrived whole.
    void bodyStarted(Entry* entry);
    void bodyEnded(Entry* entry);
    // Shuts down the connection (a body's only, with bodiesOnly) that has
    // moved the fewest bytes for the longest time, and tells whether there was one.
    bool closeLeastActive(bool bodiesOnly = false);
    // The connection closes: called before its socket is closed, so that no
    // shutdown can reach a descriptor that was given to someone else.
    void forget(Entry* entry);

  private:
    void run();
    // Brings every entry's marks up to date and shuts the bodies that fell behind.
    void checkPace(Clock::time_point now);
    void mark(Entry* entry, Clock::time_point now);

    const std::chrono::milliseconds allowed_;
    const Pace pace_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::set<Entry*> entries_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tdl
