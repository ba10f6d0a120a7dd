/*
 * Keeps one shared beta-testing client: takeOff posts a single session announcement with the team
 * token to the configured server, and feedbackAddress builds the feedback page's address from the
 * same endpoint and token.
 */
#include "platform/services/BetaTesting.h"

#include "platform/net/BackgroundFetch.h"
#include "platform/net/FetchRequest.h"

namespace tdl {

Singleton<BetaTesting>& BetaTesting::holder() {
    static Singleton<BetaTesting> s({.retire = [](BetaTesting& b) {
        if (b.send_) b.send_->cancel();
    }});
    return s;
}

BetaTesting& BetaTesting::shared() {
    return *holder();
}

void BetaTesting::resetSharedInstance() {
    holder().reset();
}

void BetaTesting::takeOff(const std::string& teamToken) {
    // Later calls return at once, whether or not the first found a configuration.
    if (tookOff_) return;
    tookOff_ = true;
    endpoint_ = ServiceEndpoint::fromConfig("Beta testing", "TestFlightServerURL", "TestFlightTeamToken");
    endpoint_.key = teamToken;
    if (!endpoint_.isConfigured()) {
        endpoint_.logNotConfigured();
        return;
    }
    send_ = endpoint_.post("/sessions", {{"team_token", endpoint_.key}});
}

std::string BetaTesting::feedbackAddress() const {
    // Unconfigured: no address, matching the header's promise of "".
    if (!endpoint_.isConfigured()) return "";
    return endpoint_.address("/feedback?team_token=") +
           FetchRequest::formEncode({{"", endpoint_.key}}).substr(1);
}

}  // namespace tdl
