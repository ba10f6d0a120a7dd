/*
 * Tests the single-instance mechanism. A claim on a folder either makes this process the Running
 * instance, which serves a Unix socket for that folder, or hands its command line to the instance
 * already running and returns HandedOver, or returns Failed once its patience runs out. Later
 * launches run on their own threads through Launch while the test's main thread spins RunLoop,
 * because the running instance answers from the main loop and only after listen. The cases cover
 * repeated hand-over, senders that arrive before listen, stale sockets, an ending program, long
 * paths, foreign clients, and how command lines map to URLs.
 */
#include "platform/foundation/ProgramInstance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/TemporaryContainer.h"

using namespace tdl;

namespace {

using CommandLine = ProgramInstance::CommandLine;
using Outcome = ProgramInstance::Outcome;

// A later launch, made on a thread of its own while the test's main loop
// serves the first one.
class Launch {
  public:
    // The thread starts in the initializer list. claim_ and done_ are declared before thread_, so
    // both exist before the thread writes them.
    Launch(std::string folder, CommandLine commandLine, double patience = 10, double answerTimeout = 60)
        : thread_([this, folder, commandLine, patience, answerTimeout] {
              claim_ = ProgramInstance::claim(folder, commandLine, patience, answerTimeout);
              done_ = true;
          }) {}
    // The thread writes claim_ and done_, so joining here keeps it from outliving them; destroying
    // a thread that is still joinable would call std::terminate.
    ~Launch() {
        if (thread_.joinable()) thread_.join();
    }
    bool done() const { return done_; }
    // Spins the main loop until the launch has decided.
    ProgramInstance::Claim& result() {
        // The main loop must keep spinning, because the running instance answers there; a plain
        // join would deadlock. The 20-second limit turns a hang into a failure.
        EXPECT_TRUE(RunLoop::runUntil([this] { return done(); }, 20)) << "the launch never decided";
        // If runUntil timed out, this join still waits until claim returns.
        thread_.join();
        return claim_;
    }

  private:
    ProgramInstance::Claim claim_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// /home/user is the working directory that relative file names in the URL test resolve against.
CommandLine commandLine(std::vector<std::string> arguments, std::string cwd = "/home/user") {
    return CommandLine{std::move(cwd), std::move(arguments)};
}

// Connects to the running program's socket as an unknown client would.
int connectRaw(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr{} zeroes sun_path and strncpy leaves its last byte alone, so the path is always
    // terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // Returns -1 when nothing listens at the path, which callers check with ASSERT_GE.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends bytes, closes the sending side and reads the answer, on a thread of
// its own while the main loop serves the program.
std::string exchange(int fd, const std::string& bytes) {
    std::string answer;
    std::atomic<bool> done{false};
    // Sending from a separate thread lets the main loop read at the same time; otherwise a message
    // larger than the socket buffer would block send forever.
    std::thread client([&] {
        size_t sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL makes a peer that has closed return an error rather than raise SIGPIPE,
            // which would end the test process.
            ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;  // the program stopped reading
            sent += static_cast<size_t>(n);
        }
        // Closing the write side marks the end of the message so the program can answer. The reads
        // then run until the program closes its end.
        shutdown(fd, SHUT_WR);
        char buf[64];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<size_t>(n));
        done = true;
    });
    // The result of runUntil is ignored, because the join waits for the client thread in any case.
    RunLoop::runUntil([&] { return done.load(); }, 10);
    client.join();
    return answer;
}

}  // namespace

// Arguments with a scheme pass through unchanged, even with raw spaces. Relative names resolve
// against the working directory, with . and .. removed and spaces percent-encoded. --device and
// --system-version take the next argument unless written with =. An unknown option stands alone,
// and a trailing --device takes nothing.
TEST(ProgramInstanceCommandLine, NamesAddressesAsGivenAndFilesAsAbsoluteFileUrls) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> urls;
    };
    const Case cases[] = {
        {{}, {}},
        {{"tarskdl://url:http%3A%2F%2Fexample.comudtitle:Ex"},
         {"tarskdl://url:http%3A%2F%2Fexample.comudtitle:Ex"}},
        {{"http://127.0.0.1/a b"}, {"http://127.0.0.1/a b"}},
        {{"book.pdf"}, {"file:///home/user/book.pdf"}},
        {{"some folder/book.pdf"}, {"file:///home/user/some%20folder/book.pdf"}},
        {{"../other/./x.zip"}, {"file:///home/other/x.zip"}},
        {{"/tmp/clip.mp4"}, {"file:///tmp/clip.mp4"}},
        // The device's options take the next argument; other options stand alone.
        {{"--device", "tablet", "--headless", "a.mp3"}, {"file:///home/user/a.mp3"}},
        {{"--system-version", "5.0", "--device=phone", "--system-version=7.0", "tarskdl://x"},
         {"tarskdl://x"}},
        {{"--unknown", "a.mp3"}, {"file:///home/user/a.mp3"}},
        {{"--device"}, {}},
    };
    for (const Case& c : cases) {
        std::string shown;
        // The brackets show where each argument starts and ends.
        for (const auto& a : c.arguments) shown += "[" + a + "]";
        EXPECT_EQ(commandLine(c.arguments).urls(), c.urls) << shown;
    }
}

