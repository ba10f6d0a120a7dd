/*
 * Builds a table cell holding one borderless text field in its content view, made in the
 * constructor and laid out on each layoutSubviews.
 */
#include "platform/ui/FormTextFieldCell.h"

#include <algorithm>

namespace tdl {

FormTextFieldCell::FormTextFieldCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    textField_ = std::make_shared<TextField>(Rect{});
    textField_->setBorderStyle(TextBorderStyle::None);
    contentView()->addSubview(textField_);
    setSelectionStyle(TableViewCellSelectionStyle::None);
}

void FormTextFieldCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    Rect content = contentView()->bounds();
    // Insets the field 10 points on each side, 24 high and centred vertically. Example: content
    // 320 by 44 gives (10, 10, 300, 24).
    textField_->setFrame(
        Rect(10, (content.size.height - 24) / 2, std::max(0.0, content.size.width - 20), 24));
}

}  // namespace tdl
