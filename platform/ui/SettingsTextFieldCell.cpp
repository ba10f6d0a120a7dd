/*
 * Builds the text row of a settings screen: a bold title label on the left and a SettingsTextField
 * filling the rest. Each layout pass re-measures the label's text to decide where the field
 * begins.
 */
#include "platform/ui/SettingsTextFieldCell.h"

#include <algorithm>

namespace tdl {

SettingsTextFieldCell::SettingsTextFieldCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)),
      label_(std::make_shared<Label>()),
      textField_(std::make_shared<SettingsTextField>()) {
    label_->setFont(Font::boldSystemFont(17));
    textField_->setFont(Font::systemFont(17));
    // The value's text gets a fixed colour of its own, unlike the label.
    textField_->setTextColor(Color::rgb255(56, 84, 135));
    contentView()->addSubview(label_);
    contentView()->addSubview(textField_);
    setSelectionStyle(TableViewCellSelectionStyle::None);
}

void SettingsTextFieldCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    Rect content = contentView()->bounds();
    // The label takes what its text needs, at most half the row; the field the rest.
    double labelWidth =
        label_->text().empty() ? 0 : std::min(label_->sizeThatFits({0, 0}).width, content.size.width / 2);
    label_->setFrame(Rect(10, 0, labelWidth, content.size.height));
    // Example: a 300-wide content view whose label needs 80 puts the field at x 100 with width
    // 190; with no title the field starts at 10 and is 280 wide.
    double x = labelWidth > 0 ? 10 + labelWidth + 10 : 10;
    textField_->setFrame(
        Rect(x, (content.size.height - 24) / 2, std::max(0.0, content.size.width - x - 10), 24));
}

}  // namespace tdl
