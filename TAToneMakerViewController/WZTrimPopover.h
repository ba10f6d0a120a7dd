#pragma once
// The small time popover of the trim control: a 40 x 28 point bubble with one
// time label, drawn with the bundle's "Popover" image and transparent until
// the control shows it.
#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace tdl {

class WZTrimPopover : public View {
  public:
    static constexpr const char* DefaultResourceBundle = "WZTrimControl.bundle";

    explicit WZTrimPopover(Rect frame, const std::string& resourceBundle = DefaultResourceBundle);
    const char* className() const override { return "WZTrimPopover"; }

    const std::shared_ptr<Label>& timeLabel() const { return timeLabel_; }
    void setTimeLabel(std::shared_ptr<Label> label) { timeLabel_ = std::move(label); }

  private:
    std::shared_ptr<Label> timeLabel_;
};

}  // namespace tdl
