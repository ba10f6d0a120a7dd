/*
 * A small view that takes no touches and whose hidden state follows whether it is animating. It
 * starts hidden, startAnimating shows it, and stopAnimating hides it again only while
 * hidesWhenStopped is on. Its size comes from its style alone: 37 by 37 for WhiteLarge, 20 by 20
 * for any other.
 */
#include "platform/ui/ActivityIndicator.h"

namespace tdl {

ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style) : style_(style) {
    setUserInteractionEnabled(false);
    setFrameSize(sizeThatFits({}));
    setHidden(true);
}

void ActivityIndicator::setStyle(ActivityIndicatorStyle s) {
    if (s == style_) return;
    style_ = s;
    setFrameSize(sizeThatFits({}));
    notifyChanged(ViewChange::Content);
}

void ActivityIndicator::startAnimating() {
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    notifyChanged(ViewChange::State);
}

void ActivityIndicator::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
    notifyChanged(ViewChange::State);
}

void ActivityIndicator::setHidesWhenStopped(bool on) {
    hidesWhenStopped_ = on;
    // While stopped the setting applies at once, so turning it off also shows the indicator.
    if (!animating_) setHidden(on);
}

void ActivityIndicator::setColor(std::optional<Color> c) {
    color_ = c;
    notifyChanged(ViewChange::Content);
}

Size ActivityIndicator::sizeThatFits(Size) const {
    return style_ == ActivityIndicatorStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

}  // namespace tdl
