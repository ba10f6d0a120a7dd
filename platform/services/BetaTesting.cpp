#include "platform/services/BetaTesting.h"

#include "platform/net/BackgroundFetch.h"
#include "platform/net/FetchRequest.h"

namespace tdl {

namespace {
std::unique_ptr<BetaTesting>& instance() {
    // Never destroyed: it lives until the process ends, and exit must not run it after what it uses.
    static auto* b = new std::unique_ptr<BetaTesting>();
    return *b;
}
}  // namespace

BetaTesting& BetaTesting::shared() {
    if (!instance()) instance() = std::make_unique<BetaTesting>();
    return *instance();
}

void BetaTesting::resetSharedInstance() {
    if (instance() && instance()->send_) instance()->send_->cancel();
    instance().reset();
}

void BetaTesting::takeOff(const std::string& teamToken) {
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
    if (!endpoint_.isConfigured()) return "";
    return endpoint_.address("/feedback?team_token=") +
           FetchRequest::formEncode({{"", endpoint_.key}}).substr(1);
}

}  // namespace tdl
