/*
 * Builds the popover: the bundle's "Popover" image as its background pattern, a centred, bold,
 * white 10-point label 6 points from the top, and an alpha of 0, so it starts out hidden.
 */
#include "TAToneMakerViewController/WZTrimPopover.h"

#include "platform/ui/Image.h"

namespace tdl {

WZTrimPopover::WZTrimPopover(Rect frame, const std::string& resourceBundle) : View(frame) {
    setBackgroundPattern(Image::named(resourceBundle + "/Popover"));
    timeLabel_ = std::make_shared<Label>(Rect(0, 6, 40, 10));
    timeLabel_->setFont(Font::boldSystemFont(10));
    timeLabel_->setBackgroundColor(Color::clear());
    timeLabel_->setTextColor(Color::white());
    timeLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(timeLabel_);
    setAlpha(0);
}

}  // namespace tdl
