#pragma once
// A horizontal slider between minimumValue and maximumValue, with optional
// track and thumb images per state.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace tdl {

class Slider : public Control {
  public:
    Slider();
    explicit Slider(Rect frame);
    const char* className() const override { return "Slider"; }

    float value() const { return value_; }
    // Clamped to the range; no event.
    virtual void setValue(float v, bool animated = false);
    float minimumValue() const { return min_; }
    void setMinimumValue(float v);  // value is clamped again
    float maximumValue() const { return max_; }
    void setMaximumValue(float v);
    // The value as a screen reader says it, made from the slider each time it
    // is asked, so that it follows the value (and the range) by itself.
    using ValueText = std::function<std::string(const Slider& slider)>;
    void setAccessibilityValueText(ValueText text);
    std::string accessibilityValue() const override;
    // Continuous sliders send ValueChanged while dragging, others only at the end.
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool on) { continuous_ = on; }

    // The user's finger: beginTracking sends TouchDown; each move sets the value
    // (ValueChanged when continuous); endTracking sends ValueChanged when not
    // continuous and the value changed since beginTracking, then TouchUpInside.
    // at is the touch point in the slider's bounds (the thumb's centre when
    // absent); beginTrackingWithTouch may refuse it.
    void beginTrackingFromUser(std::optional<Point> at = std::nullopt);
    void moveFromUser(float value);
    void endTrackingFromUser();
    // The system took the touch away (sends TouchCancel, no TouchUpInside).
    void cancelTrackingFromUser();
    // A whole drag to value (begin, move, end).
    void setValueFromUser(float value);
    // Value at a horizontal position in the slider's bounds.
    float valueForX(double x) const;

    void setMinimumTrackImage(std::shared_ptr<Image> image, unsigned state = ControlState::Normal);
    std::shared_ptr<Image> minimumTrackImageForState(unsigned state) const;
    void setMaximumTrackImage(std::shared_ptr<Image> image, unsigned state = ControlState::Normal);
    std::shared_ptr<Image> maximumTrackImageForState(unsigned state) const;
    void setThumbImage(std::shared_ptr<Image> image, unsigned state = ControlState::Normal);
    std::shared_ptr<Image> thumbImageForState(unsigned state) const;
    std::shared_ptr<Image> currentMinimumTrackImage() const { return minimumTrackImageForState(state()); }
    std::shared_ptr<Image> currentMaximumTrackImage() const { return maximumTrackImageForState(state()); }
    std::shared_ptr<Image> currentThumbImage() const { return thumbImageForState(state()); }
    std::shared_ptr<Image> minimumValueImage() const { return minValueImage_; }
    void setMinimumValueImage(std::shared_ptr<Image> i);
    std::shared_ptr<Image> maximumValueImage() const { return maxValueImage_; }
    void setMaximumValueImage(std::shared_ptr<Image> i);
    std::optional<Color> minimumTrackTintColor() const { return minTint_; }
    void setMinimumTrackTintColor(std::optional<Color> c);
    std::optional<Color> maximumTrackTintColor() const { return maxTint_; }
    void setMaximumTrackTintColor(std::optional<Color> c);
    std::optional<Color> thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(std::optional<Color> c);

    // Geometry that subclasses may change: the track within bounds (default:
    // the whole width) and the thumb on it for a value (23 x 23 unless the
    // thumb image says otherwise), both in the slider's coordinates.
    virtual Rect trackRectForBounds(Rect bounds) const;
    virtual Rect thumbRectForBounds(Rect bounds, Rect trackRect, float value) const;
    // The thumb's rectangle for the current value.
    Rect thumbRect() const { return thumbRectForBounds(bounds(), trackRectForBounds(bounds()), value_); }

  protected:
    // Tracking steps a subclass may extend (chain to the base). Returning
    // false from begin refuses the touch.
    virtual bool beginTrackingWithTouch(Point at) {
        (void)at;
        return true;
    }
    // After each move of the finger has set the value; at is the thumb's centre.
    virtual void continueTrackingWithTouch(Point at) { (void)at; }
    virtual void endTrackingWithTouch() {}
    virtual void cancelTrackingWithEvent() {}

  public:
    Size sizeThatFits(Size size) const override { return {size.width > 0 ? size.width : 118, 23}; }

  private:
    static std::shared_ptr<Image> lookup(const std::map<unsigned, std::shared_ptr<Image>>& m, unsigned state);
    float value_ = 0, min_ = 0, max_ = 1;
    float valueAtTrackingStart_ = 0;
    bool continuous_ = true;
    std::map<unsigned, std::shared_ptr<Image>> minTrack_, maxTrack_, thumb_;
    std::shared_ptr<Image> minValueImage_, maxValueImage_;
    std::optional<Color> minTint_, maxTint_, thumbTint_;
    ValueText valueText_;
};

}  // namespace tdl
