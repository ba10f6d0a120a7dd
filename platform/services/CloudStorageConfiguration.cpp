/*
 * Reads the service configuration from the program's configuration values and joins server
 * addresses with paths.
 */
#include "platform/services/CloudStorageConfiguration.h"

#include <charconv>

#include "platform/foundation/Config.h"

namespace tdl {

CloudStorageConfiguration CloudStorageConfiguration::fromConfig() {
    CloudStorageConfiguration c;
    c.apiServer = Config::value("DropboxAPIURL");
    c.contentServer = Config::value("DropboxContentURL");
    c.webServer = Config::value("DropboxWebURL");
    c.appKey = Config::value("DropboxAppKey");
    c.appSecret = Config::value("DropboxAppSecret");
    std::string port = Config::value("DropboxRedirectPort");
    int value = 0;
    // The port counts only when the whole text is a number from 1 to 65535: "8080x", "" or "0"
    // leave redirectPort at 0, which canSignIn treats as no port.
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error == std::errc() && end == port.data() + port.size() && value > 0 && value < 65536)
        c.redirectPort = value;
    return c;
}

std::string CloudStorageConfiguration::join(std::string_view server, std::string_view path) {
    std::string a(server);
    while (!a.empty() && a.back() == '/') a.pop_back();
    if (!path.empty() && path.front() != '/') a += '/';
    a += path;
    return a;
}

std::string CloudStorageConfiguration::redirectURI() const {
    return "http://127.0.0.1:" + std::to_string(redirectPort) + "/oauth2/callback";
}

}  // namespace tdl
