#pragma once
// Background work beside dispatchMain: the one way the program runs something off
// the main thread and comes back to it.
#include <functional>
#include <string>

namespace tdl {

// Runs work on a worker thread, then `then` (when set) on the main thread once work
// has returned. When no worker can start, the log says why and `failed` (when set)
// runs on the main thread instead of both. Returns whether the worker started.
bool runInBackground(std::function<void()> work, std::function<void()> then = nullptr,
                     std::function<void(const std::string& why)> failed = nullptr);

// Tests: while set, every start fails as if the system had no thread to give.
void failBackgroundStartsForTesting(bool fail);

}  // namespace tdl
