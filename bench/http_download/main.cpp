// Downloads the given URLs in parallel with the program's HTTP client (the
// shared queue, temporary file, move into place) and prints its own wall and
// CPU time. run.sh compares it with curl on the same files.
#include <glib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpQueue.h"
#include "platform/net/HttpRequest.h"

namespace {

// Adds user and system time of the whole process, counted since it started. Seconds and
// microseconds are summed separately: 1 s 600000 µs user plus 0 s 500000 µs system gives 1 + 1.1 =
// 2.1 s.
double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Counts progress calls, as a progress bar would receive them.
struct CountingReceiver : tdl::HttpProgressReceiver {
    // calls goes up on every setProgress. size stays -1 unless a size report arrives.
    int calls = 0;
    int64_t size = -1;
    void setProgress(float) override { ++calls; }
    void requestDidReceiveSize(tdl::HttpRequest&, int64_t bytes) override { size = bytes; }
};

}  // namespace

int main(int argc, char** argv) {
    // At least an output folder and one URL are needed; otherwise the program exits with status 2.
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER URL...\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    // This overload throws if the folder cannot be made. The app container lives in a .container
    // folder inside the output folder.
    std::filesystem::create_directories(out);
    tdl::AppContainer::setHome(out + "/.container");

    auto start = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<tdl::HttpRequest>> requests;
    std::vector<std::shared_ptr<CountingReceiver>> receivers;
    // pending is raised before each start and lowered by exactly one of onFinished or onFailed.
    // The lambdas capture it and failures by reference, and the run loop below stops when pending
    // reaches zero.
    int pending = 0;
    int failures = 0;
    for (int i = 2; i < argc; ++i) {
        std::string url = argv[i];
        std::string name = std::filesystem::path(url).filename().string();
        auto r = tdl::HttpRequest::create(url);
        auto receiver = std::make_shared<CountingReceiver>();
        r->setTimeOutSeconds(60);
        r->setDownloadDestinationPath(out + "/" + name);
        r->setTemporaryFileDownloadPath(out + "/" + name + ".part");
        r->setAllowResumeForFileDownloads(true);
        r->setDownloadProgressDelegate(receiver);
        r->onFinished = [&](tdl::HttpRequest&) { --pending; };
        r->onFailed = [&](tdl::HttpRequest& req) {
            std::fprintf(stderr, "failed: %s: %s\n", req.url().c_str(), req.error()->message.c_str());
            ++failures;
            --pending;
        };
        // The count is raised before startAsynchronous, so a request that ends at once lowers a
        // count that already includes it.
        ++pending;
        requests.push_back(r);
        receivers.push_back(receiver);
        r->startAsynchronous();
    }
    // Waits at most 3600 s. If that time runs out, pending stays above zero and the exit status
    // becomes 1.
    tdl::RunLoop::runUntil([&] { return pending == 0; }, 3600);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int64_t bytes = 0;
    for (auto& r : requests) {
        // The error_code overload keeps a missing destination file from throwing.
        std::error_code ec;
        bytes += static_cast<int64_t>(std::filesystem::file_size(r->downloadDestinationPath(), ec));
    }
    int progressCalls = 0;
    for (auto& rc : receivers) progressCalls += rc->calls;
    // MiB is bytes divided by 1,048,576, e.g. 52,428,800 bytes prints as 50.0 MiB.
    std::printf("client: %zu file(s), %.1f MiB, wall %.3f s, cpu %.3f s, %d progress calls\n",
                requests.size(), static_cast<double>(bytes) / (1 << 20), wall, cpuSeconds(), progressCalls);
    tdl::HttpQueue::shutdown();
    // Exits 0 only when no request failed and none is still pending.
    return failures == 0 && pending == 0 ? 0 : 1;
}
