#pragma once
// The registry of every shared instance made through Singleton: tests drop them
// all in one call, so that a fixture never lists them by hand.
#include <functional>

namespace tdl {

class SharedInstances {
  public:
    // Called by Singleton when it makes its instance (key: the Singleton).
    // keepsInstance: the instance is cleared in place and stays registered.
    static void add(const void* key, std::function<void()> reset, bool keepsInstance);
    static void remove(const void* key);

    // Tests: resets every registered instance, the most recently made first
    // (as C++ destroys objects), then those made while resetting, until none
    // is left. Instances cleared in place are cleared once per call.
    static void resetAll();
};

}  // namespace tdl
