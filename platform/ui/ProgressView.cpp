/*
 * Holds a progress value and its look, reporting each change through notifyChanged: State for
 * progress, Content for style, tints and images. Drawing is left to whatever reads these fields;
 * filledRect gives the filled share of bounds.
 */
#include "platform/ui/ProgressView.h"

#include <algorithm>
#include <cmath>

namespace tdl {

// A 150-by-9 default frame; the height matches sizeThatFits.
ProgressView::ProgressView(ProgressViewStyle style) : View(Rect(0, 0, 150, 9)), style_(style) {
    // Display only: touches pass through to what lies beneath.
    setUserInteractionEnabled(false);
}

ProgressView::ProgressView(Rect frame) : View(frame), style_(ProgressViewStyle::Default) {
    setUserInteractionEnabled(false);
}

void ProgressView::setProgressViewStyle(ProgressViewStyle s) {
    if (s == style_) return;
    style_ = s;
    notifyChanged(ViewChange::Content);
}

// The animated flag is unnamed, so the value changes at once.
void ProgressView::setProgress(float p, bool) {
    // NaN is mapped first because std::clamp would return NaN unchanged.
    if (std::isnan(p)) p = 0;
    p = std::clamp(p, 0.0f, 1.0f);
    // An equal value sends no notification.
    if (p == progress_) return;
    progress_ = p;
    notifyChanged(ViewChange::State);
}

void ProgressView::setProgressTintColor(std::optional<Color> c) {
    progressTint_ = c;
    notifyChanged(ViewChange::Content);
}

void ProgressView::setTrackTintColor(std::optional<Color> c) {
    trackTint_ = c;
    notifyChanged(ViewChange::Content);
}

void ProgressView::setProgressImage(std::shared_ptr<Image> i) {
    progressImage_ = std::move(i);
    notifyChanged(ViewChange::Content);
}

void ProgressView::setTrackImage(std::shared_ptr<Image> i) {
    trackImage_ = std::move(i);
    notifyChanged(ViewChange::Content);
}

Rect ProgressView::filledRect() const {
    // Width scales with progress: 0.25 on a 200-wide bar fills 50 points.
    return Rect(0, 0, bounds().width() * progress_, bounds().height());
}

}  // namespace tdl
