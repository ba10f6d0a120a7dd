/*
 * Keeps one running program per folder and lets later launches hand their command lines over to
 * it. claim takes an exclusive flock on the folder's lock file. The winner removes any leftover
 * socket, binds a new one and returns a ProgramInstance; a loser connects to that socket, sends
 * its encoded command line and waits for OK or REFUSED. While the socket cannot be reached, the
 * loser retries every 50 ms until its patience runs out. Once listen is called, the running
 * instance accepts connections on the GLib main loop and keeps each one in connections_, keyed by
 * descriptor, with a read watch and a staleness timer. A complete message, marked by the sender
 * shutting its write side, is decoded and passed to the receiver, then answered.
 */
#include "platform/foundation/ProgramInstance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

namespace tdl {

namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.socket";
// First field of every message, so that nothing else mistakes the socket for its own.
constexpr std::string_view kMagic = "tarskdl-command-line-1";
// A sender that goes past this size is answered REFUSED and dropped.
constexpr size_t kMaxMessage = 1 << 20;     // bytes; a command line is far smaller
// Counted from the moment the connection is accepted.
constexpr unsigned kReadTimeoutMs = 10000;  // a sender that never finishes is dropped
constexpr std::string_view kAccepted = "OK";
constexpr std::string_view kRefused = "REFUSED";

// A move-only owner of a descriptor. release hands the descriptor over without closing it, which
// is how claim passes its descriptors to ProgramInstance.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// A socket address for path. Paths longer than a socket address holds go
// through the folder's descriptor (/proc/self/fd/N/name), which is kept
// open as long as the address is used.
struct SocketAddress {
    sockaddr_un addr{};
    socklen_t length = 0;
    Fd folder;
};

// A path that fits is copied with its terminating NUL, and length counts that NUL. A longer path
// is reached through an O_PATH descriptor of its folder. If even the /proc form does not fit, or
// the folder cannot be opened, the result is nullopt. The caller must keep the result alive until
// bind or connect has run.
std::optional<SocketAddress> socketAddress(const std::string& path) {
    SocketAddress a;
    a.addr.sun_family = AF_UNIX;
    std::string usable = path;
    if (usable.size() >= sizeof a.addr.sun_path) {
        a.folder = Fd(
            ::open(FileManager::deletingLastPathComponent(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (a.folder.get() < 0) return std::nullopt;
        usable =
            "/proc/self/fd/" + std::to_string(a.folder.get()) + "/" + FileManager::lastPathComponent(path);
        if (usable.size() >= sizeof a.addr.sun_path) return std::nullopt;
    }
    std::memcpy(a.addr.sun_path, usable.c_str(), usable.size() + 1);
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + usable.size() + 1);
    return a;
}

// Each field ends in a NUL: magic, working directory, then one field per argument. For example,
// working directory "/w" and arguments {"a"} give magic\0/w\0a\0.
std::string encode(const ProgramInstance::CommandLine& commandLine) {
    std::string out(kMagic);
    out += '\0';
    out += commandLine.workingDirectory;
    out += '\0';
    for (const std::string& a : commandLine.arguments) {
        out += a;
        out += '\0';
    }
    return out;
}

std::optional<ProgramInstance::CommandLine> decode(const std::string& bytes) {
    // Requiring a final NUL guarantees that every find below succeeds, so end is never npos.
    if (bytes.empty() || bytes.back() != '\0') return std::nullopt;
    std::vector<std::string> fields;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\0', start);
        fields.emplace_back(bytes, start, end - start);
        start = end + 1;
    }
    // A message with only magic and working directory decodes to zero arguments, and magic\0/w\0\0
    // decodes to one empty argument.
    if (fields.size() < 2 || fields[0] != kMagic) return std::nullopt;
    ProgramInstance::CommandLine commandLine;
    commandLine.workingDirectory = fields[1];
    commandLine.arguments.assign(fields.begin() + 2, fields.end());
    return commandLine;
}

// Splits fractional seconds into their parts: 2.5 becomes 2 s and 500000 µs. A failing setsockopt
// is not reported.
void setTimeout(int fd, int option, double seconds) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(seconds);
    tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// NotReached makes claim retry; NoAnswer means the timeout ran out.
enum class Delivery { Delivered, Refused, NotReached, NoAnswer };

// Sends message to the program listening at path and waits for its answer.
Delivery handOver(const std::string& path, const std::string& message, double answerTimeout) {
    auto address = socketAddress(path);
    if (!address) return Delivery::NotReached;
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return Delivery::NotReached;
    // A failed connect, for example to a leftover socket with no listener, counts as NotReached,
    // so claim tries the lock again.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address->addr), address->length) != 0)
        return Delivery::NotReached;
    setTimeout(fd.get(), SO_SNDTIMEO, answerTimeout);
    setTimeout(fd.get(), SO_RCVTIMEO, answerTimeout);
    size_t sent = 0;
    while (sent < message.size()) {
        ssize_t n = ::send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Delivery::NoAnswer;
        if (n <= 0) return Delivery::NotReached;  // the program closed while ending
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd.get(), SHUT_WR);
    std::string answer;
    char buf[32];
    for (;;) {
        ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Delivery::NoAnswer;
        if (n <= 0) break;
        answer.append(buf, static_cast<size_t>(n));
        // Stops reading once the answer is longer than either expected reply.
        if (answer.size() > 64) break;
    }
    if (answer == kAccepted) return Delivery::Delivered;
    if (answer == kRefused) return Delivery::Refused;
    // An empty answer, which is what a connection dropped without a reply gives, also counts as
    // NotReached, so the sender retries.
    return Delivery::NotReached;
}

bool sameUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    // If the peer's credentials cannot be read, the connection is refused.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
    return peer.uid == ::geteuid();
}

void answer(int fd, std::string_view text) {
    // A fresh socket's buffer always holds these few bytes; a sender that left
    // early just misses them.
    (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

}  // namespace

// owner lets the static GLib callbacks reach the instance. watch and timeout are GLib source ids,
// and 0 means the source is already gone.
struct ProgramInstance::Connection {
    ProgramInstance* owner = nullptr;
    Fd fd;
    std::string received;
    unsigned watch = 0;
    unsigned timeout = 0;
};

// argv[0] is skipped, and null entries become empty strings.
ProgramInstance::CommandLine ProgramInstance::CommandLine::current(int argc, char** argv) {
    CommandLine commandLine;
    gchar* cwd = g_get_current_dir();
    commandLine.workingDirectory = cwd;
    g_free(cwd);
    for (int i = 1; i < argc; ++i) commandLine.arguments.emplace_back(argv[i] ? argv[i] : "");
    return commandLine;
}

std::vector<std::string> ProgramInstance::CommandLine::urls() const {
    const auto& withValue = Device::optionsWithValue();
    std::vector<std::string> out;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a.empty()) continue;
        if (a[0] == '-') {
            if (std::find(withValue.begin(), withValue.end(), a) != withValue.end()) ++i;
            continue;
        }
        if (g_uri_peek_scheme(a.c_str())) {
            out.push_back(a);
            continue;
        }
        gchar* path = g_canonicalize_filename(a.c_str(), workingDirectory.c_str());
        gchar* uri = g_filename_to_uri(path, nullptr, nullptr);
        if (uri) out.emplace_back(uri);
        g_free(uri);
        g_free(path);
    }
    return out;
}

