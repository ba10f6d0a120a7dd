/*
 * Gathers the machine's addresses by name: the IPv4 address of each interface, plus, when
 * ExternalAddressPageURL is configured, that page's body under "www". lookUp does this, network
 * fetch included, in the background and then calls done with the result. preferredAddress picks a
 * wireless interface's address, else a wired one's.
 */
#include "fileserver/localhostAddresses.h"

#include <memory>

#include "platform/foundation/Background.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/Log.h"
#include "platform/net/FetchRequest.h"
#include "platform/net/HttpSync.h"
#include "platform/net/InterfaceAddresses.h"

namespace tdl {

localhostAddresses::Dictionary localhostAddresses::interfaceDictionary() {
    Dictionary out;
    // A later address of the same interface replaces an earlier one.
    for (auto& [name, address] : InterfaceAddresses::ipv4()) out[name] = address;
    return out;
}

void localhostAddresses::lookUp(std::function<void(const Dictionary& addresses)> done) {
    // Shared by the background work, which fills it, and the completion, which reads it.
    auto found = std::make_shared<Dictionary>();
    runInBackground([found] { *found = list(); },
                    [found, done = std::move(done)] {
                        if (done) done(*found);
                    });
}

localhostAddresses::Dictionary localhostAddresses::list() {
    Dictionary addresses = interfaceDictionary();
    std::string page = Config::value("ExternalAddressPageURL");
    if (!page.empty()) {
        FetchRequest request(page, 60);
        request.userAgent = "TarskDL";
        // The page's body is capped at 64 KiB and stored as its text, unparsed.
        request.maxBodyBytes = 64 * 1024;
        FetchResult result = HttpSync::perform(request);
        // A failed fetch or a non-success status leaves "www" out.
        if (result.completed() && result.isSuccessStatus()) addresses["www"] = result.text();
    }
    std::string text;
    for (const auto& [name, address] : addresses) text += (text.empty() ? "" : ", ") + name + " = " + address;
    logLine("IP addresses: {%s}", text.c_str());
    return addresses;
}

std::optional<std::string> localhostAddresses::preferredAddress(const Dictionary& addresses) {
    using Kind = InterfaceAddresses::Kind;
    for (Kind wanted : {Kind::Wireless, Kind::Wired}) {
        for (const auto& [name, address] : addresses) {
            // "www" is not an interface name, so its kind is never asked for.
            if (name == "www") continue;
            if (InterfaceAddresses::kindOf(name) == wanted) return address;
        }
    }
    // None when no wireless or wired interface has an address.
    return std::nullopt;
}

}  // namespace tdl
