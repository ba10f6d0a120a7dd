/*
 * Builds the full-screen movie screen around one player. loadView places the player's view on a
 * black root and, once, subscribes to that player's finish notification; each finish then reaches
 * playerFinished, which marks the screen finished and later dismisses it and posts the
 * exit-fullscreen notification. viewDidDisappear covers the other path: a screen removed without a
 * finish makes its player finish with "user exited". The finished_ flag keeps a finish from being
 * handled twice.
 */
#include "platform/media/MPMoviePlayerViewController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

namespace tdl {

MPMoviePlayerViewController::MPMoviePlayerViewController(URL contentURL)
    : player_(std::make_shared<MPMoviePlayerController>(std::move(contentURL))) {}

MPMoviePlayerViewController::~MPMoviePlayerViewController() {
    // Drops the observer added in loadView, so the center keeps no handler for a screen that is
    // gone.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void MPMoviePlayerViewController::loadView() {
    ViewController::loadView();
    auto root = view();
    root->setBackgroundColor(Color::black());
    auto playerView = player_->view();
    // The player's view takes the root's bounds as they are at load time.
    playerView->setFrame(root->bounds());
    root->addSubview(playerView);
    // Keeps a repeated loadView from adding a second observer, which would run the handler twice
    // per finish.
    if (!observing_) {
        observing_ = true;
        // A weak pointer, so the notification center does not keep the screen alive;
        // weak_from_this needs the screen to be owned by a shared_ptr.
        std::weak_ptr<ViewController> weak = weak_from_this();
        // Registered after the screen exists: whoever observes the player
        // from before hears the finish first, while the screen is still up.
        NotificationCenter::defaultCenter().addObserver(
            this, MPMoviePlayerPlaybackDidFinishNotification,
            [weak](const Notification&) {
                // The cast holds because the weak pointer came from this screen.
                if (auto self = std::static_pointer_cast<MPMoviePlayerViewController>(weak.lock()))
                    self->playerFinished();
            },
            player_.get());
    }
}

void MPMoviePlayerViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
}

void MPMoviePlayerViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // Taken away by someone else (not by a finish): the film stops with the screen.
    if (!finished_ && !presentingViewController()) player_->finish(MPMovieFinishReason::UserExited);
}

bool MPMoviePlayerViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation) const {
    return true;
}

void MPMoviePlayerViewController::playerFinished() {
    // The finish notification is posted once per start, but a restarted player may finish again.
    if (finished_) return;
    finished_ = true;
    std::weak_ptr<ViewController> weak = weak_from_this();
    // After the finish notification has reached every observer.
    dispatchMain([weak] {
        auto self = weak.lock();
        // The screen may be gone or already dismissed by then; in that case nothing is dismissed
        // or posted.
        if (!self || !self->presentingViewController()) return;
        self->dismissViewControllerAnimated(true);
        NotificationCenter::defaultCenter().post(
            MPMoviePlayerDidExitFullscreenNotification,
            std::any(static_cast<MPMoviePlayerViewController&>(*self).player_),
            static_cast<MPMoviePlayerViewController&>(*self).player_.get());
    });
}

void presentMoviePlayerViewControllerAnimated(ViewController& presenter,
                                              const std::shared_ptr<MPMoviePlayerViewController>& screen) {
    // A null screen is ignored.
    if (!screen) return;
    screen->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    presenter.presentViewController(screen, true);
}

}  // namespace tdl
