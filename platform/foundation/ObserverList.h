#pragma once
// Callbacks keyed by their owner, told of a change in the order they were
// added. An observer may add or remove observers (itself included) while it
// is told: the change applies from the next notification.
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace tdl {

class ObserverList {
  public:
    // owner is only the key for remove (never dereferenced).
    void add(const void* owner, std::function<void()> fn) { observers_.emplace_back(owner, std::move(fn)); }
    void remove(const void* owner) {
        observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                        [owner](const auto& o) { return o.first == owner; }),
                         observers_.end());
    }
    void clear() { observers_.clear(); }
    void notify() const {
        auto observers = observers_;
        for (auto& [owner, fn] : observers)
            if (fn) fn();
    }

  private:
    std::vector<std::pair<const void*, std::function<void()>>> observers_;
};

}  // namespace tdl
