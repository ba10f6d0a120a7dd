#pragma once
// Named notifications: post by name with an optional object, sender and user
// info; observers filter by name and optionally by sender. Delivery happens
// synchronously on the posting thread, in the order observers were added.
// Handlers may add and remove observers; one removed during a delivery is not
// called any more, one added during a delivery hears only later postings.
#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/PlistValue.h"
#include "platform/foundation/Singleton.h"

namespace tdl {

struct Notification {
    std::string name;
    std::any object;               // what the poster hands over (a key text, a pointer...)
    const void* sender = nullptr;  // identity that sender-filtered observers compare against
    PlistValue userInfo;
};

class NotificationCenter {
  public:
    using Handler = std::function<void(const Notification&)>;
    using Token = uint64_t;

    static NotificationCenter& defaultCenter();

    // owner groups observations for removeObserver(owner); sender nullptr = any sender.
    Token addObserver(const void* owner, std::string name, Handler handler, const void* sender = nullptr);
    void removeObserver(Token token);
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, std::string_view name);

    void post(const Notification& n);
    void post(std::string name, std::any object = {}, const void* sender = nullptr, PlistValue userInfo = {});

    // Tests: forget every observer.
    void reset();
    // Tests: the default centre forgets every observer.
    static void resetSharedInstance();

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<NotificationCenter>& holder();
    struct Observation {
        explicit Observation(Handler h) : handler(std::move(h)) {}
        Handler handler;
        std::atomic<bool> active{true};
    };
    struct Entry {
        Token token;
        const void* owner;
        std::string name;
        const void* sender;
        std::shared_ptr<Observation> observation;
    };
    template <class Pred>
    void removeWhere(Pred pred);
    std::mutex mutex_;
    std::vector<Entry> entries_;
    Token next_ = 1;
};

}  // namespace tdl
