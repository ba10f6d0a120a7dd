/*
 * Builds a BrowserHosts by reading each of its configuration keys into the matching field, trimmed
 * of surrounding whitespace. lecturePlayerPrefix joins the lecture host and player path, but only
 * when both are set.
 */
#include "browser/BrowserHosts.h"

#include "platform/foundation/Config.h"
#include "platform/foundation/Text.h"

namespace tdl {

namespace {
// Trimming means a value of only spaces ends up empty, and an empty value turns its rule off.
std::string value(const char* key) {
    return std::string(trimWhitespace(Config::value(key)));
}
}  // namespace

BrowserHosts BrowserHosts::fromConfig() {
    BrowserHosts h;
    h.lectureHost = value("LectureHost");
    h.lecturePlayerPath = value("LecturePlayerPath");
    h.lectureStreamingPrefix = value("LectureStreamingServerPrefix");
    h.vendorDomainSuffix = value("VendorDomainSuffix");
    h.mapServiceHost = value("MapServiceHost");
    h.embedVideoHost = value("EmbedVideoHost");
    h.fileHost = value("FileHost");
    h.partnerSubdomainMarker = value("PartnerSubdomainMarker");
    h.partnerServerName1 = value("PartnerServerName1");
    h.partnerServerName2 = value("PartnerServerName2");
    return h;
}

std::string BrowserHosts::lecturePlayerPrefix() const {
    // With host "h" and path "/p" the prefix is "h/p"; if either is empty the result is "", never
    // half a prefix.
    if (lectureHost.empty() || lecturePlayerPath.empty()) return "";
    return lectureHost + lecturePlayerPath;
}

}  // namespace tdl
