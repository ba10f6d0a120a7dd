#pragma once
// The machine's IPv4 interface addresses (getifaddrs) and what kind of link
// each interface is (wireless, wired, loopback, other), read from sysfs.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tdl::InterfaceAddresses {

enum class Kind { Wireless, Wired, Loopback, Other };

// (interface name, dotted decimal address) in the order the system lists them.
std::vector<std::pair<std::string, std::string>> ipv4();

Kind kindOf(const std::string& interfaceName);

// Tests: answer kindOf from this function instead of the system (nullptr restores it).
void setKindResolverForTesting(std::function<Kind(const std::string&)> resolver);

}  // namespace tdl::InterfaceAddresses
