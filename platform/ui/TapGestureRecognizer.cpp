/*
 * Fires an Ended recognition when an enabled recognizer sees exactly its required tap count and
 * requires one touch.
 */
#include "platform/ui/TapGestureRecognizer.h"

namespace tdl {

bool TapGestureRecognizer::handleTap(Point locationInWindow, int tapCount) {
    if (!isEnabled() || tapCount != numberOfTapsRequired() || numberOfTouchesRequired() != 1) return false;
    fire(GestureRecognizerState::Ended, locationInWindow);
    return true;
}

}  // namespace tdl
