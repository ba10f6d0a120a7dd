/*
 * Holds the shared ad-mediation instance. It starts at most once, reads the ad server from the
 * configuration, and logs when the identifier or server is missing.
 */
#include "platform/services/AdMediation.h"

#include "platform/foundation/Config.h"
#include "platform/services/ServiceEndpoint.h"

namespace tdl {

Singleton<AdMediation>& AdMediation::holder() {
    static Singleton<AdMediation> s;
    return s;
}

AdMediation& AdMediation::shared() {
    return *holder();
}

void AdMediation::resetSharedInstance() {
    holder().reset();
}

void AdMediation::start(const std::string& appId) {
    // A second call is ignored, even with a different identifier.
    if (started_) return;
    started_ = true;
    appId_ = appId;
    server_ = Config::value("MobclixServerURL");
    if (!isConfigured()) ServiceEndpoint{"Ad mediation", server_, appId_}.logNotConfigured();
}

}  // namespace tdl
