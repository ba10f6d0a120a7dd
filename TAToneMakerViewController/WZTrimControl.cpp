/*
 * A horizontal range picker. Two draggable handles and a draggable middle hold a start and an end
 * as percentages from 0 to 100 of length_, and the delegate receives them converted to seconds.
 * Pan recognisers on each part change the percentages and reset their translation, so each event
 * adds only its new motion. layoutSubviews then turns the percentages into handle positions and
 * stretches the middle and the bars between the handles. Popovers above the control show the
 * dragged time during a pan and fade when it ends, and the step methods move either end by one
 * whole second.
 */
#include "TAToneMakerViewController/WZTrimControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/ui/Image.h"

namespace tdl {

namespace {

constexpr double kHandleWidth = 22;
constexpr double kHandleHeight = 28;

// Calls a handler of the control that owns the recogniser's view (the handles
// and the middle are the control's own subviews); nothing once it is gone.
PanGestureRecognizer::Action forControl(void (WZTrimControl::*handler)(PanGestureRecognizer&)) {
    // The handler is found at call time through the part's superview, so the recogniser holds no
    // reference to the control.
    return [handler](GestureRecognizer& r) {
        auto part = r.view();
        auto* control = part ? dynamic_cast<WZTrimControl*>(part->superviewPointer()) : nullptr;
        if (!control) return;
        // Holds the control alive while the handler runs, in case the handler's own work drops the
        // last owner.
        std::shared_ptr<View> keep = control->weak_from_this().lock();
        (control->*handler)(static_cast<PanGestureRecognizer&>(r));
    };
}

// Only these two states move values; Ended only hides the popover, and other states do nothing.
bool acting(const GestureRecognizer& r) {
    return r.state() == GestureRecognizerState::Began || r.state() == GestureRecognizerState::Changed;
}

}  // namespace

WZTrimControl::WZTrimControl(Rect frame, std::string resourceBundle)
    : View(frame), resourceBundle_(std::move(resourceBundle)) {
    const double w = frame.width();
    const double h = frame.height();
    // Inset of the outer and inner bars from the handle edges, both here and in layoutSubviews.
    threshold_ = 22;

    outerView_ = std::make_shared<ImageView>(Rect(22, h / 2 - 4, w - 1 - 2 * 22, 9));
    if (auto img = bundleImageNamed("Outer")) outerView_->setImage(img->stretchableImage(5, 0));
    addSubview(outerView_);

    sliderMiddleView_ = std::make_shared<Control>(Rect(0, 0, w, h));
    sliderMiddleView_->setBackgroundPattern(bundleImageNamed("SliderMiddle"));
    addSubview(sliderMiddleView_);
    sliderMiddleView_->addGestureRecognizer(
        std::make_shared<PanGestureRecognizer>(forControl(&WZTrimControl::handleMiddlePan)));

    // Values start spanning the whole item (0 to 100 percent), so the right handle starts at the
    // far edge.
    maxValue_ = 100;
    minValue_ = 0;
    leftValue_ = 0;
    rightValue_ = 100;

    leftThumbView_ = std::make_shared<ImageView>(Rect(0, 0, kHandleWidth, kHandleHeight));
    leftThumbView_->setImage(bundleImageNamed("Slider"));
    leftThumbView_->setContentMode(ContentMode::Left);
    leftThumbView_->setUserInteractionEnabled(true);
    leftThumbView_->setClipsToBounds(true);
    addSubview(leftThumbView_);
    leftThumbView_->addGestureRecognizer(
        std::make_shared<PanGestureRecognizer>(forControl(&WZTrimControl::handleLeftPan)));

    rightThumbView_ = std::make_shared<ImageView>(Rect(w - kHandleWidth, 0, kHandleWidth, kHandleHeight));
    rightThumbView_->setImage(bundleImageNamed("Slider"));
    rightThumbView_->setContentMode(ContentMode::Right);
    rightThumbView_->setUserInteractionEnabled(true);
    rightThumbView_->setClipsToBounds(true);
    addSubview(rightThumbView_);

    innerView_ = std::make_shared<ImageView>(Rect(10, h / 2 - 4, w - 21, 9));
    if (auto img = bundleImageNamed("Inner")) innerView_->setImage(img->stretchableImage(5, 0));
    addSubview(innerView_);
    rightThumbView_->addGestureRecognizer(
        std::make_shared<PanGestureRecognizer>(forControl(&WZTrimControl::handleRightPan)));

    // The three small popovers share one frame above the control (y of -28) and are moved
    // horizontally while in use.
    for (auto* popover : {&leftPopover_, &rightPopover_, &playbackPopover_}) {
        *popover = std::make_shared<WZTrimPopover>(Rect(-9, -28, 40, 28), resourceBundle_);
        addSubview(*popover);
    }

    // The wider popover shows the "start — end" text while the middle is dragged; it starts
    // hidden.
    popoverViewLong_ = std::make_shared<View>(Rect(-9, -28, 90, 28));
    popoverViewLong_->setBackgroundPattern(bundleImageNamed("PopoverLong"));
    timeLabelLong_ = std::make_shared<Label>(Rect(0, 6, 90, 10));
    timeLabelLong_->setFont(Font::boldSystemFont(10));
    timeLabelLong_->setBackgroundColor(Color::clear());
    timeLabelLong_->setTextColor(Color::white());
    timeLabelLong_->setTextAlignment(TextAlignment::Center);
    popoverViewLong_->addSubview(timeLabelLong_);
    popoverViewLong_->setAlpha(0);
    addSubview(popoverViewLong_);
}

std::shared_ptr<Image> WZTrimControl::bundleImageNamed(const std::string& name) const {
    return Image::named(resourceBundle_ + "/" + name);
}

float WZTrimControl::leftValue() const {
    // Percent to seconds, for example 25 percent of a 120-second length gives 30.
    return leftValue_ * float(length_) / 100.0f;
}

float WZTrimControl::rightValue() const {
    return rightValue_ * float(length_) / 100.0f;
}

double WZTrimControl::handleCentreX(float percent) const {
    double w = frameWidth();
    // Maps the percent onto the track width less one handle; a NaN result (for example 0/0 from
    // the division by scale()) falls back to the left edge.
    double x = std::floor((w - kHandleWidth) * double((percent - float(minValue_)) / scale()));
    if (std::isnan(x)) x = 0;
    return x + kHandleWidth / 2;
}

void WZTrimControl::layoutSubviews() {
    const double w = frameWidth();
    const double h = frameHeight();
    leftThumbView_->setCenter({handleCentreX(leftValue_), 14});
    rightThumbView_->setCenter({handleCentreX(rightValue_), 14});
    const double leftX = leftThumbView_->frameX();
    const double rightX = rightThumbView_->frameX();
    sliderMiddleView_->setFrame(
        Rect(leftX + kHandleWidth, 0, std::max(0.0, rightX - leftX - kHandleWidth), 28));
    Rect inner = innerView_->frame();
    double innerX = leftX + threshold_;
    // The inner bar runs from threshold_ past the left handle to threshold_ short of the right
    // handle's far edge.
    innerView_->setFrame(Rect(innerX, inner.y(),
                              std::max(0.0, rightX + rightThumbView_->frameWidth() - threshold_ - innerX),
                              inner.height()));
    auto outerImage = outerView_->image();
    outerView_->setFrame(Rect(threshold_, h / 2 - 4, w - 1 - 2 * threshold_,
                              outerImage ? outerImage->size().height : outerView_->frameHeight()));
}

float WZTrimControl::deltaFor(PanGestureRecognizer& recognizer) {
    // Converts the finger's pixel travel into percent units over the same track width that
    // handleCentreX uses.
    float tx = float(recognizer.translationInView(this).x);
    return scale() * (tx / float(frameWidth() - kHandleWidth));
}

int32_t WZTrimControl::wholeSeconds(float percent) const {
    // Truncates toward zero: 50 percent of 179 seconds is 89.5, shown as 89.
    return static_cast<int32_t>(percent * float(length_) / 100.0f);
}

void WZTrimControl::handleLeftPan(PanGestureRecognizer& recognizer) {
    if (acting(recognizer)) {
        leftValue_ += deltaFor(recognizer);
        if (leftValue_ < 0) leftValue_ = 0;
        // Keeps the handles apart: with the right end at 50 and the left dragged to 45, the left
        // end is set to 41.
        if (rightValue_ - leftValue_ < 10) leftValue_ = rightValue_ - 9;
        // Zeroing the translation makes the next event's delta only the new motion, since each
        // delta is added to the stored value.
        recognizer.setTranslation({0, 0}, this);
        setNeedsLayout();
        leftPopover_->setAlpha(1);
        // Moving the popover 9 points left centres its 40-point width over the 22-point handle.
        leftPopover_->setFrameX(leftThumbView_->frameX() - 9);
        leftPopover_->timeLabel()->setText(stringFromTime(wholeSeconds(leftValue_)));
        notifyDelegate();
    }
    if (recognizer.state() == GestureRecognizerState::Ended) hidePopover(leftPopover_);
}

void WZTrimControl::handleRightPan(PanGestureRecognizer& recognizer) {
    if (acting(recognizer)) {
        rightValue_ += deltaFor(recognizer);
        if (rightValue_ > 100) rightValue_ = 100;
        if (rightValue_ - leftValue_ < 10) rightValue_ = leftValue_ + 9;
        recognizer.setTranslation({0, 0}, this);
        setNeedsLayout();
        rightPopover_->setAlpha(1);
        rightPopover_->setFrameX(rightThumbView_->frameX() - 9);
        rightPopover_->timeLabel()->setText(stringFromTime(wholeSeconds(rightValue_)));
        notifyDelegate();
    }
    if (recognizer.state() == GestureRecognizerState::Ended) hidePopover(rightPopover_);
}

void WZTrimControl::handleMiddlePan(PanGestureRecognizer& recognizer) {
    if (acting(recognizer)) {
        const float delta = deltaFor(recognizer);
        const float l = leftValue_;
        const float r = rightValue_;
        // On a hit against either end, the width r - l is kept, and the translation is not reset,
        // so the drag resumes only once the finger returns past the edge.
        if (l + delta < 0) {
            // Pinned to the start, keeping the width; the translation keeps
            // growing until the finger comes back.
            leftValue_ = 0;
            rightValue_ = r - l;
            setNeedsLayout();
        } else if (r + delta > 100) {
            // Pinned at the far end: for a 30-percent span the left end becomes 70.
            leftValue_ = 100 - (r - l);
            rightValue_ = 100;
            setNeedsLayout();
        } else {
            leftValue_ = l + delta;
            rightValue_ = r + delta;
            recognizer.setTranslation({0, 0}, this);
            setNeedsLayout();
            const double leftX = leftThumbView_->frameX();
            const double rightX = rightThumbView_->frameX();
            popoverViewLong_->setAlpha(1);
            // Centres the 90-point popover between the handle centres: with leftX 100 and rightX
            // 200 it starts at 116, so its centre is 161.
            popoverViewLong_->setFrameX(leftX - 34 + std::floor((rightX - leftX) / 2));
            timeLabelLong_->setText(stringFromTime(wholeSeconds(leftValue_)) + "  \u2014  " +
                                    stringFromTime(wholeSeconds(rightValue_)));
            // The delegate is told only in the free case; pinned moves change values without
            // notifying.
            notifyDelegate();
        }
    }
    if (recognizer.state() == GestureRecognizerState::Ended) hidePopover(popoverViewLong_);
}

// Values in single precision drift from whole seconds (five steps of a
// fifteenth give 4.9999995): the limits allow for a millisecond of it, so that
// a step back to either end is not refused, and a step never leaves 0 to 100.
namespace {
constexpr float kTolerance = 1e-3f;
float clampPercent(float p) {
    // Clamps to 0 to 100; a NaN input comes out as 0 because of how std::max compares.
    return std::min(100.0f, std::max(0.0f, p));
}
}  // namespace

void WZTrimControl::incrementLeftValue() {
    float s = leftValue();
    // The left end may step up only while it stays below the right end; with a length of 15, 0 s
    // becomes 1 s, stored as 6.67 percent.
    if (!(s + 1 < rightValue() - kTolerance)) return;
    leftValue_ = clampPercent((s + 1) * 100 / float(length_));
    setNeedsLayout();
    notifyDelegate();
}

void WZTrimControl::decrementLeftValue() {
    float s = leftValue();
    // Stepping back is allowed only while the result is not below zero (within the tolerance).
    if (!(s - 1 >= -kTolerance)) return;
    leftValue_ = clampPercent((s - 1) * 100 / float(length_));
    setNeedsLayout();
    notifyDelegate();
}

void WZTrimControl::incrementRightValue() {
    float s = rightValue();
    // The right end may step up only up to the full length.
    if (!(s + 1 <= float(length_) + kTolerance)) return;
    rightValue_ = clampPercent((s + 1) * 100 / float(length_));
    setNeedsLayout();
    notifyDelegate();
}

void WZTrimControl::decrementRightValue() {
    float s = rightValue();
    // The right end may step down only while it stays above the left end.
    if (!(s - 1 > leftValue() + kTolerance)) return;
    rightValue_ = clampPercent((s - 1) * 100 / float(length_));
    setNeedsLayout();
    notifyDelegate();
}

void WZTrimControl::setPlaybackTime(float seconds) {
    playbackPopover_->setAlpha(1);
    // A length of 0 (an item under a second) keeps the popover at the start.
    float percent = length_ > 0 ? seconds * 100 / float(length_) : 0;
    double x =
        std::floor((frameWidth() - kHandleWidth) * double((percent - float(minValue_)) / scale())) - 8.5;
    // The x offset of -8.5 against the handle's centre offset of +11 centres the 40-point popover
    // over where a handle at that time would sit.
    playbackPopover_->setFrameX(std::isfinite(x) ? x : -8.5);
    playbackPopover_->timeLabel()->setText(stringFromTime(static_cast<int32_t>(seconds)));
}

void WZTrimControl::endPlayback() {
    playbackPopover_->setAlpha(0);
}

std::string WZTrimControl::stringFromTime(int32_t seconds) {
    int32_t m = seconds / 60;
    int32_t s = seconds - 60 * m;
    auto part = [](int32_t n) {
        char buf[16];
        // Pads each part to two digits, for example 75 seconds gives "01:15"; 100 minutes or more
        // print all their digits.
        std::snprintf(buf, sizeof buf, n <= 9 ? "0%i" : "%i", n);
        return std::string(buf);
    };
    return part(m) + ":" + part(s);
}

void WZTrimControl::hidePopover(const std::shared_ptr<View>& view) {
    if (!view) return;
    // The drag's last layout moves along with the fade.
    View::animate(0.3, 0, AnimationOptions::LayoutSubviews | AnimationOptions::AllowUserInteraction,
                  [view] { view->setAlpha(0); });
}

void WZTrimControl::notifyDelegate() {
    // The delegate is held weakly; if it is gone, the change goes unreported.
    if (auto d = delegate_.lock()) d->trimControlDidChange(*this, leftValue(), rightValue());
}

}  // namespace tdl