// Two launches in turn check that the instance keeps serving after a hand-over. The first command
// line received is checked raw with its working directory, and the second as URLs.
TEST(ProgramInstance, ASecondLaunchHandsItsCommandLineToTheFirstAndEnds) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    auto first = ProgramInstance::claim(dir.path(), commandLine({"first"}));
    ASSERT_EQ(first.outcome, Outcome::Running) << first.error;
    ASSERT_TRUE(first.instance);
    std::vector<CommandLine> received;
    first.instance->listen([&](const CommandLine& c) { received.push_back(c); });

    for (int i = 0; i < 2; ++i) {
        Launch second(dir.path(),
                      commandLine({"--device", "tablet", "tarskdl://url:x", "b c.pdf"}, "/srv/in"));
        auto& claim = second.result();
        EXPECT_EQ(claim.outcome, Outcome::HandedOver) << claim.error;
        EXPECT_FALSE(claim.instance);
    }
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].workingDirectory, "/srv/in");
    EXPECT_EQ(received[0].arguments,
              (std::vector<std::string>{"--device", "tablet", "tarskdl://url:x", "b c.pdf"}));
    EXPECT_EQ(received[1].urls(), (std::vector<std::string>{"tarskdl://url:x", "file:///srv/in/b%20c.pdf"}));
    // The socket is the user's alone.
    struct stat st {};
    ASSERT_EQ(stat(ProgramInstance::socketPath(dir.path()).c_str(), &st), 0);
    // The mask keeps the group and other permission bits, and zero means only the owner may use
    // the socket.
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

// A launch that connects before listen is called must get no answer yet. It is answered HandedOver
// only once a listener exists.
TEST(ProgramInstance, CommandLinesSentBeforeTheProgramListensWaitForIt) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    auto first = ProgramInstance::claim(dir.path(), commandLine({}));
    ASSERT_EQ(first.outcome, Outcome::Running);
    Launch early(dir.path(), commandLine({"early.mp3"}));
    RunLoop::runFor(0.3);
    // After 0.3 s of spinning, the launch is still waiting for its answer.
    EXPECT_FALSE(early.done()) << "answered before the program could take it";
    std::vector<std::string> received;
    first.instance->listen([&](const CommandLine& c) { received = c.arguments; });
    EXPECT_EQ(early.result().outcome, Outcome::HandedOver);
    EXPECT_EQ(received, (std::vector<std::string>{"early.mp3"}));
}

TEST(ProgramInstance, TheContainerIsFreeAgainOnceTheProgramEndsEvenAfterACrash) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    {
        auto first = ProgramInstance::claim(dir.path(), commandLine({}));
        ASSERT_EQ(first.outcome, Outcome::Running);
    }
    // Leaving the block destroyed the instance, which must have removed the socket file. A new
    // claim then becomes Running.
    EXPECT_FALSE(FileManager::exists(ProgramInstance::socketPath(dir.path())));
    auto again = ProgramInstance::claim(dir.path(), commandLine({}));
    ASSERT_EQ(again.outcome, Outcome::Running) << again.error;
    again.instance.reset();

    // A crashed program leaves its socket file behind but holds no lock.
    int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, ProgramInstance::socketPath(dir.path()).c_str(), sizeof addr.sun_path - 1);
    // Binding without listening leaves a socket file that nobody serves, as a crashed program
    // would. The next claim gets a patience of 1 s for it.
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(stale);
    auto afterCrash = ProgramInstance::claim(dir.path(), commandLine({}), 1);
    ASSERT_EQ(afterCrash.outcome, Outcome::Running) << afterCrash.error;
    std::vector<std::string> received;
    afterCrash.instance->listen([&](const CommandLine& c) { received = c.arguments; });
    Launch later(dir.path(), commandLine({"x"}));
    EXPECT_EQ(later.result().outcome, Outcome::HandedOver);
    EXPECT_EQ(received, (std::vector<std::string>{"x"}));
}

