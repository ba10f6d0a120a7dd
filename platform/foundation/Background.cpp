/*
 * Starts a detached worker thread for each call and sends the completion, or the start failure,
 * back through dispatchMain. A process-wide flag lets tests force the failure.
 */
#include "platform/foundation/Background.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace tdl {

namespace {
std::atomic<bool> g_failStarts{false};
}

bool runInBackground(std::function<void()> work, std::function<void()> then,
                     std::function<void(const std::string& why)> failed) {
    // The body owns work and then, so both outlive the caller's frame.
    auto body = [work = std::move(work), then = std::move(then)]() mutable {
        work();
        if (then) dispatchMain(std::move(then));
    };
    std::string why;
    try {
        // The forced failure throws the same error type a failed thread start does, so tests take
        // the real failure path.
        if (g_failStarts)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error& e) {
        why = e.what();
    }
    logLine("Could not start a background worker: %s", why.c_str());
    if (failed) dispatchMain([failed = std::move(failed), why] { failed(why); });
    return false;
}

void failBackgroundStartsForTesting(bool fail) {
    g_failStarts = fail;
}

}  // namespace tdl
