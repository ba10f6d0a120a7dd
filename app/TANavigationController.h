#pragma once
// The navigation stack the menu wraps every screen in: its bars take the
// background image set for this class, and it asks to be presented the way
// the screen it shows asks.
#include <memory>

#include "platform/ui/NavigationController.h"

namespace tdl {

class TANavigationController : public NavigationController {
  public:
    explicit TANavigationController(std::shared_ptr<ViewController> root = nullptr)
        : NavigationController(std::move(root)) {}
    const char* className() const override { return "TANavigationController"; }

    // The visible screen's style; the current context while it shows none.
    ModalPresentationStyle modalPresentationStyle() const override;
};

}  // namespace tdl
