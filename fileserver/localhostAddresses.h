#pragma once
// Finds the device's IPv4 addresses for the file server's address label.
// list() runs on a background thread and posts "LocalhostAdressesResolved"
// (spelled so) with the interface-to-address dictionary as the object.
#include <map>
#include <optional>
#include <string>

namespace tdl {

class localhostAddresses {
  public:
    static constexpr const char* kResolvedNotification = "LocalhostAdressesResolved";
    // Interface name -> dotted decimal address, plus "www" with the text of
    // the external address page when one is configured and answered.
    using Dictionary = std::map<std::string, std::string>;

    localhostAddresses() = delete;

    // Blocks while it fetches the external page: call it on a thread of its own.
    static void list();
    // The dictionary list() posts, without the external page.
    static Dictionary interfaceDictionary();

    // The address to show: a wireless interface's first, else a wired one's;
    // never loopback, nor "www". Nothing when there is neither.
    static std::optional<std::string> preferredAddress(const Dictionary& addresses);
};

}  // namespace tdl
