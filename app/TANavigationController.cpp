/*
 * Reports the visible screen's presentation style, or current context when none shows.
 */
#include "app/TANavigationController.h"

namespace tdl {

ModalPresentationStyle TANavigationController::modalPresentationStyle() const {
    if (auto visible = visibleViewController()) return visible->modalPresentationStyle();
    return ModalPresentationStyle::CurrentContext;
}

}  // namespace tdl
