/*
 * Registers the agent that web views made afterwards send, through the user-defaults registration
 * domain.
 */
#include "browser/WebViewUserAgent.h"

#include "browser/UserAgent.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/web/WebView.h"

namespace tdl {

void WebViewUserAgent::setUserAgent(const std::string& agent) {
    UserDefaults::standard().registerDefaults({{"UserAgent", PlistValue(agent)}});
}

void WebViewUserAgent::resetUserAgent() {
    setUserAgent(UserAgent::composedAgent(UserAgent::defaultUserAgent(), UserAgent::deviceIdentifier()));
}

std::shared_ptr<WebView> WebViewUserAgent::webViewWithUserAgent(const std::string& agent) {
    // The agent is registered before the view is made, because a view takes the registered agent
    // when it is created.
    setUserAgent(agent);
    return std::make_shared<WebView>();
}

}  // namespace tdl
