/*
 * Holds an on/off state and two tint colours. setOn changes the state silently. Taps and
 * setOnFromUser go through a path that refuses disabled switches and sends ValueChanged only on a
 * real change.
 */
#include "platform/ui/Switch.h"

namespace tdl {

Switch::Switch() : Switch(Rect()) {}

Switch::Switch(Rect frame) : Control(Rect(frame.x(), frame.y(), 79, 27)) {}

void Switch::setOn(bool on, bool) {
    if (on == on_) return;
    on_ = on;
    notifyChanged(ViewChange::State);
}

void Switch::setOnFromUser(bool on) {
    // An unchanged state returns before the enabled check, so it sends nothing and redraws
    // nothing.
    if (on == on_) return;
    if (!isEnabled()) {
        notifyChanged(ViewChange::State);  // a mirror that moved already goes back
        return;
    }
    auto keep = weak_from_this().lock();
    setOn(on);
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void Switch::setOnTintColor(std::optional<Color> c) {
    onTint_ = c;
    notifyChanged(ViewChange::Content);
}

void Switch::setThumbTintColor(std::optional<Color> c) {
    thumbTint_ = c;
    notifyChanged(ViewChange::Content);
}

void Switch::tapped() {
    // A tap flips the state through the user path, so a disabled switch only redraws.
    setOnFromUser(!on_);
}

}  // namespace tdl
