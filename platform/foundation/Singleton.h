#pragma once
// One shared instance of T, made on first use. reset() drops it (or clears it in
// place) so that the next use starts afresh; every instance made registers with
// SharedInstances, from which tests reset them all.
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

#include "platform/foundation/SharedInstances.h"

namespace tdl {

template <typename T>
struct SingletonHooks {
    // Makes the instance; std::make_shared<T>() when unset.
    std::function<std::shared_ptr<T>()> make = nullptr;
    // Runs once the instance is reachable through get(), so it may reach itself.
    std::function<void(T&)> made = nullptr;
    // Runs before the instance is dropped (or, for one kept, to clear it).
    std::function<void(T&)> retire = nullptr;
    // The instance is never dropped, only cleared by retire: for objects that
    // others keep references to for the whole run.
    bool keepInstance = false;
    // False for what describes the test's own world (its container, its device):
    // the fixture that sets that world resets it, not SharedInstances::resetAll.
    bool resetWithOthers = true;
};

template <typename T>
class Singleton {
  public:
    using Hooks = SingletonHooks<T>;

    explicit Singleton(Hooks hooks = {}) : state_(new State(std::move(hooks))) {}
    // The state is never destroyed: the instance may be reached while the process exits.
    ~Singleton() = default;
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

    std::shared_ptr<T> get() {
        std::unique_lock<std::recursive_mutex> lock(state_->mutex);
        if (!state_->instance) {
            state_->instance = state_->hooks.make ? state_->hooks.make() : makeDefault();
            if (state_->hooks.resetWithOthers)
                SharedInstances::add(
                    state_, [state = state_] { reset(state); }, state_->hooks.keepInstance);
            if (state_->hooks.made) state_->hooks.made(*state_->instance);
        }
        return state_->instance;
    }
    T& operator*() { return *get(); }
    T* operator->() { return get().get(); }

    // The instance if it is made, without making it.
    std::shared_ptr<T> peek() const {
        std::unique_lock<std::recursive_mutex> lock(state_->mutex);
        return state_->instance;
    }
    bool exists() const { return peek() != nullptr; }

    void reset() { reset(state_); }

  private:
    struct State {
        explicit State(Hooks h) : hooks(std::move(h)) {}
        Hooks hooks;
        std::recursive_mutex mutex;
        std::shared_ptr<T> instance;
    };

    // A type without a public default constructor names its make hook.
    static std::shared_ptr<T> makeDefault() {
        if constexpr (std::is_default_constructible_v<T>)
            return std::make_shared<T>();
        else
            return nullptr;
    }

    static void reset(State* state) {
        std::shared_ptr<T> old;
        {
            std::unique_lock<std::recursive_mutex> lock(state->mutex);
            if (!state->instance) return;
            if (state->hooks.retire) state->hooks.retire(*state->instance);
            if (state->hooks.keepInstance) return;
            SharedInstances::remove(state);
            old = std::move(state->instance);
        }
        // Dropped outside the lock: its destructor may reach this instance's successor.
    }

    State* state_;  // never freed, see the destructor
};

}  // namespace tdl
