/*
 * Ties the movie screen's appearance and disappearance to the coordinator: it asks for its overlay
 * to be decorated after appearing, and runs a one-shot follow-up after disappearing.
 */
#include "MPSharedDelegate/TAMPMoviePlayerViewController.h"

#include <utility>

#include "MPSharedDelegate/MPSharedDelegate.h"
#include "platform/foundation/RunLoop.h"

namespace tdl {

void TAMPMoviePlayerViewController::viewDidAppear(bool animated) {
    MPMoviePlayerViewController::viewDidAppear(animated);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // After the appearance has finished.
    dispatchMain([weak] {
        if (auto self = std::static_pointer_cast<TAMPMoviePlayerViewController>(weak.lock()))
            MPSharedDelegate::sharedInstance()->addCustomOverlayForPlayer(self);
    });
}

void TAMPMoviePlayerViewController::viewDidDisappear(bool animated) {
    MPMoviePlayerViewController::viewDidDisappear(animated);
    // std::exchange clears the hook before calling it, so it runs at most once.
    if (auto then = std::exchange(afterDisappearing, nullptr)) then();
}

}  // namespace tdl
