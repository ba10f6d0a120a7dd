#pragma once
// The browser's user agent: the web view's own agent (computed once per
// process) and the composed agent " Vidmarsh and udid:[<device id>]" that is
// registered as the "UserAgent" default every web view reads.
#include <string>
#include <string_view>

namespace tdl {

class UserAgent {
  public:
    // The web engine's own agent as its pages see it ("navigator.userAgent").
    // The first call creates one throwaway web view; later calls create nothing.
    static std::string defaultUserAgent();

    // baseAgent + " Vidmarsh and udid:[" + identifier + "]".
    static std::string composedAgent(std::string_view baseAgent, std::string_view identifier);
    // The device identifier the agent carries (the vendor identifier).
    static std::string deviceIdentifier();

    // Asks a fresh web view of zero size for its own agent: it ignores any
    // agent registered earlier, so a second launch in one process does not
    // append the suffix twice.
    static std::string engineAgentFromThrowawayWebView();

    // Tests: forget the computed default agent.
    static void resetForTesting();
};

}  // namespace tdl
