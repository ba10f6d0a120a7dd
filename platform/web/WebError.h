#pragma once
// Why a page load failed: an error domain, a code within it and a readable text.
#include <string>

namespace tdl {

struct WebError {
    // Domains used by the engines.
    static constexpr const char* kNetworkDomain = "NSURLErrorDomain";
    static constexpr const char* kWebKitDomain = "WebKitErrorDomain";
    // Codes of kWebKitDomain.
    static constexpr int kFrameLoadInterrupted = 102;
    static constexpr int kCannotUseRestrictedPort = 103;
    // Codes of kNetworkDomain.
    static constexpr int kUnknown = -1;
    static constexpr int kCancelled = -999;
    static constexpr int kBadURL = -1000;
    static constexpr int kTimedOut = -1001;
    static constexpr int kUnsupportedURL = -1002;
    static constexpr int kCannotFindHost = -1003;
    static constexpr int kCannotConnectToHost = -1004;
    static constexpr int kBadServerResponse = -1011;
    static constexpr int kFileDoesNotExist = -1100;
    // A request body the engine cannot send as it is: pages post form-encoded bodies only.
    static constexpr int kUnsupportedRequestBody = -1021;

    std::string domain;
    int code = 0;
    std::string description;
};

}  // namespace tdl
