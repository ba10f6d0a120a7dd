/*
 * Keeps an ordered list of target-action entries, each with an event mask, and moves the enabled,
 * highlighted, selected and tracking flags through the touch sequence. touchDown starts tracking
 * and highlights, touchUp or touchCancel ends it, and tap chains them with the subclass hook in
 * between. State setters skip unchanged values and otherwise report a State change; alignment
 * setters report Content.
 */
#include "platform/ui/Control.h"

namespace tdl {

void Control::addTarget(const void* target, Action action, unsigned events) {
    // An empty action or a zero event mask is not stored, so it can never fire.
    if (!action || events == 0) return;
    actions_.push_back(Entry{target, events, std::move(action)});
}

void Control::addTarget(const void* target, std::function<void()> action, unsigned events) {
    if (!action) return;
    addTarget(target, Action([fn = std::move(action)](Control&) { fn(); }), events);
}

void Control::removeTarget(const void* target, unsigned events) {
    for (auto it = actions_.begin(); it != actions_.end();) {
        if (target == nullptr || it->target == target) {
            // Clears only the named event bits: an entry stays registered for its other events and
            // is erased once no bits remain. e.g. removing TouchDown from a
            // TouchDown|TouchUpInside entry keeps it for TouchUpInside.
            it->events &= ~events;
            if (it->events == 0) {
                it = actions_.erase(it);
                continue;
            }
        }
        ++it;
    }
}

bool Control::hasActionsForControlEvents(unsigned events) const {
    for (const auto& e : actions_)
        if (e.events & events) return true;
    return false;
}

void Control::sendActionsForControlEvents(unsigned events) {
    // Actions may remove targets or drop the last reference to this control.
    auto keep = weak_from_this().lock();
    // Matching actions are copied out before any of them runs, so registrations made during the
    // calls fire only on a later send.
    std::vector<Action> toCall;
    for (const auto& e : actions_)
        if (e.events & events) toCall.push_back(e.action);
    for (auto& a : toCall) a(*this);
}

void Control::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (!enabled) {
        // Disabling ends any tracking and clears the highlight directly, without going through
        // setHighlighted; the single State change below covers both.
        tracking_ = false;
        if (highlighted_) {
            highlighted_ = false;
        }
    }
    notifyChanged(ViewChange::State);
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    notifyChanged(ViewChange::State);
}

void Control::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    notifyChanged(ViewChange::State);
}

unsigned Control::state() const {
    unsigned s = ControlState::Normal;
    if (highlighted_) s |= ControlState::Highlighted;
    if (!enabled_) s |= ControlState::Disabled;
    if (selected_) s |= ControlState::Selected;
    return s;
}

void Control::setContentHorizontalAlignment(ContentHorizontalAlignment a) {
    if (a == hAlign_) return;
    hAlign_ = a;
    notifyChanged(ViewChange::Content);
}

void Control::setContentVerticalAlignment(ContentVerticalAlignment a) {
    if (a == vAlign_) return;
    vAlign_ = a;
    notifyChanged(ViewChange::Content);
}

bool Control::touchDown() {
    if (!enabled_ || !isUserInteractionEnabled()) return false;
    auto keep = weak_from_this().lock();
    tracking_ = true;
    touchBeganInSubtree(*this);
    setHighlighted(true);
    sendActionsForControlEvents(ControlEvent::TouchDown);
    return true;
}

bool Control::touchUp(bool inside) {
    if (!tracking_) return false;
    auto keep = weak_from_this().lock();
    tracking_ = false;
    setHighlighted(false);
    if (!enabled_) return false;  // disabled by the touch-down action
    sendActionsForControlEvents(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
    return true;
}

void Control::touchCancel() {
    if (!tracking_) return;
    auto keep = weak_from_this().lock();
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEvent::TouchCancel);
}

bool Control::tap() {
    auto keep = weak_from_this().lock();
    if (!touchDown()) return false;
    // The touch-down actions may have disabled the control; then tapped() and the touch up are
    // skipped.
    if (!enabled_) {
        touchCancel();
        return false;
    }
    tapped();
    return touchUp(true);
}

}  // namespace tdl
