/*
 * Builds the slider row of a settings screen: a SettingsSlider between two ImageViews that stay
 * hidden until an end image is set. The image setters switch visibility and ask for layout, and
 * layoutSubviews then places the visible images at the row's edges and gives the slider whatever
 * width is left between them.
 */
#include "platform/ui/SettingsSliderCell.h"

#include <algorithm>

namespace tdl {

namespace {
// Side of each square end image, centred vertically in the row.
constexpr double kImageSide = 21;
}

SettingsSliderCell::SettingsSliderCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)),
      slider_(std::make_shared<SettingsSlider>()),
      minImage_(std::make_shared<ImageView>()),
      maxImage_(std::make_shared<ImageView>()) {
    // Hidden images take no room in layoutSubviews, so the slider spans the row until an end image
    // is set.
    minImage_->setHidden(true);
    maxImage_->setHidden(true);
    contentView()->addSubview(minImage_);
    contentView()->addSubview(slider_);
    contentView()->addSubview(maxImage_);
    setSelectionStyle(TableViewCellSelectionStyle::None);
}

void SettingsSliderCell::setMinimumValueImage(std::shared_ptr<Image> image) {
    // A null image hides its view, so the next layout gives that space back to the slider.
    minImage_->setHidden(!image);
    minImage_->setImage(std::move(image));
    setNeedsLayout();
}

void SettingsSliderCell::setMaximumValueImage(std::shared_ptr<Image> image) {
    maxImage_->setHidden(!image);
    maxImage_->setImage(std::move(image));
    setNeedsLayout();
}

void SettingsSliderCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    Rect content = contentView()->bounds();
    double h = content.size.height;
    // Example: a 300-wide content view with both images gives left 10 + 21 + 8 = 39 and right 290
    // - 29 = 261, so the slider is 222 wide.
    double left = 10, right = content.size.width - 10;
    if (!minImage_->isHidden()) {
        minImage_->setFrame(Rect(left, (h - kImageSide) / 2, kImageSide, kImageSide));
        left += kImageSide + 8;
    }
    if (!maxImage_->isHidden()) {
        maxImage_->setFrame(Rect(right - kImageSide, (h - kImageSide) / 2, kImageSide, kImageSide));
        right -= kImageSide + 8;
    }
    // The slider is 23 high and centred like the images; max(0, ...) keeps a narrow row from
    // giving it a negative width.
    slider_->setFrame(Rect(left, (h - 23) / 2, std::max(0.0, right - left), 23));
}

}  // namespace tdl
