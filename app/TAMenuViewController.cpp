#include "app/TAMenuViewController.h"

namespace tdl {

namespace {
std::shared_ptr<TAMenuViewController>& instance() {
    static std::shared_ptr<TAMenuViewController> menu;
    return menu;
}
}  // namespace

std::shared_ptr<TAMenuViewController> TAMenuViewController::sharedInstance() {
    if (!instance()) instance() = std::make_shared<TAMenuViewController>();
    return instance();
}

void TAMenuViewController::resetSharedInstance() { instance().reset(); }

}  // namespace tdl
