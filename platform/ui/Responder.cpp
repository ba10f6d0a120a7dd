/*
 * Keeps the application's single first-responder slot consistent: becoming first responder asks
 * the current holder to resign and only then takes the slot, and resigning clears the slot only
 * for its holder. A forced resign clears it without consulting canResignFirstResponder.
 * Remote-control events walk nextResponder() until an override handles them or the chain ends at
 * the application. eventSubtypeName maps each subtype to its log name.
 */
#include "platform/ui/Responder.h"

#include "platform/ui/Application.h"

namespace tdl {

bool Responder::becomeFirstResponder() {
    auto& app = Application::shared();
    // Holding the slot already counts as success, so the holder is never asked to resign in favour
    // of itself.
    if (app.firstResponder().get() == this) return true;
    if (!canBecomeFirstResponder()) return false;
    // The application keeps a shared pointer to its first responder, so a responder with no owner
    // yet fails here, before the current holder has been disturbed.
    auto self = weakResponder().lock();
    if (!self) return false;
    if (auto current = app.firstResponder()) {
        // A refusal leaves the current holder in place and reports false.
        if (!current->resignFirstResponder()) return false;
    }
    app.setFirstResponder(self);
    return true;
}

bool Responder::resignFirstResponder() {
    auto& app = Application::shared();
    // Not holding the slot means there is nothing to give up, which counts as success.
    if (app.firstResponder().get() != this) return true;
    if (!canResignFirstResponder()) return false;
    app.setFirstResponder({});
    return true;
}

void Responder::forceResignFirstResponder() {
    auto& app = Application::shared();
    if (app.firstResponder().get() == this) app.setFirstResponder({});
}

bool Responder::isFirstResponder() const {
    return Application::shared().firstResponder().get() == this;
}

void Responder::remoteControlReceivedWithEvent(const Event& event) {
    // Overrides that handle the event stop here by not calling the base.
    if (Responder* next = nextResponder())
        next->remoteControlReceivedWithEvent(event);
    else
        Application::shared().remoteControlEventReachedEnd(event);
}

const char* eventSubtypeName(EventSubtype s) {
    switch (s) {
        case EventSubtype::None:
            return "UIEventSubtypeNone";
        case EventSubtype::MotionShake:
            return "UIEventSubtypeMotionShake";
        case EventSubtype::RemoteControlPlay:
            return "UIEventSubtypeRemoteControlPlay";
        case EventSubtype::RemoteControlPause:
            return "UIEventSubtypeRemoteControlPause";
        case EventSubtype::RemoteControlStop:
            return "UIEventSubtypeRemoteControlStop";
        case EventSubtype::RemoteControlTogglePlayPause:
            return "UIEventSubtypeRemoteControlTogglePlayPause";
        case EventSubtype::RemoteControlNextTrack:
            return "UIEventSubtypeRemoteControlNextTrack";
        case EventSubtype::RemoteControlPreviousTrack:
            return "UIEventSubtypeRemoteControlPreviousTrack";
        case EventSubtype::RemoteControlBeginSeekingBackward:
            return "UIEventSubtypeRemoteControlBeginSeekingBackward";
        case EventSubtype::RemoteControlEndSeekingBackward:
            return "UIEventSubtypeRemoteControlEndSeekingBackward";
        case EventSubtype::RemoteControlBeginSeekingForward:
            return "UIEventSubtypeRemoteControlBeginSeekingForward";
        case EventSubtype::RemoteControlEndSeekingForward:
            return "UIEventSubtypeRemoteControlEndSeekingForward";
    }
    // Values outside the switch, such as static_cast<EventSubtype>(42), get "".
    return "";
}

}  // namespace tdl
