/*
 * Builds the on/off row of a settings screen: a bold title label that shrinks to fit, and a
 * SettingsSwitch pinned to the right edge, with the label taking the width left over.
 */
#include "platform/ui/SettingsToggleCell.h"

#include <algorithm>

namespace tdl {

SettingsToggleCell::SettingsToggleCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)),
      label_(std::make_shared<Label>()),
      toggle_(std::make_shared<SettingsSwitch>()) {
    label_->setFont(Font::boldSystemFont(17));
    // Long titles shrink to as small as 12 points rather than running under the switch.
    label_->setAdjustsFontSizeToFitWidth(true);
    label_->setMinimumFontSize(12);
    contentView()->addSubview(label_);
    contentView()->addSubview(toggle_);
    // The switch takes the touches; the row itself is not selectable.
    setSelectionStyle(TableViewCellSelectionStyle::None);
}

void SettingsToggleCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    Rect content = contentView()->bounds();
    Size sw = toggle_->sizeThatFits({});
    // Example: a 300-wide content view and a 79-wide switch put the switch at x 211 and make the
    // label 193 wide, which ends 8 points short of the switch.
    double x = content.size.width - sw.width - 10;
    toggle_->setFrame(Rect(x, (content.size.height - sw.height) / 2, sw.width, sw.height));
    label_->setFrame(Rect(10, 0, std::max(0.0, x - 18), content.size.height));
}

}  // namespace tdl
