#pragma once
// Where the cloud-storage service lives and what this program is registered
// there as, read from the configuration. Empty values mean "not configured":
// nothing is linked and nothing is sent.
#include <string>
#include <string_view>

namespace tdl {

struct CloudStorageConfiguration {
    std::string apiServer;      // RPC calls and the token endpoint, e.g. "https://api.example.com"
    std::string contentServer;  // uploads and downloads
    std::string webServer;      // the sign-in page the desktop's browser opens
    std::string appKey;         // the OAuth 2 client id
    std::string appSecret;      // kept for the configuration check; sign-in with PKCE never sends it
    int redirectPort = 0;       // the registered loopback redirect's port; 0 = none

    static CloudStorageConfiguration fromConfig();

    // Enough to talk to the service with a stored link.
    bool isConfigured() const {
        return !apiServer.empty() && !contentServer.empty() && !appKey.empty() && !appSecret.empty();
    }
    // Enough to sign in as well.
    bool canSignIn() const { return isConfigured() && !webServer.empty() && redirectPort > 0; }

    // server + path with exactly one "/" between them.
    static std::string join(std::string_view server, std::string_view path);
    std::string apiAddress(std::string_view path) const { return join(apiServer, path); }
    std::string contentAddress(std::string_view path) const { return join(contentServer, path); }
    // The address the service sends the browser back to after sign-in.
    std::string redirectURI() const;
};

}  // namespace tdl
