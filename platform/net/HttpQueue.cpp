#include "platform/net/HttpQueue.h"

#include <algorithm>

#include "platform/net/HttpEngine.h"
#include "platform/net/HttpRequest.h"

namespace tdl {

HttpQueue& HttpQueue::shared() {
    static HttpQueue queue;
    return queue;
}

void HttpQueue::shutdown() {
    HttpEngine::shared().shutdown();
}

void HttpQueue::setMaxConcurrent(int n) {
    maxConcurrent_ = std::max(1, n);
    pump();
}

void HttpQueue::addOperation(std::shared_ptr<HttpRequest> request) {
    if (!request) {
        return;
    }
    waiting_.push_back(std::move(request));
    pump();
}

void HttpQueue::pump() {
    // A request that fails at once ends inside begin(); do not recurse.
    if (pumping_) {
        return;
    }
    pumping_ = true;
    auto it = waiting_.begin();
    while (it != waiting_.end() && static_cast<int>(running_.size()) < maxConcurrent_) {
        if (temporaryFileBusy(**it)) {
            ++it;
            continue;
        }
        auto request = std::move(*it);
        waiting_.erase(it);
        running_.push_back(request);
        request->begin();
        it = waiting_.begin();
    }
    pumping_ = false;
}

bool HttpQueue::temporaryFileBusy(const HttpRequest& request) const {
    // Two transfers writing one temporary file would interleave their bytes,
    // and the one that ends first would move a file the other still writes.
    std::string temp = request.effectiveTemporaryPath();
    if (temp.empty()) {
        return false;
    }
    return std::any_of(running_.begin(), running_.end(),
                       [&](const auto& r) { return r->effectiveTemporaryPath() == temp; });
}

void HttpQueue::requestEnded(HttpRequest* request) {
    auto it =
        std::find_if(running_.begin(), running_.end(), [&](const auto& r) { return r.get() == request; });
    if (it != running_.end()) {
        // Keep the request alive until this call returns to its caller.
        auto keep = std::move(*it);
        running_.erase(it);
        pump();
        return;
    }
    removeWaiting(request);
}

bool HttpQueue::removeWaiting(HttpRequest* request) {
    auto it =
        std::find_if(waiting_.begin(), waiting_.end(), [&](const auto& r) { return r.get() == request; });
    if (it == waiting_.end()) {
        return false;
    }
    waiting_.erase(it);
    return true;
}

void HttpQueue::cancelAllOperations() {
    auto all = std::vector<std::shared_ptr<HttpRequest>>(waiting_.begin(), waiting_.end());
    all.insert(all.end(), running_.begin(), running_.end());
    for (auto& r : all) {
        r->cancel();
    }
}

}  // namespace tdl
