/*
 * Lists the machine's IPv4 addresses from getifaddrs as pairs of interface name and dotted text,
 * and classifies an interface by probing entries under /sys/class/net/<name>. kindOf first asks a
 * resolver installed by setKindResolverForTesting, holding resolverMutex, and falls back to the
 * sysfs probe only when none is set.
 */
#include "platform/net/InterfaceAddresses.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <mutex>

namespace tdl::InterfaceAddresses {

namespace {

std::mutex resolverMutex;
// A function-local static, built on first use and only read or replaced while resolverMutex is
// held.
std::function<Kind(const std::string&)>& resolver() {
    static std::function<Kind(const std::string&)> r;
    return r;
}

bool pathExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

Kind systemKindOf(const std::string& name) {
    // Keeping the name a single path component means the probes below stay inside /sys/class/net.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return Kind::Other;
    std::string base = "/sys/class/net/" + name;
    // Wireless is decided first, so such an interface is never classified Wired even when its type
    // file reads 1.
    if (pathExists(base + "/wireless") || pathExists(base + "/phy80211")) return Kind::Wireless;
    std::ifstream typeFile(base + "/type");
    // A missing or unreadable type file leaves a value matching neither check below, so the result
    // is Other.
    int type = -1;
    typeFile >> type;
    if (type == 772) return Kind::Loopback;  // ARPHRD_LOOPBACK
    // An Ethernet link backed by a device (not a bridge, veth or tunnel).
    if (type == 1 && pathExists(base + "/device")) return Kind::Wired;
    return Kind::Other;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ipv4() {
    std::vector<std::pair<std::string, std::string>> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
        const auto* bytes = reinterpret_cast<const unsigned char*>(
            &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr);
        char text[16];
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
        out.emplace_back(a->ifa_name, text);
    }
    freeifaddrs(list);
    return out;
}

Kind kindOf(const std::string& interfaceName) {
    {
        std::lock_guard<std::mutex> lock(resolverMutex);
        // The resolver runs with the lock held, so calls made while one is installed are
        // serialized.
        if (resolver()) return resolver()(interfaceName);
    }
    return systemKindOf(interfaceName);
}

void setKindResolverForTesting(std::function<Kind(const std::string&)> r) {
    std::lock_guard<std::mutex> lock(resolverMutex);
    resolver() = std::move(r);
}

}  // namespace tdl::InterfaceAddresses