std::string ProgramInstance::lockPath(const std::string& folder) {
    return FileManager::join(folder, kLockName);
}

std::string ProgramInstance::socketPath(const std::string& folder) {
    return FileManager::join(folder, kSocketName);
}

ProgramInstance::Claim ProgramInstance::claim(const std::string& folder, const CommandLine& commandLine,
                                              double patience, double answerTimeout) {
    Claim result;
    std::string error;
    if (!FileManager::createDirectory(folder, true, &error)) {
        result.error = "cannot create " + folder + ": " + error;
        return result;
    }
    const std::string lock = lockPath(folder), socket = socketPath(folder);
    // The lock file is opened anew on each claim and created owner-only if it is missing.
    Fd lockFd(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lockFd.get() < 0) {
        result.error = "cannot open " + lock + ": " + std::strerror(errno);
        return result;
    }
    const std::string message = encode(commandLine);
    // With patience 0 the loop makes exactly one lock attempt and one hand-over attempt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience);
    for (;;) {
        if (::flock(lockFd.get(), LOCK_EX | LOCK_NB) == 0) {
            // The container is ours; a socket left by a program that crashed goes first.
            ::unlink(socket.c_str());
            Fd listenFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            auto address = socketAddress(socket);
            // The umask is narrowed only around bind, and errno is saved before the mask is
            // restored, so the log line reports the failing call.
            const mode_t mask = ::umask(0077);  // the socket is the user's alone
            bool listening = listenFd.get() >= 0 && address &&
                             ::bind(listenFd.get(), reinterpret_cast<const sockaddr*>(&address->addr),
                                    address->length) == 0 &&
                             ::listen(listenFd.get(), 64) == 0;
            const int bindError = errno;
            ::umask(mask);
            // Even without a socket, the claim still succeeds with listenFd -1, and listen then
            // installs nothing.
            if (!listening) {
                // Still the only program here; later launches cannot reach it and say so.
                logLine("Cannot listen on %s (%s): later launches cannot hand their arguments over",
                        socket.c_str(), std::strerror(bindError));
                listenFd.reset();
            }
            result.outcome = Outcome::Running;
            // The lock descriptor moves into the instance, so the lock is held for the instance's
            // whole lifetime.
            result.instance.reset(new ProgramInstance(lockFd.release(), listenFd.release(), socket));
            return result;
        }
        switch (handOver(socket, message, answerTimeout)) {
            case Delivery::Delivered:
                result.outcome = Outcome::HandedOver;
                return result;
            case Delivery::Refused:
                result.error = "the program running on this container refused the command line";
                return result;
            case Delivery::NoAnswer:
                result.error = "the program running on this container did not answer";
                return result;
            case Delivery::NotReached:
                break;  // starting or ending: wait for it
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result.error = "a program holds this container but does not take command lines";
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

ProgramInstance::ProgramInstance(int lockFd, int listenFd, std::string socketPath)
    : lockFd_(lockFd), listenFd_(listenFd), socketPath_(std::move(socketPath)) {}

ProgramInstance::~ProgramInstance() {
    stopListening();
    // Closing the descriptor releases the lock; the file stays (removing it
    // would let two programs lock two different files).
    if (lockFd_ >= 0) ::close(lockFd_);
}

// The receiver is replaced on every call, but the source is added only once, and never without a
// listening socket.
void ProgramInstance::listen(Receiver receiver) {
    receiver_ = std::move(receiver);
    if (listenFd_ < 0 || listenSource_ != 0) return;
    listenSource_ = g_unix_fd_add(listenFd_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&onIncoming), this);
}

// The listening source is removed, the socket closed and then unlinked. Later launches then fail
// to connect and retry until the lock is released. Each remaining connection is closed without an
// answer.
void ProgramInstance::stopListening() {
    if (listenSource_ != 0) g_source_remove(listenSource_);
    listenSource_ = 0;
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        ::unlink(socketPath_.c_str());
    }
    // Senders not yet answered see the connection close and try again.
    while (!connections_.empty()) drop(*connections_.begin()->second);
    receiver_ = nullptr;
}

// Accepts in a loop until the non-blocking socket has nothing left. A connection from another user
// is closed without an answer when client goes out of scope.
int ProgramInstance::onIncoming(int fd, unsigned condition, void* self) {
    (void)condition;
    auto* instance = static_cast<ProgramInstance*>(self);
    for (;;) {
        Fd client(::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (client.get() < 0) break;
        if (!sameUser(client.get())) {
            logLine("Refused a command line from another user");
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->owner = instance;
        connection->fd = std::move(client);
        Connection* c = connection.get();
        c->watch = g_unix_fd_add(c->fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                 reinterpret_cast<GUnixFDSourceFunc>(&onReadable), c);
        c->timeout = g_timeout_add(kReadTimeoutMs, &onStale, c);
        // The map owns the connection; the raw pointer given to both sources stays valid until
        // finish or drop removes them.
        instance->connections_[c->fd.get()] = std::move(connection);
    }
    return G_SOURCE_CONTINUE;
}

// Reads until the socket would block. End-of-file delivers the message; a read error finishes the
// connection without delivering.
int ProgramInstance::onReadable(int fd, unsigned condition, void* data) {
    (void)condition;
    auto* c = static_cast<Connection*>(data);
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            c->received.append(buf, static_cast<size_t>(n));
            if (c->received.size() > kMaxMessage) {
                answer(fd, kRefused);
                break;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
        // Returning G_SOURCE_REMOVE removes this watch, so it is cleared to keep finish from
        // removing it a second time.
        c->watch = 0;  // removed by returning
        c->owner->finish(*c, n == 0);
        return G_SOURCE_REMOVE;
    }
    // After an oversized message, the watch is likewise cleared before drop, which then removes
    // only the timer.
    c->watch = 0;
    c->owner->drop(*c);
    return G_SOURCE_REMOVE;
}

// After kReadTimeoutMs the connection is closed without an answer, and the sender reads that as
// NotReached.
int ProgramInstance::onStale(void* data) {
    auto* c = static_cast<Connection*>(data);
    c->timeout = 0;  // removed by returning
    c->owner->drop(*c);
    return G_SOURCE_REMOVE;
}

void ProgramInstance::finish(Connection& connection, bool deliver) {
    // Out of the table before the receiver runs, which may stop listening.
    auto it = connections_.find(connection.fd.get());
    // held keeps the connection alive after the erase, so the answer can still be sent. Removing
    // both sources first stops either callback from reaching it later.
    std::unique_ptr<Connection> held = std::move(it->second);
    connections_.erase(it);
    if (held->watch) g_source_remove(held->watch);
    if (held->timeout) g_source_remove(held->timeout);
    if (!deliver) return;
    auto commandLine = decode(held->received);
    if (!commandLine) {
        answer(held->fd.get(), kRefused);
        return;
    }
    // The receiver is copied, so it stays callable even if it calls stopListening, which clears
    // receiver_. The answer is sent afterwards, and held's destructor closes the socket.
    if (Receiver receiver = receiver_) receiver(*commandLine);
    answer(held->fd.get(), kAccepted);
}

// Does nothing for a connection that is already gone. Otherwise both sources are removed, and the
// erase frees the connection and closes its descriptor, so the reference must not be used
// afterwards.
void ProgramInstance::drop(Connection& connection) {
    auto it = connections_.find(connection.fd.get());
    if (it == connections_.end()) return;
    if (connection.watch) g_source_remove(connection.watch);
    if (connection.timeout) g_source_remove(connection.timeout);
    connections_.erase(it);
}

}  // namespace tdl
