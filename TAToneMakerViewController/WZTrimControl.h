#pragma once
// The ringtone maker's two-handle range control over an item of a whole
// number of seconds: a track with a left and a right handle and a draggable
// middle, values kept as percentages of the length and told to the delegate
// in seconds after every change, time popovers above the handles while they
// are dragged, a wide one while the middle is dragged, and a playback
// position popover during a preview. Main thread only.
#include <memory>
#include <string>

#include "TAToneMakerViewController/WZTrimControlDelegate.h"
#include "TAToneMakerViewController/WZTrimPopover.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/View.h"

namespace tdl {

class WZTrimControl : public View {
  public:
    static constexpr const char* DefaultResourceBundle = "WZTrimControl.bundle";

    explicit WZTrimControl(Rect frame, std::string resourceBundle = DefaultResourceBundle);
    const char* className() const override { return "WZTrimControl"; }

    // Not owned.
    std::shared_ptr<WZTrimControlDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<WZTrimControlDelegate> delegate) { delegate_ = std::move(delegate); }
    // Seconds; setting it neither moves the handles nor tells the delegate.
    int32_t length() const { return length_; }
    void setLength(int32_t length) { length_ = length; }
    // Points between the control's edges and the track images.
    int32_t threshold() const { return threshold_; }
    void setThreshold(int32_t threshold) { threshold_ = threshold; }
    const std::string& resourceBundle() const { return resourceBundle_; }

    // The start and end in seconds (fractions after a drag).
    float leftValue() const;
    float rightValue() const;

    void layoutSubviews() override;
    std::shared_ptr<Image> bundleImageNamed(const std::string& name) const;

    void handleLeftPan(PanGestureRecognizer& recognizer);
    void handleRightPan(PanGestureRecognizer& recognizer);
    void handleMiddlePan(PanGestureRecognizer& recognizer);

    // One second each way, within the item and before the other handle.
    void incrementLeftValue();
    void decrementLeftValue();
    void incrementRightValue();
    void decrementRightValue();

    // Shows the playback popover at a time in seconds, until endPlayback.
    void setPlaybackTime(float seconds);
    void endPlayback();

    // "mm:ss" of whole seconds, minutes not wrapped at an hour.
    static std::string stringFromTime(int32_t seconds);
    // Fades view out (0.3 seconds).
    void hidePopover(const std::shared_ptr<View>& view);
    void notifyDelegate();

    // The parts, for drawing and for tests.
    const std::shared_ptr<ImageView>& outerView() const { return outerView_; }
    const std::shared_ptr<Control>& sliderMiddleView() const { return sliderMiddleView_; }
    const std::shared_ptr<ImageView>& leftThumbView() const { return leftThumbView_; }
    const std::shared_ptr<ImageView>& rightThumbView() const { return rightThumbView_; }
    const std::shared_ptr<ImageView>& innerView() const { return innerView_; }
    const std::shared_ptr<WZTrimPopover>& leftPopover() const { return leftPopover_; }
    const std::shared_ptr<WZTrimPopover>& rightPopover() const { return rightPopover_; }
    const std::shared_ptr<WZTrimPopover>& playbackPopover() const { return playbackPopover_; }
    const std::shared_ptr<View>& popoverViewLong() const { return popoverViewLong_; }
    const std::shared_ptr<Label>& timeLabelLong() const { return timeLabelLong_; }
    // Percent of the length.
    float leftPercent() const { return leftValue_; }
    float rightPercent() const { return rightValue_; }

  private:
    float scale() const { return float(maxValue_ - minValue_); }
    // The handle's centre x for a value in percent.
    double handleCentreX(float percent) const;
    // A change of delta percent for a horizontal movement tx of a drag.
    float deltaFor(PanGestureRecognizer& recognizer);
    // The start or end in whole seconds, for a popover.
    int32_t wholeSeconds(float percent) const;

    std::weak_ptr<WZTrimControlDelegate> delegate_;
    int32_t length_ = 0;
    int32_t threshold_ = 22;
    std::string resourceBundle_;
    int32_t minValue_ = 0;
    int32_t maxValue_ = 100;
    float leftValue_ = 0;
    float rightValue_ = 100;

    std::shared_ptr<ImageView> outerView_;
    std::shared_ptr<Control> sliderMiddleView_;
    std::shared_ptr<ImageView> leftThumbView_;
    std::shared_ptr<ImageView> rightThumbView_;
    std::shared_ptr<ImageView> innerView_;
    std::shared_ptr<WZTrimPopover> leftPopover_;
    std::shared_ptr<WZTrimPopover> rightPopover_;
    std::shared_ptr<WZTrimPopover> playbackPopover_;
    std::shared_ptr<View> popoverViewLong_;
    std::shared_ptr<Label> timeLabelLong_;
};

}  // namespace tdl
