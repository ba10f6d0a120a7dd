#pragma once
// One program per container: the first launch holds a lock inside the
// container and listens on a local socket beside it; a later launch on the
// same container sends its command line there and ends. Works the same in a
// window or headless, with or without a session bus.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tdl {

class ProgramInstance {
  public:
    // A command line as one launch received it.
    struct CommandLine {
        std::string workingDirectory;
        std::vector<std::string> arguments;  // without the program's name

        // This process's own: argv[1..] and the current folder.
        static CommandLine current(int argc, char** argv);
        // What it names to open, as URLs: addresses (anything with a scheme)
        // as given, file names as file:// URLs made absolute against the
        // working directory; options, and the values of the device's options
        // that take one, are skipped.
        std::vector<std::string> urls() const;
    };
    using Receiver = std::function<void(const CommandLine& commandLine)>;

    enum class Outcome {
        Running,     // this process is the container's program
        HandedOver,  // the program already running there took the command line
        Failed       // neither; `error` says why
    };
    struct Claim {
        Outcome outcome = Outcome::Failed;
        std::unique_ptr<ProgramInstance> instance;  // set when Running
        std::string error;
    };

    // Claims folder (created when missing) for this process, or hands
    // commandLine to the program that holds it. A program that is starting or
    // ending is waited for, at most `patience` seconds; a running one that
    // took a command line has at most `answerTimeout` seconds to confirm it.
    static Claim claim(const std::string& folder, const CommandLine& commandLine, double patience = 10,
                       double answerTimeout = 60);

    // Stops listening and gives the container up.
    ~ProgramInstance();
    ProgramInstance(const ProgramInstance&) = delete;
    ProgramInstance& operator=(const ProgramInstance&) = delete;

    // Command lines of later launches go to receiver on the main loop from now
    // on (those sent earlier have waited and come first). Each launch is told
    // that its command line arrived once receiver has returned.
    void listen(Receiver receiver);
    // Takes no more command lines: later launches wait until this process
    // ends and then run in its place. Call it before the last writes.
    void stopListening();

    static std::string lockPath(const std::string& folder);
    static std::string socketPath(const std::string& folder);

  private:
    struct Connection;
    ProgramInstance(int lockFd, int listenFd, std::string socketPath);
    static int onIncoming(int fd, unsigned condition, void* self);
    static int onReadable(int fd, unsigned condition, void* connection);
    static int onStale(void* connection);
    void finish(Connection& connection, bool deliver);
    void drop(Connection& connection);

    int lockFd_ = -1;
    int listenFd_ = -1;
    std::string socketPath_;
    unsigned listenSource_ = 0;
    Receiver receiver_;
    std::map<int, std::unique_ptr<Connection>> connections_;  // by socket
};

}  // namespace tdl
