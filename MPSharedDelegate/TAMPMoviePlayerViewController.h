#pragma once
// The coordinator's movie screen: once it has appeared it asks the
// coordinator to decorate the player's overlay.
#include <functional>

#include "platform/media/MPMoviePlayerViewController.h"

namespace tdl {

class TAMPMoviePlayerViewController : public MPMoviePlayerViewController {
  public:
    using MPMoviePlayerViewController::MPMoviePlayerViewController;
    const char* className() const override { return "TAMPMoviePlayerViewController"; }
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // Called once, when the screen has gone away.
    std::function<void()> afterDisappearing;
};

}  // namespace tdl
