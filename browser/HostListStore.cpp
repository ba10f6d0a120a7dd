/*
 * Keeps one process-wide host list and its parsed rules.
 */
#include "browser/HostListStore.h"

#include <utility>

#include "platform/foundation/Singleton.h"

namespace tdl {

HostListStore& HostListStore::shared() {
    static Singleton<HostListStore> s;
    return *s;
}

void HostListStore::setList(PlistValue plist) {
    // The list is parsed before it is moved from; callers holding the previous pointer keep the
    // previous rules.
    hosts_ = std::make_shared<const HostList>(HostList::from(plist));
    plist_ = std::move(plist);
}

}  // namespace tdl
