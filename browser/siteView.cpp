#include "browser/siteView.h"

namespace tdl {

namespace {
std::shared_ptr<siteView>& instance() {
    static std::shared_ptr<siteView> screen;
    return screen;
}
}  // namespace

std::shared_ptr<siteView> siteView::sharedInstance() {
    if (!instance()) instance() = std::make_shared<siteView>();
    return instance();
}

void siteView::resetSharedInstance() { instance().reset(); }

}  // namespace tdl
