#pragma once
// Runs one fetch (HttpSync) on a worker thread and hands the result to the
// main thread. The handle may be dropped: the fetch still completes. cancel()
// stops the transfer and guarantees the completion is not called.
#include <atomic>
#include <functional>
#include <memory>

#include "platform/net/FetchRequest.h"
#include "platform/net/FetchResult.h"

namespace tdl {

class BackgroundFetch {
  public:
    using Completion = std::function<void(FetchResult)>;
    // Runs on the worker after the transfer, for work that should stay off the main thread.
    using WorkerStep = std::function<void(FetchResult&)>;

    // Any thread; the completion always runs on the main thread. Started on the main
    // thread, a request that names no agent gets the registered one.
    static std::shared_ptr<BackgroundFetch> start(FetchRequest request, Completion done,
                                                  WorkerStep afterTransfer = {});

    // Main thread (the completion's thread), so that cancel and completion cannot cross.
    void cancel();
    bool isCancelled() const;
    // True once the completion has been called.
    bool isFinished() const;

    struct State;
    explicit BackgroundFetch(std::shared_ptr<State> state) : state_(std::move(state)) {}

  private:
    std::shared_ptr<State> state_;
};

}  // namespace tdl
