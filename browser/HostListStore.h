#pragma once
// The host list the browser works with: the property list the program loaded
// (its cached or shipped copy, then the maker's fresh one) and the rules read
// from it. The list is read once, when it is set; the navigation and response
// policies and the banners use what was read.
#include <memory>

#include "browser/HostList.h"
#include "platform/foundation/PlistValue.h"

namespace tdl {

class HostListStore {
  public:
    static HostListStore& shared();

    // Replaces the list (None: there is none) and reads it.
    void setList(PlistValue plist);
    // The list as it was set; None until one is.
    const PlistValue& plist() const { return plist_; }
    // What was read from it. A caller keeps its copy of the pointer while it
    // works, so that a list set meanwhile does not change under it.
    std::shared_ptr<const HostList> hosts() const { return hosts_; }

  private:
    PlistValue plist_;
    std::shared_ptr<const HostList> hosts_ = std::make_shared<const HostList>();
};

}  // namespace tdl
