/*
 * Computes the web engine's own agent once per process, caches it under a mutex, and builds the
 * composed agent from it and the device's vendor identifier.
 */
#include "browser/UserAgent.h"

#include <mutex>
#include <optional>

#include "platform/foundation/Device.h"
#include "platform/web/WebView.h"

namespace tdl {

namespace {
// Guards the cached agent, so concurrent first calls create one probe view between them.
std::mutex g_mutex;
std::optional<std::string> g_defaultAgent;  // guarded by g_mutex
}  // namespace

std::string UserAgent::engineAgentFromThrowawayWebView() {
    auto probe = std::make_shared<WebView>(Rect(0, 0, 0, 0));
    // A registered agent would otherwise come back with its suffix already on.
    probe->setCustomUserAgent("");
    // The agent is read the way a page reads it, by evaluating script in the probe.
    return probe->stringByEvaluatingJavaScriptFromString("navigator.userAgent");
}

std::string UserAgent::defaultUserAgent() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Only the first call, or the first after resetForTesting, creates a probe; the lock is held
    // throughout, so other callers wait for that result.
    if (!g_defaultAgent) g_defaultAgent = engineAgentFromThrowawayWebView();
    return *g_defaultAgent;
}

std::string UserAgent::composedAgent(std::string_view baseAgent, std::string_view identifier) {
    std::string agent(baseAgent);
    agent += " Vidmarsh and udid:[";
    agent += identifier;
    agent += "]";
    return agent;
}

std::string UserAgent::deviceIdentifier() {
    return Device::current().identifierForVendor();
}

void UserAgent::resetForTesting() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_defaultAgent.reset();
}

}  // namespace tdl
