#pragma once
// Finds the device's IPv4 addresses for the file server's address label.
// lookUp() looks them up on a worker and hands them back on the main thread.
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tdl {

class localhostAddresses {
  public:
    // Interface name -> dotted decimal address, plus "www" with the text of
    // the external address page when one is configured and answered.
    using Dictionary = std::map<std::string, std::string>;

    localhostAddresses() = delete;

    // The addresses, looked up on a worker; done gets them on the main thread.
    // When no worker can start, the log says why and done is not called.
    static void lookUp(std::function<void(const Dictionary& addresses)> done);
    // Blocks while it fetches the external page: lookUp() runs it off the main thread.
    static Dictionary list();
    // The dictionary list() gives, without the external page.
    static Dictionary interfaceDictionary();

    // The address to show: a wireless interface's first, else a wired one's;
    // never loopback, nor "www". Nothing when there is neither.
    static std::optional<std::string> preferredAddress(const Dictionary& addresses);
};

}  // namespace tdl
