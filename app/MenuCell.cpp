/*
 * Draws a menu row: the constructor builds and styles the image, label and chevron subviews once,
 * and layoutSubviews places them by the content's current size on every layout pass.
 */
#include "app/MenuCell.h"

#include <algorithm>

#include "platform/ui/Image.h"

namespace tdl {

namespace {
constexpr double kImageSide = 30;
constexpr double kDisclosureWidth = 10, kDisclosureHeight = 14;
}  // namespace

MenuCell::MenuCell()
    : TableViewCell(TableViewCellStyle::Default, "MenuCell"),
      itemDescription_(std::make_shared<Label>()),
      imageView_(std::make_shared<ImageView>()),
      disclosureImage_(std::make_shared<ImageView>(Image::named("chevron-fwd.png"))) {
    setBackgroundColor(Color::rgb255(44, 47, 53));
    itemDescription_->setFont(Font::boldSystemFont(17));
    itemDescription_->setTextColor(Color::whiteLevel(0.92));
    itemDescription_->setHighlightedTextColor(Color::white());
    itemDescription_->setBackgroundColor(Color::clear());
    imageView_->setContentMode(ContentMode::ScaleAspectFit);
    disclosureImage_->setContentMode(ContentMode::ScaleAspectFit);
    disclosureImage_->setAlpha(0.6);
    contentView()->addSubview(imageView_);
    contentView()->addSubview(itemDescription_);
    contentView()->addSubview(disclosureImage_);
    setSelectionStyle(TableViewCellSelectionStyle::Gray);
}

void MenuCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    Rect content = contentView()->bounds();
    double h = content.size.height;
    // Both images are centred vertically; for 320 by 50 content the image sits at (12, 10, 30,
    // 30), the chevron at x 296, and the text starts at x 54 with width 234.
    imageView_->setFrame(Rect(12, (h - kImageSide) / 2, kImageSide, kImageSide));
    double discX = content.size.width - kDisclosureWidth - 14;
    disclosureImage_->setFrame(Rect(discX, (h - kDisclosureHeight) / 2, kDisclosureWidth, kDisclosureHeight));
    double textX = 12 + kImageSide + 12;
    // The clamp keeps the label width at zero rather than negative for content narrower than 86
    // points.
    itemDescription_->setFrame(Rect(textX, 0, std::max(0.0, discX - textX - 8), h));
}

}  // namespace tdl
