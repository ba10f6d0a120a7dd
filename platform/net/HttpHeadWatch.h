#pragma once
// The embedded server's guard against slow clients: a connection whose request
// head (request line and headers) has not arrived whole within the time allowed
// is shut down, however its bytes trickle in. The time runs from the connection's
// start and again from the end of each answer; bodies and answers are not timed
// here (the server's idle time-out covers them). Entries are registered and
// updated from the server's threads; one thread of its own does the shutting.
// Only a connection's start and end take the lock: the head's arrival and the
// next head's wait are one atomic store each, so the server's threads never wait
// on each other between requests.
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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
    };

    explicit HttpHeadWatch(std::chrono::milliseconds allowed);
    ~HttpHeadWatch();
    HttpHeadWatch(const HttpHeadWatch&) = delete;
    HttpHeadWatch& operator=(const HttpHeadWatch&) = delete;

    // A new connection: its first head is awaited from now.
    void watch(Entry* entry);
    void headArrived(Entry* entry);
    // An answer was sent: the next request's head is awaited from now.
    void awaitNextHead(Entry* entry);
    // The connection closes: called before its socket is closed, so that no
    // shutdown can reach a descriptor that was given to someone else.
    void forget(Entry* entry);

  private:
    void run();

    const std::chrono::milliseconds allowed_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::set<Entry*> entries_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tdl
