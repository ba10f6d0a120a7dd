/*
 * Keeps observers in a mutex-guarded list of entries, each holding a shared Observation. post
 * snapshots the matching observations under the lock and calls them after releasing it. Every
 * removal marks observations inactive, so a snapshot taken earlier skips them.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace tdl {

Singleton<NotificationCenter>& NotificationCenter::holder() {
    // Observers a test registers outlive its resets of the shared instances.
    static Singleton<NotificationCenter> s({
        .retire = [](NotificationCenter& center) { center.reset(); },
        .keepInstance = true,
        .resetWithOthers = false,
    });
    return s;
}

NotificationCenter& NotificationCenter::defaultCenter() {
    return *holder();
}

NotificationCenter::Token NotificationCenter::addObserver(const void* owner, std::string name,
                                                          Handler handler, const void* sender) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tokens start at 1 and only grow, so each addObserver gets a distinct one.
    Token t = next_++;
    entries_.push_back(
        Entry{t, owner, std::move(name), sender, std::make_shared<Observation>(std::move(handler))});
    return t;
}

template <class Pred>
void NotificationCenter::removeWhere(Pred pred) {
    std::vector<Entry> removed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stable_partition keeps the remaining observers in the order they were added, which is
        // the delivery order.
        auto it =
            std::stable_partition(entries_.begin(), entries_.end(), [&](const Entry& e) { return !pred(e); });
        for (auto r = it; r != entries_.end(); ++r) {
            // A post already holding this observation in its snapshot checks active and skips it.
            r->observation->active = false;
            removed.push_back(std::move(*r));
        }
        entries_.erase(it, entries_.end());
    }
    // removed goes out of scope here, outside the lock: a handler's captures may
    // themselves remove observers when they are destroyed.
}

void NotificationCenter::removeObserver(Token token) {
    removeWhere([&](const Entry& e) { return e.token == token; });
}

void NotificationCenter::removeObserver(const void* owner) {
    removeWhere([&](const Entry& e) { return e.owner == owner; });
}

void NotificationCenter::removeObserver(const void* owner, std::string_view name) {
    removeWhere([&](const Entry& e) { return e.owner == owner && e.name == name; });
}

void NotificationCenter::post(const Notification& n) {
    std::vector<std::shared_ptr<Observation>> targets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An observer registered with sender nullptr matches any poster; otherwise the pointers
        // must be equal.
        for (const Entry& e : entries_)
            if (e.name == n.name && (e.sender == nullptr || e.sender == n.sender))
                targets.push_back(e.observation);
    }
    // Handlers run outside the lock, so they may add or remove observers without deadlocking; ones
    // added now are not in targets.
    for (const auto& o : targets)
        if (o->active && o->handler) o->handler(n);
}

void NotificationCenter::post(std::string name, std::any object, const void* sender, PlistValue userInfo) {
    Notification n;
    n.name = std::move(name);
    n.object = std::move(object);
    n.sender = sender;
    n.userInfo = std::move(userInfo);
    post(n);
}

void NotificationCenter::resetSharedInstance() {
    holder().reset();
}

void NotificationCenter::reset() {
    // Every entry matches, so all observers are dropped and deactivated.
    removeWhere([](const Entry&) { return true; });
}

}  // namespace tdl
