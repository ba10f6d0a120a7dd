#pragma once
// Where one outside service lives and the key it is known by, both read from
// the configuration. Empty values mean "not configured": such a service sends
// nothing and says so once in the log.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tdl {

class BackgroundFetch;

struct ServiceEndpoint {
    std::string serviceName;  // for the log ("Analytics")
    std::string server;       // base address, e.g. "http://stats.example.org"
    std::string key;          // application identifier, key or token

    static ServiceEndpoint fromConfig(std::string_view serviceName, std::string_view serverKey,
                                      std::string_view keyKey);

    bool isConfigured() const { return !server.empty() && !key.empty(); }
    // server + path, with exactly one '/' between them.
    std::string address(std::string_view path) const;
    // The one log line of a service that starts without configuration.
    void logNotConfigured() const;

    // The agent services send: the program's name only, never the device
    // identifier the browser's agent carries.
    static constexpr const char* kUserAgent = "TarskDL";
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // Form POST to address(path) in the background; done(ok) on the main
    // thread, ok meaning a complete 2xx answer. Nothing is sent (and done is
    // not called) when the service is not configured.
    std::shared_ptr<BackgroundFetch> post(std::string_view path, const Fields& fields,
                                          std::function<void(bool ok)> done = {}) const;
};

}  // namespace tdl
