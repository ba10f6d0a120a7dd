#pragma once
// A form row whose content is one text field filling the row (a generic
// text-input cell for forms; the settings screen has its own).
#include <memory>

#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

namespace tdl {

class FormTextFieldCell : public TableViewCell {
  public:
    explicit FormTextFieldCell(TableViewCellStyle style, std::string reuseIdentifier = {});
    const char* className() const override { return "FormTextFieldCell"; }
    std::string displayText() const override { return textField_->text(); }

    const std::shared_ptr<TextField>& textField() const { return textField_; }

    void layoutSubviews() override;

  private:
    std::shared_ptr<TextField> textField_;
};

}  // namespace tdl
