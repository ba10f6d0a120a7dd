#include "platform/services/AdMediation.h"

#include "platform/foundation/Config.h"
#include "platform/services/ServiceEndpoint.h"

namespace tdl {

namespace {
std::unique_ptr<AdMediation>& instance() {
    // Never destroyed: it lives until the process ends, and exit must not run it after what it uses.
    static auto* m = new std::unique_ptr<AdMediation>();
    return *m;
}
}  // namespace

AdMediation& AdMediation::shared() {
    if (!instance()) instance() = std::make_unique<AdMediation>();
    return *instance();
}

void AdMediation::resetSharedInstance() {
    instance().reset();
}

void AdMediation::start(const std::string& appId) {
    if (started_) return;
    started_ = true;
    appId_ = appId;
    server_ = Config::value("MobclixServerURL");
    if (!isConfigured()) ServiceEndpoint{"Ad mediation", server_, appId_}.logNotConfigured();
}

}  // namespace tdl
