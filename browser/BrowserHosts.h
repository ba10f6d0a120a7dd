#pragma once
// The special hosts of the browser's navigation rules, read from the
// configuration. Each is empty when not configured, and an empty value turns
// its rule off (an empty text would otherwise end every host and be found in
// every address).
#include <string>

namespace tdl {

struct BrowserHosts {
    std::string lectureHost;             // loaded without further tests
    std::string lecturePlayerPath;       // after the host: the player page prefix
    std::string lectureStreamingPrefix;  // start of the stream address in the player page
    std::string vendorDomainSuffix;      // store and media links, opened outside
    std::string mapServiceHost;          // opened outside
    std::string embedVideoHost;          // page fetched for its embedded player
    std::string fileHost;                // short action sheet for its media links
    std::string partnerSubdomainMarker;  // the partner's retry
    std::string partnerServerName1;
    std::string partnerServerName2;

    static BrowserHosts fromConfig();

    // The lecture player address prefix (host and player path); "" when either is missing.
    std::string lecturePlayerPrefix() const;
};

}  // namespace tdl
