#include "platform/net/BackgroundFetch.h"

#include "platform/foundation/Background.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpSync.h"

namespace tdl {

struct BackgroundFetch::State {
    std::atomic<bool> cancelled{false};
    bool finished = false;  // main thread only
    Completion done;        // main thread only once started
};

namespace {
void deliver(const std::shared_ptr<BackgroundFetch::State>& state, FetchResult result);
}

std::shared_ptr<BackgroundFetch> BackgroundFetch::start(FetchRequest request, Completion done,
                                                        WorkerStep afterTransfer) {
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    // The defaults store belongs to the main thread; other callers name their agent or send none.
    if (!request.userAgent && isMainThread()) request.userAgent = HttpSync::registeredUserAgent();

    auto result = std::make_shared<FetchResult>();  // the worker's, then the main thread's
    runInBackground(
        [state, result, request = std::move(request), step = std::move(afterTransfer)] {
            *result = HttpSync::perform(request, &state->cancelled);
            if (step && !state->cancelled) step(*result);
        },
        [state, result] { deliver(state, std::move(*result)); },
        [state](const std::string& why) {
            FetchResult failed;
            failed.error = FetchError{FetchError::Kind::Network, "could not start a worker: " + why, 0};
            deliver(state, std::move(failed));
        });
    return std::make_shared<BackgroundFetch>(state);
}

namespace {
void deliver(const std::shared_ptr<BackgroundFetch::State>& state, FetchResult result) {
    if (state->cancelled || state->finished) return;
    state->finished = true;
    // Release the handler's captures once it has run.
    auto done = std::move(state->done);
    state->done = nullptr;
    if (done) done(std::move(result));
}
}  // namespace

void BackgroundFetch::cancel() {
    state_->cancelled = true;
    state_->done = nullptr;
}

bool BackgroundFetch::isCancelled() const {
    return state_->cancelled;
}

bool BackgroundFetch::isFinished() const {
    return state_->finished;
}

}  // namespace tdl
