/*
 * Keeps one process-wide list of reset callbacks, one per key, in registration order, under one
 * mutex. add and remove edit the list, and resetAll walks it from the newest end.
 */
#include "platform/foundation/SharedInstances.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

namespace tdl {

namespace {

struct Entry {
    const void* key;
    std::function<void()> reset;
    bool keepsInstance;
};

struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;  // in the order the instances were made
};

Registry& registry() {
    // Never destroyed: shared instances may be reached while the process exits.
    static auto* r = new Registry();
    return *r;
}

}  // namespace

void SharedInstances::add(const void* key, std::function<void()> reset, bool keepsInstance) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = std::find_if(r.entries.begin(), r.entries.end(), [&](const Entry& e) { return e.key == key; });
    // A key already present keeps its first callback and its place.
    if (it != r.entries.end()) return;
    r.entries.push_back({key, std::move(reset), keepsInstance});
}

void SharedInstances::remove(const void* key) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::erase_if(r.entries, [&](const Entry& e) { return e.key == key; });
}

void SharedInstances::resetAll() {
    auto& r = registry();
    std::set<const void*> cleared;
    for (;;) {
        std::function<void()> reset;
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            auto it = std::find_if(r.entries.rbegin(), r.entries.rend(),
                                   [&](const Entry& e) { return !cleared.count(e.key); });
            if (it == r.entries.rend()) return;
            // Kept entries stay in the list, so they are marked to be skipped. An entry that is
            // not kept must leave the list during its own reset, as Singleton's reset does through
            // remove. With A, B (kept) and C, this runs C, then B, then A, and then it ends.
            if (it->keepsInstance) cleared.insert(it->key);
            reset = it->reset;
        }
        // Outside the lock: a reset may reach other shared instances.
        reset();
    }
}

}  // namespace tdl
