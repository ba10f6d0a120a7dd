#include "browser/HostList.h"

namespace tdl {

HostList HostList::from(const PlistValue& plist) {
    HostList list;
    const PlistValue::Dict* dict = plist.dict();
    if (!dict) return list;
    list.present = true;
    // A boolean of the list: true/false, or a number or "YES"-like text; anything else is false.
    for (const auto& [key, value] : *dict) {
        if (key == "showAdInBrowser") {
            list.showAdInBrowser = value.toBool().value_or(false);
        } else if (key == "showBottomAd") {
            list.showBottomAd = value.toBool().value_or(false);
        } else if (key == "disabledHosts") {
            if (const PlistValue::Dict* hosts = value.dict())
                for (const auto& [host, on] : *hosts) list.disabledHosts[host] = on.toBool().value_or(false);
        } else if (key == "mimeTypes") {
            if (const PlistValue::Dict* types = value.dict())
                for (const auto& [type, playable] : *types)
                    list.mimeTypes[type] = playable.toBool().value_or(false);
        } else if (value.dict()) {
            // Any other key names a host; a value that is no dictionary is no rule.
            list.rules.emplace(key, HostRule::from(value));
        }
    }
    return list;
}

bool HostList::isDisabledHost(const std::string& host) const {
    auto it = disabledHosts.find(host);
    return it != disabledHosts.end() && it->second;
}

std::optional<bool> HostList::mimeTypeEntry(const std::string& mimeType) const {
    auto it = mimeTypes.find(mimeType);
    if (it == mimeTypes.end()) return std::nullopt;
    return it->second;
}

const HostRule* HostList::ruleForHost(const std::string& host) const {
    auto it = rules.find(host);
    return it == rules.end() ? nullptr : &it->second;
}

}  // namespace tdl
