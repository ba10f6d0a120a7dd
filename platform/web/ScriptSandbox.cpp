/*
 * Evaluates a script in a forked child process, bounded in memory by a counting allocator and in
 * time by a deadline in the parent. The child writes one status byte, an 8-byte length in its own
 * byte order and then the result text into a pipe, and exits. The parent reads until end of file,
 * the deadline or an oversized reply, kills the child when it has not finished, reaps it, and
 * returns text only when the exit status, the status byte and the length all agree.
 */
#include "platform/web/ScriptSandbox.h"

#include <duktape.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/Log.h"

namespace tdl {

namespace {

// The child's heap: every block carries its size so that the total stays under the cap.
struct Heap {
    // used counts requested bytes only, not headers; cap comes from limits.memoryBytes.
    size_t used = 0;
    size_t cap = 0;
};

// The header keeps the pointer handed to duktape aligned as malloc's while storing the block size
// in front: with 16, a 100-byte request mallocs 116 bytes and returns block + 16.
constexpr size_t kHeader = alignof(std::max_align_t);

void* heapAlloc(void* udata, duk_size_t size) {
    auto* heap = static_cast<Heap*>(udata);
    if (size == 0) return nullptr;
    // A null return is how duktape learns the cap is reached.
    if (heap->used + size > heap->cap) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) return nullptr;
    *reinterpret_cast<size_t*>(block) = size;
    heap->used += size;
    return block + kHeader;
}

void heapFree(void* udata, void* ptr) {
    if (!ptr) return;
    auto* heap = static_cast<Heap*>(udata);
    auto* block = static_cast<unsigned char*>(ptr) - kHeader;
    heap->used -= *reinterpret_cast<size_t*>(block);
    std::free(block);
}

void* heapRealloc(void* udata, void* ptr, duk_size_t size) {
    if (!ptr) return heapAlloc(udata, size);
    if (size == 0) {
        heapFree(udata, ptr);
        return nullptr;
    }
    auto* heap = static_cast<Heap*>(udata);
    auto* block = static_cast<unsigned char*>(ptr) - kHeader;
    size_t old = *reinterpret_cast<size_t*>(block);
    // Only growth is checked against the cap; shrinking always proceeds. If realloc fails, the old
    // block and the count stay as they were.
    if (size > old && heap->used + (size - old) > heap->cap) return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
    if (!grown) return nullptr;
    *reinterpret_cast<size_t*>(grown) = size;
    heap->used = heap->used - old + size;
    return grown + kHeader;
}

// A nonzero exit makes the parent reject the run.
void heapFatal(void*, const char*) {
    _exit(3);
}

// Loops over short writes and EINTR; a write of 0 counts as failure so the loop cannot spin.
bool writeAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// In the child: evaluates and writes a status byte and the text; never returns.
[[noreturn]] void runChild(int fd, std::string_view script, const ScriptSandbox::Limits& limits) {
    Heap heap{0, limits.memoryBytes};
    duk_context* ctx = duk_create_heap(heapAlloc, heapRealloc, heapFree, &heap, heapFatal);
    if (!ctx) _exit(2);
    char status = 1;
    std::string text;
    if (duk_peval_lstring(ctx, script.data(), script.size()) == 0) {
        status = 0;
        if (duk_is_string(ctx, -1) || duk_is_number(ctx, -1) || duk_is_boolean(ctx, -1)) {
            duk_size_t len = 0;
            const char* s = duk_safe_to_lstring(ctx, -1, &len);
            if (s) text.assign(s, len);
        }
    }
    // An oversized result counts as failure, and failure sends length 0, so no text follows.
    if (text.size() > limits.resultBytes) status = 1;
    uint64_t len = status == 0 ? text.size() : 0;
    if (!writeAll(fd, &status, 1) || !writeAll(fd, &len, sizeof len) || !writeAll(fd, text.data(), len))
        _exit(4);
    // No clean-up: the process ends here, without running the parent's exit handlers.
    _exit(0);
}

}  // namespace

std::optional<std::string> ScriptSandbox::evaluate(std::string_view script, const Limits& limits) {
    int fds[2];
    // O_CLOEXEC keeps the pipe from leaking into programs started later with exec.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        logLine("script sandbox: no pipe (%s)", std::strerror(errno));
        return std::nullopt;
    }
    pid_t pid = fork();
    if (pid < 0) {
        logLine("script sandbox: could not start (%s)", std::strerror(errno));
        close(fds[0]);
        close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        close(fds[0]);
        runChild(fds[1], script, limits);
    }
    // The parent must close its write end, or read would never see end of file after the child
    // exits.
    close(fds[1]);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(limits.seconds);
    std::string received;
    bool finished = false, timedOut = false;
    char buffer[65536];
    while (true) {
        // Under 1 ms left rounds down to 0, which ends the wait as a timeout.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) {
            timedOut = true;
            break;
        }
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            finished = true;
            break;
        }
        received.append(buffer, static_cast<size_t>(n));
        // 9 is the status byte plus the 8-byte length; a longer reply could only fail the checks
        // below, so reading stops and the child is killed.
        if (received.size() > limits.resultBytes + 9) break;
    }
    close(fds[0]);
    if (!finished) kill(pid, SIGKILL);
    int wstatus = 0;
    // Reaps the child in every case, killed or not, so no zombie is left.
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        logLine("script sandbox: stopped after %.0f s", limits.seconds);
        return std::nullopt;
    }
    // Exit codes 2, 3 and 4 mark a child that failed to create its heap, hit a fatal error or
    // failed to write, and all are refused here.
    if (!finished || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0 || received.size() < 9)
        return std::nullopt;
    if (received[0] != 0) return std::nullopt;
    uint64_t len = 0;
    std::memcpy(&len, received.data() + 1, sizeof len);
    if (len != received.size() - 9) return std::nullopt;
    return received.substr(9);
}

}  // namespace tdl
