#pragma once
// Registering the agent every web view created afterwards sends: the
// "UserAgent" entry of the user-defaults registration domain (memory only).
#include <memory>
#include <string>

namespace tdl {

class WebView;

class WebViewUserAgent {
  public:
    // Registers "UserAgent" -> agent.
    static void setUserAgent(const std::string& agent);
    // Composes the agent from the default agent and the device identifier and registers it.
    static void resetUserAgent();
    // Registers agent, then creates a web view (which therefore sends it).
    static std::shared_ptr<WebView> webViewWithUserAgent(const std::string& agent);
};

}  // namespace tdl
