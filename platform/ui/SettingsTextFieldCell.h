#pragma once
// The settings row of a text value: a title label and a text field that
// carries the row's key.
#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/SettingsTextField.h"
#include "platform/ui/TableViewCell.h"

namespace tdl {

class SettingsTextFieldCell : public TableViewCell {
  public:
    explicit SettingsTextFieldCell(std::string reuseIdentifier);
    const char* className() const override { return "SettingsTextFieldCell"; }
    std::string displayText() const override { return label_->text(); }

    const std::shared_ptr<Label>& label() const { return label_; }
    const std::shared_ptr<SettingsTextField>& textField() const { return textField_; }

    void layoutSubviews() override;

  private:
    std::shared_ptr<Label> label_;
    std::shared_ptr<SettingsTextField> textField_;
};

}  // namespace tdl
