/*
 * Keeps a float value clamped to [min, max] and turns user gestures into control events. The
 * programmatic setters only clamp and notify observers. The FromUser methods run a tracking
 * session (begin, any number of moves, then end or cancel) that sends TouchDown, ValueChanged and
 * either TouchUpInside or TouchCancel. continuous_ decides whether ValueChanged goes out on each
 * move or once at the end. Images are stored per control state and fall back to the Normal image,
 * and the geometry methods map between values and thumb positions.
 */
#include "platform/ui/Slider.h"

#include <algorithm>
#include <cmath>

namespace tdl {

Slider::Slider() = default;

Slider::Slider(Rect frame) : Control(frame) {}

namespace {
float clampTo(float v, float lo, float hi) {
    // NaN fails every comparison inside clamp, so it maps to the minimum; max(lo, hi) keeps
    // clamp's requirement that lo <= hi.
    if (std::isnan(v)) return lo;
    return std::clamp(v, lo, std::max(lo, hi));
}
}  // namespace

void Slider::setValue(float v, bool) {
    v = clampTo(v, min_, max_);
    // An unchanged value notifies nobody.
    if (v == value_) return;
    value_ = v;
    notifyChanged(ViewChange::State);
}

void Slider::setAccessibilityValueText(ValueText text) {
    valueText_ = std::move(text);
    notifyChanged(ViewChange::Other);
}

std::string Slider::accessibilityValue() const {
    return valueText_ ? valueText_(*this) : Control::accessibilityValue();
}

void Slider::setMinimumValue(float v) {
    min_ = v;
    // Raising the minimum above the maximum drags the maximum up with it, and the current value is
    // then clamped into the new range.
    if (max_ < min_) max_ = min_;
    setValue(value_);
    notifyChanged(ViewChange::State);
}

void Slider::setMaximumValue(float v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    setValue(value_);
    notifyChanged(ViewChange::State);
}

void Slider::beginTrackingFromUser(std::optional<Point> at) {
    if (!isEnabled()) return;
    // The strong reference keeps the slider alive while event handlers run, even if one of them
    // drops the last outside owner.
    auto keep = weak_from_this().lock();
    Rect t = thumbRect();
    // Without a touch point, the touch starts at the thumb's centre. When the subclass refuses the
    // touch, the method returns before TouchDown and before recording the start value.
    if (!beginTrackingWithTouch(at.value_or(Point{t.x() + t.width() / 2, t.y() + t.height() / 2}))) return;
    // endTrackingFromUser compares against this value to decide whether a non-continuous drag
    // sends ValueChanged.
    valueAtTrackingStart_ = value_;
    touchDown();
}

void Slider::moveFromUser(float v) {
    if (!isEnabled()) {
        notifyChanged(ViewChange::State);  // a mirror that moved already goes back
        return;
    }
    auto keep = weak_from_this().lock();
    float before = value_;
    setValue(v);
    // Example: with range 0..1 and value already 1, a move to 1.5 makes setValue return early, but
    // this line still tells observers to redraw at 1.
    if (value_ != v) notifyChanged(ViewChange::State);  // clamped: show the model's value
    if (isTracking()) {
        Rect t = thumbRect();
        // The subclass hook runs after the value is set, so it receives the thumb's new centre.
        continueTrackingWithTouch(Point{t.x() + t.width() / 2, t.y() + t.height() / 2});
    }
    // Only a real change sends ValueChanged; a move that clamps back to the same value stays
    // silent.
    if (continuous_ && value_ != before) sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void Slider::endTrackingFromUser() {
    // Ending and cancelling do nothing unless a tracking session is open.
    if (!isTracking()) return;
    auto keep = weak_from_this().lock();
    // Example: a non-continuous drag from 0.2 to 0.7 sends one ValueChanged here, while a drag
    // that returns to 0.2 sends none.
    if (!continuous_ && value_ != valueAtTrackingStart_)
        sendActionsForControlEvents(ControlEvent::ValueChanged);
    endTrackingWithTouch();
    touchUp(true);
}

void Slider::cancelTrackingFromUser() {
    if (!isTracking()) return;
    auto keep = weak_from_this().lock();
    cancelTrackingWithEvent();
    touchCancel();
}

void Slider::setValueFromUser(float v) {
    if (!isEnabled()) {
        notifyChanged(ViewChange::State);
        return;
    }
    auto keep = weak_from_this().lock();
    // One call acts as a whole drag: a continuous slider sends ValueChanged from the move, a
    // non-continuous one from the end.
    beginTrackingFromUser();
    moveFromUser(v);
    endTrackingFromUser();
}

float Slider::valueForX(double x) const {
    Rect track = trackRectForBounds(bounds());
    double thumb = thumbRect().width();
    double travel = track.width() - thumb;
    // A track no wider than the thumb leaves no travel, so every x maps to the minimum.
    if (travel <= 0) return min_;
    // Example: a track starting at x 0 and 200 wide with a 23-wide thumb has travel 177; x 100
    // gives t = 88.5 / 177 = 0.5, which is 5 in the range 0..10.
    double t = std::clamp((x - track.x() - thumb / 2) / travel, 0.0, 1.0);
    return float(min_ + (max_ - min_) * t);
}

// Tries the exact state first, then the Normal image, and returns nullptr when neither is set.
std::shared_ptr<Image> Slider::lookup(const std::map<unsigned, std::shared_ptr<Image>>& m, unsigned state) {
    auto it = m.find(state);
    if (it != m.end()) return it->second;
    it = m.find(ControlState::Normal);
    return it != m.end() ? it->second : nullptr;
}

void Slider::setMinimumTrackImage(std::shared_ptr<Image> image, unsigned state) {
    minTrack_[state] = std::move(image);
    notifyChanged(ViewChange::Content);
}

std::shared_ptr<Image> Slider::minimumTrackImageForState(unsigned state) const {
    return lookup(minTrack_, state);
}

void Slider::setMaximumTrackImage(std::shared_ptr<Image> image, unsigned state) {
    maxTrack_[state] = std::move(image);
    notifyChanged(ViewChange::Content);
}

std::shared_ptr<Image> Slider::maximumTrackImageForState(unsigned state) const {
    return lookup(maxTrack_, state);
}

void Slider::setThumbImage(std::shared_ptr<Image> image, unsigned state) {
    thumb_[state] = std::move(image);
    notifyChanged(ViewChange::Content);
}

std::shared_ptr<Image> Slider::thumbImageForState(unsigned state) const {
    return lookup(thumb_, state);
}

void Slider::setMinimumValueImage(std::shared_ptr<Image> i) {
    minValueImage_ = std::move(i);
    notifyChanged(ViewChange::Content);
}

void Slider::setMaximumValueImage(std::shared_ptr<Image> i) {
    maxValueImage_ = std::move(i);
    notifyChanged(ViewChange::Content);
}

void Slider::setMinimumTrackTintColor(std::optional<Color> c) {
    minTint_ = c;
    notifyChanged(ViewChange::Content);
}

void Slider::setMaximumTrackTintColor(std::optional<Color> c) {
    maxTint_ = c;
    notifyChanged(ViewChange::Content);
}

void Slider::setThumbTintColor(std::optional<Color> c) {
    thumbTint_ = c;
    notifyChanged(ViewChange::Content);
}

Rect Slider::trackRectForBounds(Rect b) const {
    // The default track is a strip 2 high through the vertical middle of the bounds.
    return Rect(b.x(), b.y() + b.height() / 2 - 1, b.width(), 2);
}

Rect Slider::thumbRectForBounds(Rect b, Rect track, float value) const {
    Size t{23, 23};
    if (auto img = currentThumbImage()) t = img->size();
    double travel = std::max(0.0, track.width() - t.width);
    // An empty or inverted range pins the thumb at the left end of the track rather than dividing
    // by zero.
    double frac = max_ > min_ ? std::clamp((value - min_) / (max_ - min_), 0.0f, 1.0f) : 0.0;
    return Rect(track.x() + travel * frac, b.y() + (b.height() - t.height) / 2, t.width, t.height);
}

}  // namespace tdl
