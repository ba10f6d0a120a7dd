#include "platform/web/PolicyDecisionListener.h"

namespace tdl {

PolicyDecisionListener::~PolicyDecisionListener() {
    if (!answered_) decide(Decision::Use);
}

void PolicyDecisionListener::decide(Decision d) {
    if (answered_) return;
    answered_ = true;
    // Moved out first: the handler may release the last reference to us.
    Handler h = std::move(handler_);
    handler_ = nullptr;
    if (h) h(d);
}

}  // namespace tdl
