#pragma once
// The network thread: one curl multi handle that runs every transfer of the
// process (download requests and probe connections). Jobs are handed over
// from any thread; their hooks run on the network thread.
#include <curl/curl.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/HttpTransferJob.h"

namespace tdl {

class HttpEngine {
  public:
    // The process-wide engine; its thread starts on first use.
    static HttpEngine& shared();

    HttpEngine();
    ~HttpEngine();
    HttpEngine(const HttpEngine&) = delete;
    HttpEngine& operator=(const HttpEngine&) = delete;

    // Starts job on the network thread. After shutdown the job is abandoned.
    void add(std::shared_ptr<HttpTransferJob> job);
    // Stops job; when this returns, none of its hooks runs any more (its
    // files are closed). Does nothing for a job that has already finished.
    void cancel(const std::shared_ptr<HttpTransferJob>& job);
    // Abandons every job and joins the thread; safe to call more than once.
    void shutdown();

    bool onNetworkThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  private:
    struct Command {
        enum Kind { Add, Cancel } kind;
        std::shared_ptr<HttpTransferJob> job;
        long ticket = 0;
    };
    struct Running {
        std::shared_ptr<HttpTransferJob> job;
        CURL* easy;
        std::unique_ptr<char[]> errorBuffer;
    };
    void run();
    void processCommands();
    void start(std::shared_ptr<HttpTransferJob> job);
    void removeRunning(size_t index);

    CURLM* multi_ = nullptr;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable doneCv_;
    std::vector<Command> commands_;
    long nextTicket_ = 1;
    long doneTicket_ = 0;
    bool stopping_ = false;
    bool stopped_ = false;

    // Network thread only.
    std::vector<Running> running_;
};

}  // namespace tdl
