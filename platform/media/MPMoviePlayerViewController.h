#pragma once
// The full-screen movie screen: a black view holding its player's view. It
// takes itself off the screen at every finish of its player (the end, an
// error, Done), and a screen dismissed from outside stops its player with the
// reason "user exited".
#include <memory>

#include "platform/media/MPMoviePlayerController.h"
#include "platform/ui/ViewController.h"

namespace tdl {

class MPMoviePlayerViewController : public ViewController {
  public:
    explicit MPMoviePlayerViewController(URL contentURL);
    ~MPMoviePlayerViewController() override;
    const char* className() const override { return "MPMoviePlayerViewController"; }

    const std::shared_ptr<MPMoviePlayerController>& moviePlayer() const { return player_; }

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const override;

  private:
    void playerFinished();
    std::shared_ptr<MPMoviePlayerController> player_;
    bool observing_ = false;
    bool finished_ = false;
};

// Presents the movie screen from presenter, full screen.
void presentMoviePlayerViewControllerAnimated(ViewController& presenter,
                                              const std::shared_ptr<MPMoviePlayerViewController>& screen);

}  // namespace tdl
