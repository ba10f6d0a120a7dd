#pragma once
// The shared queue of download requests: at most maxConcurrent run at once
// (4 by default); later ones wait and start first in, first out, except that
// a request waits while another running one writes its temporary file.
// Main thread.
#include <deque>
#include <memory>
#include <vector>

namespace tdl {

class HttpRequest;

class HttpQueue {
  public:
    static HttpQueue& shared();
    // Stops the network thread (every running transfer is abandoned, nothing
    // more is reported). Call before the process exits; safe to repeat.
    static void shutdown();

    void setMaxConcurrent(int n);
    int maxConcurrent() const { return maxConcurrent_; }
    void addOperation(std::shared_ptr<HttpRequest> request);
    size_t waitingCount() const { return waiting_.size(); }
    size_t runningCount() const { return running_.size(); }
    // Cancels every waiting and running request.
    void cancelAllOperations();

  private:
    friend class HttpRequest;
    void requestEnded(HttpRequest* request);
    bool removeWaiting(HttpRequest* request);
    bool temporaryFileBusy(const HttpRequest& request) const;
    void pump();

    int maxConcurrent_ = 4;
    std::deque<std::shared_ptr<HttpRequest>> waiting_;
    std::vector<std::shared_ptr<HttpRequest>> running_;
    bool pumping_ = false;
};

}  // namespace tdl
