#pragma once
// The host list read from its property list (once per list: the browser's
// HostListStore reads each list it is given): the banner keys,
// the hosts browsed without tests, the MIME-type table and one site rule per
// host. A list from the network may be badly shaped: anything of the wrong
// type counts as absent.
#include <map>
#include <optional>
#include <string>

#include "browser/HostRule.h"
#include "platform/foundation/PlistValue.h"

namespace tdl {

struct HostList {
    bool showAdInBrowser = false;
    bool showBottomAd = false;
    // Host -> browsed without extraction and media tests when true.
    std::map<std::string, bool> disabledHosts;
    // MIME type -> playable (full sheet) or not (short sheet).
    std::map<std::string, bool> mimeTypes;
    std::map<std::string, HostRule> rules;
    bool present = false;  // a list was there at all

    static HostList from(const PlistValue& plist);

    bool isDisabledHost(const std::string& host) const;
    // The table's entry for exactly this MIME type; nullopt when none.
    std::optional<bool> mimeTypeEntry(const std::string& mimeType) const;
    const HostRule* ruleForHost(const std::string& host) const;
};

}  // namespace tdl