TEST(ProgramInstance, ALaunchWaitsForAProgramThatIsEndingAndThenRunsInItsPlace) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    auto first = ProgramInstance::claim(dir.path(), commandLine({}));
    ASSERT_EQ(first.outcome, Outcome::Running);
    first.instance->listen(
        [](const CommandLine&) { ADD_FAILURE() << "an ending program took a command line"; });
    first.instance->stopListening();  // ending: its last writes are under way

    // After stopListening the instance keeps its claim but takes no command lines. A claim with
    // 0.2 s patience must fail with an error, and a launch with the default patience must wait
    // until the instance is destroyed and then become Running itself.
    auto impatient = ProgramInstance::claim(dir.path(), commandLine({}), 0.2);
    EXPECT_EQ(impatient.outcome, Outcome::Failed);
    EXPECT_FALSE(impatient.error.empty());

    Launch next(dir.path(), commandLine({"y"}));
    RunLoop::runFor(0.3);
    EXPECT_FALSE(next.done());
    first.instance.reset();
    auto& claim = next.result();
    EXPECT_EQ(claim.outcome, Outcome::Running) << claim.error;
    EXPECT_TRUE(claim.instance);
}

TEST(ProgramInstance, PendingSendersOfAProgramThatStopsTryAgainInsteadOfBeingLost) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    auto first = ProgramInstance::claim(dir.path(), commandLine({}));
    ASSERT_EQ(first.outcome, Outcome::Running);
    Launch waiting(dir.path(), commandLine({"z"}));
    RunLoop::runFor(0.2);  // connected and waiting for an answer that never comes
    // The launch is connected and waiting. When the instance goes away without answering, the
    // launch must claim again and end up Running.
    first.instance.reset();
    auto& claim = waiting.result();
    EXPECT_EQ(claim.outcome, Outcome::Running) << claim.error;
}

TEST(ProgramInstance, FoldersDeeperThanASocketAddressHoldsWork) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    std::string deep = dir.path();
    while (deep.size() < 200) deep += "/a-rather-long-folder-name";
    // The path is longer than sun_path holds, yet both the claim and the hand-over must work.
    auto first = ProgramInstance::claim(deep, commandLine({}));
    ASSERT_EQ(first.outcome, Outcome::Running) << first.error;
    std::vector<std::string> received;
    first.instance->listen([&](const CommandLine& c) { received = c.arguments; });
    Launch second(deep, commandLine({"deep"}));
    EXPECT_EQ(second.result().outcome, Outcome::HandedOver);
    EXPECT_EQ(received, (std::vector<std::string>{"deep"}));
}

// Each foreign message must get the literal answer REFUSED and never reach the listener. A silent
// connection stays open throughout and must not stall them or the real launch at the end.
TEST(ProgramInstance, ForeignOrEndlessMessagesAreRefusedAndDoNotBlockOthers) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    auto first = ProgramInstance::claim(dir.path(), commandLine({}));
    ASSERT_EQ(first.outcome, Outcome::Running);
    int calls = 0;
    first.instance->listen([&](const CommandLine&) { ++calls; });
    const std::string socket = ProgramInstance::socketPath(dir.path());

    // A client that connects and never sends anything holds nobody up.
    int silent = connectRaw(socket);
    ASSERT_GE(silent, 0);

    const std::string foreign[] = {
        std::string("GET / HTTP/1.0\r\n\r\n"),
        std::string("tarskdl-command-line-1\0/", 24),  // fields not closed
        std::string("other-program-2\0/\0a\0", 20),    // another protocol
        std::string(2u << 20, 'x'),                    // far beyond any command line
    };
    for (const std::string& bytes : foreign) {
        int fd = connectRaw(socket);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(exchange(fd, bytes), "REFUSED") << bytes.substr(0, 30);
        close(fd);
    }
    EXPECT_EQ(calls, 0);

    Launch real(dir.path(), commandLine({"ok"}));
    EXPECT_EQ(real.result().outcome, Outcome::HandedOver);
    EXPECT_EQ(calls, 1);
    close(silent);
}
